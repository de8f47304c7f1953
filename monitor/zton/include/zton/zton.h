// The file monitor zton ("zton.dll"): its client half runs in the resident service's process,
// its injected half in the device's file-system server, where its hooks ask for scans of the
// files that device programs open.
#pragma once

#include <cstddef>
#include <string_view>

#include "zep/windows.h"

namespace zton {

inline constexpr DWORD MONITOR_CMD_SETTINGS = 0;
inline constexpr DWORD MONITOR_CMD_BASES = 2;
inline constexpr DWORD MONITOR_BASES_PATH_CHARS = 260;

// The payload of MONITOR_CMD_SETTINGS; each field one aligned 32-bit value, read by the hooks
// without a lock.
struct MonitorSettings {
    DWORD enabled;          // 1: the hooks request scans
    DWORD excludedProcess;  // its file calls pass unchecked; 0 for none
    DWORD flags;            // copied into every scan request
    DWORD action;
    DWORD timeout;          // ms
    DWORD reserved;
};
static_assert(sizeof(MonitorSettings) == 24);

// The record of FileMonitor_SM.
struct Command {
    DWORD type;  // MONITOR_CMD_SETTINGS or MONITOR_CMD_BASES; other values are ignored
    union {
        MonitorSettings settings;
        WCHAR basesPath[MONITOR_BASES_PATH_CHARS];  // zero-terminated
    } payload;
};
static_assert(sizeof(Command) == 524);
static_assert(offsetof(Command, payload) == 4);

// A MONITOR_CMD_BASES command for the path; false for a path that does not fit the field with
// its terminator (it is never cut).
inline bool MakeBasesCommand(std::u16string_view path, Command* command) {
    if (command == nullptr || path.size() >= MONITOR_BASES_PATH_CHARS) return false;
    *command = Command{};
    command->type = MONITOR_CMD_BASES;
    for (std::size_t i = 0; i < path.size(); ++i) command->payload.basesPath[i] = path[i];
    return true;
}

// Reference counted: the first call makes the hand-shake event and FileMonitor_SM and injects
// the library into the file-system server.
bool start_client();
bool stop_client();
// Puts the command on FileMonitor_SM without time limit; false while not started, and for a
// bases command whose path has no terminator within its field.
bool send_command(const Command& command);

}  // namespace zton
