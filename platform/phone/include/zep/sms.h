// Sending SMS as the suite does: open the text protocol for sending, send UTF-16 text to one
// number, close. The device keeps every sent SMS in its outbox record (`./zep device outbox`)
// and can be set to fail sends (`./zep device sms-fail on`).
#pragma once

#include "zep/winerror.h"
#include "zep/wintypes.h"

using SMS_HANDLE = DWORD;
using SMS_MESSAGE_ID = DWORD;

inline constexpr DWORD SMS_MODE_RECEIVE = 1;
inline constexpr DWORD SMS_MODE_SEND = 2;
inline constexpr DWORD SMS_MAX_ADDRESS_LENGTH = 256;
inline constexpr DWORD SMS_OPTION_DELIVERY_NONE = 0;

enum SMS_ADDRESS_TYPE : DWORD { SMSAT_UNKNOWN = 0, SMSAT_INTERNATIONAL = 1, SMSAT_NATIONAL = 2 };
enum SMS_DATA_ENCODING : DWORD { SMSDE_OPTIMAL = 0, SMSDE_GSM = 1, SMSDE_UCS2 = 2 };

struct SMS_ADDRESS {
    SMS_ADDRESS_TYPE smsatAddressType;
    WCHAR ptsAddress[SMS_MAX_ADDRESS_LENGTH];
};
static_assert(sizeof(SMS_ADDRESS) == 4 + 2 * SMS_MAX_ADDRESS_LENGTH);

// The provider data of the text protocol.
inline constexpr DWORD PS_MESSAGE_OPTION_NONE = 0;
inline constexpr DWORD PS_MESSAGE_OPTION_STATUSREPORT = 2;
enum PROVIDER_SPECIFIC_MESSAGE_CLASS : DWORD { PS_MESSAGE_CLASS0 = 0, PS_MESSAGE_CLASS1, PS_MESSAGE_CLASS2, PS_MESSAGE_CLASS3 };
enum PROVIDER_SPECIFIC_REPLACE_OPTION : DWORD { PSRO_NONE = 0 };
struct TEXT_PROVIDER_SPECIFIC_DATA {
    DWORD dwMessageOptions;
    PROVIDER_SPECIFIC_MESSAGE_CLASS psMessageClass;
    PROVIDER_SPECIFIC_REPLACE_OPTION psReplaceOption;
};
static_assert(sizeof(TEXT_PROVIDER_SPECIFIC_DATA) == 12);

inline constexpr char16_t SMS_MSGTYPE_TEXT[] = u"Microsoft Text SMS Protocol";

extern "C" {
// S_OK and a handle; E_INVALIDARG for another protocol, modes without SMS_MODE_SEND or a NULL
// handle pointer. messageAvailable may be NULL (the layer signals no incoming SMS through it).
ZEPPLAT_API HRESULT SmsOpen(LPCWSTR protocol, DWORD modes, SMS_HANDLE* handle, HANDLE* messageAvailable);
// Sends data (UTF-16 text, its size in bytes without a terminator) to destination: S_OK and the
// message's id; E_HANDLE for a handle not open; E_INVALIDARG for a missing or empty address or
// text of an odd size; E_FAIL when the device fails sends.
ZEPPLAT_API HRESULT SmsSendMessage(SMS_HANDLE handle, const SMS_ADDRESS* serviceCentre, const SMS_ADDRESS* destination,
                                   const SYSTEMTIME* validity, const BYTE* data, DWORD dataSize,
                                   const BYTE* providerData, DWORD providerDataSize, SMS_DATA_ENCODING encoding,
                                   DWORD options, SMS_MESSAGE_ID* messageId);
ZEPPLAT_API HRESULT SmsClose(SMS_HANDLE handle);
}
