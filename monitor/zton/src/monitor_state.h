// The injected half's state that the command thread writes and the hooks read.
#pragma once

#include <atomic>
#include <shared_mutex>

#include "zton/zton.h"

namespace zton {

// The one MonitorSettings of the file-system server: all 0 until the first command.
struct CMonitorSettings {
    std::atomic<DWORD> enabled{0};
    std::atomic<DWORD> excludedProcess{0};
    std::atomic<DWORD> flags{0};
    std::atomic<DWORD> action{0};
    std::atomic<DWORD> timeout{0};
};
CMonitorSettings& Settings();

inline constexpr DWORD SETTINGS_ENABLED = 1;
inline constexpr DWORD SETTINGS_EXCLUDED_PROCESS = 2;
inline constexpr DWORD SETTINGS_FLAGS = 4;
inline constexpr DWORD SETTINGS_ACTION = 8;
inline constexpr DWORD SETTINGS_TIMEOUT = 16;
inline constexpr DWORD SETTINGS_ALL = 0x3F;  // bit 32: the reserved field, never kept

void ApplyMonitorSettings(const MonitorSettings& settings, DWORD mask);

// ScanInput_SM and Result_SM as the hooks use them: a hook holds a shared use while it puts a
// request or waits for its result; the command thread closes the channels only under the
// exclusive use, so never while a hook is inside a request.
class CScanChannels {
public:
    std::shared_mutex& Use() { return use_; }
    bool Open() const { return open_; }       // read under a use
    void SetOpen(bool open) { open_ = open; }  // written under the exclusive use

private:
    std::shared_mutex use_;
    bool open_ = false;
};
CScanChannels& ScanChannels();

}  // namespace zton
