// The stream devices of this process and the handles opened on them.
#include <map>
#include <mutex>
#include <string>

#include "zep/apiset.h"
#include "zep/devmgr.h"
#include "zep/handle.h"
#include "zep/winerror.h"

namespace zep {
namespace {

// Changes a to z and nothing else, independent of any locale. Registration and opening both fold
// names this way, so "com1:" finds a device registered as "COM1:".
std::u16string UpperAscii(std::u16string_view name) {
    std::u16string upper(name);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

class CStreamDeviceTable {
public:
    bool Add(std::u16string name, std::shared_ptr<IStreamDevice> device) {
        std::lock_guard lock(mutex_);
        // emplace leaves an existing entry alone and reports false, so the first device registered
        // under a name keeps it.
        return devices_.emplace(std::move(name), std::move(device)).second;
    }
    // Returns a shared pointer, so the device can be used after the lock is released.
    std::shared_ptr<IStreamDevice> Find(const std::u16string& name) {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(name);
        return it == devices_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::u16string, std::shared_ptr<IStreamDevice>> devices_;
};

CStreamDeviceTable& Devices() {
    static CStreamDeviceTable table;
    return table;
}

// What a handle to a stream device refers to. It shares ownership of the device, and since its
// kind is just Other, DeviceIoControl recognises it by its type.
class CStreamDeviceObject : public CKernelObject {
public:
    explicit CStreamDeviceObject(std::shared_ptr<IStreamDevice> device) : device_(std::move(device)) {}
    HandleKind Kind() const override { return HandleKind::Other; }
    IStreamDevice& Device() const { return *device_; }

private:
    std::shared_ptr<IStreamDevice> device_;
};

}  // namespace

bool IsStreamDeviceName(LPCWSTR name) {
    if (name == nullptr) return false;
    std::u16string_view text(name);
    // The size is tested first, so the five indexes exist. "COM1:" passes; "COM10:" has six
    // characters and "COM1" only four.
    return text.size() == 5 && IsLetter(text[0]) && IsLetter(text[1]) && IsLetter(text[2]) &&
           text[3] >= u'0' && text[3] <= u'9' && text[4] == u':';
}

bool RegisterStreamDevice(std::u16string_view name, std::shared_ptr<IStreamDevice> device) {
    // A view need not end in a terminator, which IsStreamDeviceName depends on, so the name is
    // copied first.
    std::u16string text(name);
    if (!device || !IsStreamDeviceName(text.c_str())) return false;
    return Devices().Add(UpperAscii(text), std::move(device));
}

// The access and share arguments are ignored: each open makes a new handle on the same device,
// however many there are.
HANDLE OpenStreamDevice(LPCWSTR name, DWORD, DWORD) {
    try {
        auto device = IsStreamDeviceName(name) ? Devices().Find(UpperAscii(name)) : nullptr;
        if (!device) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return InsertHandle(std::make_shared<CStreamDeviceObject>(std::move(device)));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

HANDLE CreateStreamDeviceFile(LPCWSTR name, DWORD access, DWORD share) {
    // Devices belong to the device manager: only its own set opens them.
    ApiSetTable* set = ServedApiSet(SH_COMM);
    const FARPROC* methods = set != nullptr ? set->methods.load() : nullptr;
    // The count is checked before the entry is read, as a shorter table has no such index. A
    // process that does not serve the set reports the device as not found.
    if (methods == nullptr || set->count.load() <= COMM_METHOD_OPEN_DEVICE ||
        methods[COMM_METHOD_OPEN_DEVICE] == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    using OpenMethod = HANDLE (*)(LPCWSTR, DWORD, DWORD);
    // Goes through the table and not straight to OpenStreamDevice, so a replaced entry is
    // honoured.
    return reinterpret_cast<OpenMethod>(methods[COMM_METHOD_OPEN_DEVICE])(name, access, share);
}

}  // namespace zep

extern "C" BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                DWORD outBytes, LPDWORD returned, LPVOID) {
    if (returned != nullptr) *returned = 0;
    // The shared pointer keeps the object, and with it the device, alive during IoControl even if
    // another thread closes the handle meanwhile.
    auto object = std::dynamic_pointer_cast<zep::CStreamDeviceObject>(zep::LookupHandle(device));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD count = 0;
    // The device writes to a local count, so it has a valid pointer even when the caller passed
    // null for returned. On failure the last error is whatever the device left.
    BOOL done = object->Device().IoControl(code, in, inBytes, out, outBytes, &count);
    if (returned != nullptr) *returned = count;
    return done;
}
