// The per-process handle table. Every HANDLE the layer gives out (files, finds, events, mutexes,
// mappings, threads) names an entry here; a lookup checks that the entry still exists and is of
// the expected kind, so a stale or forged handle fails with ERROR_INVALID_HANDLE.
#pragma once

#include <memory>

#include "zep/winerror.h"
#include "zep/wintypes.h"

namespace zep {

enum class HandleKind { File, Find, Event, Mutex, Mapping, Thread, Process, Internet, Icon, Bitmap,
                        Other, Pen, Brush, Font, DeviceContext };

class CKernelObject {
public:
    virtual ~CKernelObject() = default;
    virtual HandleKind Kind() const = 0;
};

// Inserts an object and returns its new handle (never NULL, never INVALID_HANDLE_VALUE).
ZEPPLAT_API HANDLE InsertHandle(std::shared_ptr<CKernelObject> object);
// Looks a handle up; returns nullptr (and sets ERROR_INVALID_HANDLE) when it is unknown.
ZEPPLAT_API std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle);
// Removes a handle from the table; the object dies when its last reference goes.
ZEPPLAT_API std::shared_ptr<CKernelObject> RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, HandleKind kind) {
    auto object = LookupHandle(handle);
    if (!object || object->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace zep

extern "C" {
ZEPPLAT_API BOOL CloseHandle(HANDLE handle);
}

namespace zep {

// Owns one HANDLE and closes it once.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = h;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace zep
