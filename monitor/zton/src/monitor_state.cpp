/*
 * Keeps the process's one settings object and one channel state, each built on first use, and
 * changes settings field by field under a mask.
 */
#include "monitor_state.h"

namespace zton {

CMonitorSettings& Settings() {
    static CMonitorSettings settings;
    return settings;
}

CScanChannels& ScanChannels() {
    static CScanChannels channels;
    return channels;
}

// Mask 5 stores enabled and flags alone; the stores are separate, so a reader can meet new values
// beside old ones.
void ApplyMonitorSettings(const MonitorSettings& settings, DWORD mask) {
    auto& current = Settings();
    if (mask & SETTINGS_ENABLED) current.enabled = settings.enabled;
    if (mask & SETTINGS_EXCLUDED_PROCESS) current.excludedProcess = settings.excludedProcess;
    if (mask & SETTINGS_FLAGS) current.flags = settings.flags;
    if (mask & SETTINGS_ACTION) current.action = settings.action;
    if (mask & SETTINGS_TIMEOUT) current.timeout = settings.timeout;
}

}  // namespace zton
