// Owns one WinInet handle and closes it with InternetCloseHandle.
#pragma once

#include <utility>

#include "zep/wininet.h"

namespace zep::libnet {

class CInternetHandle {
public:
    CInternetHandle() = default;
    // Not copyable: two owners would close the same handle twice.
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;
    ~CInternetHandle() { reset(); }

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // The new handle is stored before the old one is closed. Passing the handle already held would
    // close it while it is still stored.
    void reset(HINTERNET handle = nullptr) {
        if (HINTERNET old = std::exchange(handle_, handle)) InternetCloseHandle(old);
    }

private:
    HINTERNET handle_ = nullptr;
};

}  // namespace zep::libnet
