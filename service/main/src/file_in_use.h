// Deleting or replacing a file that another program holds open for a moment (the file monitor
// scans a file that was just written) fails with a sharing violation: such a call is tried again
// for a short while.
#pragma once

#include "zep/sync.h"
#include "zep/windows.h"

namespace zep::service {

inline constexpr int kInUseAttempts = 100;
inline constexpr DWORD kInUseWaitMs = 20;

template <class Call>
bool RetryWhileInUse(Call call) {
    for (int attempt = 1;; ++attempt) {
        if (call()) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt >= kInUseAttempts) return false;
        Sleep(kInUseWaitMs);
    }
}

}  // namespace zep::service
