// The alarm SMS of the SIM watch.
#pragma once

#include "zep/windows.h"

namespace zep::service {

inline constexpr UINT IDS_SIM_ALARM_TEXT = 10000;
inline constexpr DWORD kAlarmTextChars = 260;

// Sends text to number through the text SMS protocol; serviceCentre is used only when
// useDefaultCentre is FALSE. The result of the send (or of the open that failed).
HRESULT SendSms(BOOL statusReport, BOOL useDefaultCentre, const WCHAR* serviceCentre, const WCHAR* number,
                const WCHAR* text);
// The alarm to each alarm number that is set; runs by itself and touches only the settings store.
DWORD SimAlarmThread(LPVOID unused);
// Starts SimAlarmThread; false when no thread could be made.
bool StartSimAlarm();

}  // namespace zep::service
