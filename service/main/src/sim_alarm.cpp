// The alarm SMS to the owner's two numbers when another SIM is in the device.
#include "sim_alarm.h"

#include "zep/handle.h"
#include "zep/module.h"
#include "zep/resources/resource_lib.h"
#include "zep/sms.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/settings_store.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::service {

// Opens the text protocol for this one message and closes it after the send, whether or not that
// succeeded. Null number or text is treated as empty.
HRESULT SendSms(BOOL statusReport, BOOL useDefaultCentre, const WCHAR* serviceCentre, const WCHAR* number,
                const WCHAR* text) {
    SMS_HANDLE handle = 0;
    HRESULT hr = SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, nullptr);
    if (FAILED(hr)) return hr;
    SMS_ADDRESS destination{};
    destination.smsatAddressType = SMSAT_UNKNOWN;
    WideCopy(destination.ptsAddress, SMS_MAX_ADDRESS_LENGTH, number ? number : u"");
    SMS_ADDRESS centre{};
    // A centre of the caller's own needs both the flag off and a non-null string; otherwise null
    // is passed below and the device's default centre is used.
    const bool ownCentre = !useDefaultCentre && serviceCentre;
    if (ownCentre) WideCopy(centre.ptsAddress, SMS_MAX_ADDRESS_LENGTH, serviceCentre);
    TEXT_PROVIDER_SPECIFIC_DATA provider{};
    provider.dwMessageOptions = statusReport ? PS_MESSAGE_OPTION_STATUSREPORT : PS_MESSAGE_OPTION_NONE;
    provider.psMessageClass = PS_MESSAGE_CLASS1;
    const WCHAR* body = text ? text : u"";
    SMS_MESSAGE_ID id = 0;
    // The body length is in bytes without the terminator: 10 characters give 20.
    hr = SmsSendMessage(handle, ownCentre ? &centre : nullptr, &destination, nullptr,
                        reinterpret_cast<const BYTE*>(body), static_cast<DWORD>(WideLength(body) * sizeof(WCHAR)),
                        reinterpret_cast<const BYTE*>(&provider), sizeof provider, SMSDE_OPTIMAL,
                        SMS_OPTION_DELIVERY_NONE, &id);
    SmsClose(handle);
    return hr;
}

// Reads its settings from the store itself and takes no pointer from the starter, so it does not
// depend on the service object's lifetime.
DWORD SimAlarmThread(LPVOID) {
    AntiTheftSettings settings{};
    if (GetSettingsStore()->Get(SECTION_ANTITHEFT, &settings) != 0) return 0;
    WCHAR text[kAlarmTextChars] = {};
    {
        // The block ends the resource library's life before the sends begin; the text has been
        // copied to a local buffer by then.
        CResourceLib resources;
        resources.Init(GetModuleHandleW(nullptr), u"zepphone_loc.dll");
        resources.LoadString(IDS_SIM_ALARM_TEXT, text, kAlarmTextChars, nullptr);
    }
    for (const AlarmNumber& alarm : settings.alarmNumbers) {
        // The field may lack its terminator in a damaged record.
        WCHAR number[ANTITHEFT_NUMBER_CHARS] = {};
        WideCopy(number, ANTITHEFT_NUMBER_CHARS,
                 std::u16string_view(alarm.number, WideLengthBounded(alarm.number, ANTITHEFT_NUMBER_CHARS)));
        // Empty number slots are skipped, and a failed send does not stop the next number from
        // being tried.
        if (number[0]) SendSms(FALSE, TRUE, nullptr, number, text);
    }
    return 0;
}

// The handle serves only to tell whether the thread was made; closing it does not end the thread,
// and nobody waits for the sends.
bool StartSimAlarm() {
    zep::UniqueHandle thread(CreateThread(nullptr, 0, &SimAlarmThread, nullptr, 0, nullptr));
    return thread.valid();
}

}  // namespace zep::service
