// Telephony as the suite calls it: one line application, the device's line devices with their
// capabilities and versions, a line opened to read its general information (the subscriber
// number of the SIM). The device has one line device, "Cellular Line"; it answers from the
// device's SIM state (`./zep device sim ...`).
#pragma once

#include "zep/wintypes.h"

using HLINEAPP = DWORD;
using HLINE = DWORD;
using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2,
                              DWORD_PTR param3);

inline constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002u);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000Cu);
inline constexpr LONG LINEERR_INCOMPATIBLEEXTVERSION = static_cast<LONG>(0x8000000Du);
inline constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000015u);
inline constexpr LONG LINEERR_INVALLINEHANDLE = static_cast<LONG>(0x8000002Bu);
inline constexpr LONG LINEERR_INVALMEDIAMODE = static_cast<LONG>(0x8000002Fu);
inline constexpr LONG LINEERR_INVALPARAM = static_cast<LONG>(0x80000032u);
inline constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035u);
inline constexpr LONG LINEERR_INVALPRIVSELECT = static_cast<LONG>(0x80000036u);
inline constexpr LONG LINEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x80000049u);
inline constexpr LONG LINEERR_RESOURCEUNAVAIL = static_cast<LONG>(0x80000047u);
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004Du);

inline constexpr DWORD LINEINITIALIZEEXOPTION_USEEVENT = 2;
inline constexpr DWORD LINECALLPRIVILEGE_NONE = 1;
inline constexpr DWORD LINECALLPRIVILEGE_MONITOR = 2;
inline constexpr DWORD LINECALLPRIVILEGE_OWNER = 4;
inline constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
inline constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;
inline constexpr DWORD STRINGFORMAT_UNICODE = 2;

struct LINEINITIALIZEEXPARAMS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwOptions;
    union {
        HANDLE hEvent;
        HANDLE hCompletionPort;
    } Handles;
    DWORD dwCompletionKey;
};

struct LINEEXTENSIONID {
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
};

// Fixed part of the capabilities; the variable parts (the line name, UTF-16) follow it in the
// caller's buffer, placed by offsets from the start of the structure.
struct LINEDEVCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
};
static_assert(sizeof(LINEDEVCAPS) == 64);

// The line's general information; the strings (UTF-16, terminated) follow it.
struct LINEGENERALINFO {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwManufacturerSize;
    DWORD dwManufacturerOffset;
    DWORD dwModelSize;
    DWORD dwModelOffset;
    DWORD dwRevisionSize;
    DWORD dwRevisionOffset;
    DWORD dwSerialNumberSize;
    DWORD dwSerialNumberOffset;
    DWORD dwSubscriberNumberSize;
    DWORD dwSubscriberNumberOffset;
};
static_assert(sizeof(LINEGENERALINFO) == 52);

extern "C" {
// Only event notification is offered: params->Handles.hEvent is the application's event,
// closed by lineShutdown. *deviceCount: the device's line devices; *apiVersion: the highest
// version the layer speaks (on entry: the one the caller asks for).
ZEPPLAT_API LONG lineInitializeEx(HLINEAPP* lineApp, HINSTANCE instance, LINECALLBACK callback, LPCWSTR appName,
                                  LPDWORD deviceCount, LPDWORD apiVersion, LINEINITIALIZEEXPARAMS* params);
ZEPPLAT_API LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD device, DWORD lowVersion, DWORD highVersion,
                                         LPDWORD apiVersion, LINEEXTENSIONID* extensionId);
// Fills what fits of caps (dwTotalSize at least the fixed part): dwNeededSize tells the size of
// everything, dwUsedSize what was filled.
ZEPPLAT_API LONG lineGetDevCaps(HLINEAPP lineApp, DWORD device, DWORD apiVersion, DWORD extVersion, LINEDEVCAPS* caps);
ZEPPLAT_API LONG lineOpen(HLINEAPP lineApp, DWORD device, HLINE* line, DWORD apiVersion, DWORD extVersion,
                          DWORD_PTR callbackInstance, DWORD privileges, DWORD mediaModes, const void* callParams);
ZEPPLAT_API LONG lineNegotiateExtVersion(HLINEAPP lineApp, DWORD device, DWORD apiVersion, DWORD lowVersion,
                                         DWORD highVersion, LPDWORD extVersion);
// As lineGetDevCaps. The subscriber number is the SIM's identity; without a SIM the call answers
// LINEERR_OPERATIONUNAVAIL, with a SIM not yet readable LINEERR_RESOURCEUNAVAIL.
ZEPPLAT_API LONG lineGetGeneralInfo(HLINE line, LINEGENERALINFO* info);
ZEPPLAT_API LONG lineClose(HLINE line);
ZEPPLAT_API LONG lineShutdown(HLINEAPP lineApp);
}
