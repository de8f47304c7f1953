// SMS sending over the text protocol into the device's outbox record.
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "message_db.h"
#include "zep/sms.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

// The handles this process opened; a handle is never given out twice.
struct CSmsHandles {
    std::mutex mutex;
    std::set<SMS_HANDLE> open;
    // Counting starts at 1, so 0 stays free to mean no handle, which is what SmsOpen leaves behind
    // when it fails.
    SMS_HANDLE next = 1;
};
CSmsHandles& Handles() {
    static CSmsHandles* handles = new CSmsHandles;  // lives until exit
    return *handles;
}

bool IsOpen(SMS_HANDLE handle) {
    auto& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    // The lock ends with this call, so SmsSendMessage does its database work without blocking
    // other threads that open or close handles.
    return h.open.count(handle) != 0;
}

// The address up to its terminator, at most the field's length.
std::u16string AddressText(const SMS_ADDRESS& address) {
    std::u16string text;
    for (DWORD i = 0; i < SMS_MAX_ADDRESS_LENGTH && address.ptsAddress[i] != 0; ++i) text.push_back(address.ptsAddress[i]);
    return text;
}

}  // namespace

extern "C" {

ZEPPLAT_API HRESULT SmsOpen(LPCWSTR protocol, DWORD modes, SMS_HANDLE* handle, HANDLE* messageAvailable) {
    if (handle == nullptr) return E_INVALIDARG;
    *handle = 0;
    // No event is created for incoming messages: the caller's event handle is set to null, also on
    // success.
    if (messageAvailable) *messageAvailable = nullptr;
    if (protocol == nullptr || std::u16string_view(protocol) != SMS_MSGTYPE_TEXT) return E_INVALIDARG;
    // The send bit must be there; other mode bits beside it are ignored.
    if ((modes & SMS_MODE_SEND) == 0) return E_INVALIDARG;
    auto& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    *handle = h.next++;
    h.open.insert(*handle);
    return S_OK;
}

ZEPPLAT_API HRESULT SmsSendMessage(SMS_HANDLE handle, const SMS_ADDRESS* serviceCentre, const SMS_ADDRESS* destination,
                                   const SYSTEMTIME*, const BYTE* data, DWORD dataSize, const BYTE* providerData,
                                   DWORD providerDataSize, SMS_DATA_ENCODING, DWORD, SMS_MESSAGE_ID* messageId) {
    if (messageId) *messageId = 0;
    if (!IsOpen(handle)) return E_HANDLE;
    // dataSize counts bytes, not characters: 10 bytes are 5 characters, and 7 bytes are refused
    // because they would cut one in half. No data with size 0 passes and sends an empty text.
    if (destination == nullptr || (data == nullptr && dataSize != 0) || dataSize % sizeof(WCHAR) != 0)
        return E_INVALIDARG;
    zep::phone::SentSms sms;
    sms.number = AddressText(*destination);
    if (sms.number.empty()) return E_INVALIDARG;
    if (serviceCentre) sms.serviceCentre = AddressText(*serviceCentre);
    sms.text.resize(dataSize / sizeof(WCHAR));
    // The text has no terminator to look for; its length comes from dataSize alone. The copy by
    // bytes also works when data is not aligned for 16-bit characters.
    if (dataSize) std::memcpy(sms.text.data(), data, dataSize);
    // Provider data shorter than the structure is ignored, not refused, and the message keeps the
    // defaults of SentSms. From longer data the leading structure is copied.
    if (providerData && providerDataSize >= sizeof(TEXT_PROVIDER_SPECIFIC_DATA)) {
        TEXT_PROVIDER_SPECIFIC_DATA text{};
        std::memcpy(&text, providerData, sizeof(text));
        sms.statusReport = (text.dwMessageOptions & PS_MESSAGE_OPTION_STATUSREPORT) != 0;
        sms.messageClass = text.psMessageClass;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    sms.time = static_cast<std::int64_t>(zep::FileTimeToU64(now));
    auto db = zep::phone::CMessageDb::Acquire();
    std::u16string fail;
    // The switch set by SetSmsSendsFail. It is read after the argument checks, so a wrong call
    // still gets its own error, and before AddSent, so a failed send leaves no record and a
    // message id of 0.
    if (db->GetSetting("sms.fail", &fail) == S_OK && fail == u"1") return E_FAIL;
    DWORD id = 0;
    if (HRESULT hr = db->AddSent(sms, &id); FAILED(hr)) return hr;
    if (messageId) *messageId = id;
    return S_OK;
}

ZEPPLAT_API HRESULT SmsClose(SMS_HANDLE handle) {
    auto& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    // erase returns how many it removed: 1 for an open handle, 0 for one unknown or already
    // closed, so a second close answers E_HANDLE.
    return h.open.erase(handle) ? S_OK : E_HANDLE;
}

}  // extern "C"
