// Process-wide settings of the WinInet layer: time limits and the extra trusted CA file.
#include <cstdlib>
#include <mutex>

#include "zep/wininet.h"

namespace zep {
namespace {

// Keeps one settings object, built on first use from the defaults and the environment, and hands
// out or replaces whole copies of it under its mutex. Environment changes after that first use
// have no effect.
DWORD EnvMs(const char* name, DWORD fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be a number: "1500" gives 1500, while "1500ms" gives the fallback.
    return end && *end == '\0' ? static_cast<DWORD>(value) : fallback;
}

struct CSettingsHolder {
    std::mutex mutex;
    InternetSettings settings;
    CSettingsHolder() {
        settings.connectTimeoutMs = EnvMs("ZEP_INET_CONNECT_TIMEOUT_MS", settings.connectTimeoutMs);
        settings.sendTimeoutMs = EnvMs("ZEP_INET_SEND_TIMEOUT_MS", settings.sendTimeoutMs);
        settings.receiveTimeoutMs = EnvMs("ZEP_INET_RECEIVE_TIMEOUT_MS", settings.receiveTimeoutMs);
        if (const char* ca = std::getenv("ZEP_EXTRA_CA_FILE")) settings.extraCaFile = ca;
    }
};

CSettingsHolder& Holder() {
    static CSettingsHolder* holder = new CSettingsHolder;  // lives until exit
    return *holder;
}

}  // namespace

InternetSettings GetInternetSettings() {
    auto& holder = Holder();
    std::lock_guard lock(holder.mutex);
    // The copy is made while the lock is held, so callers can read it freely afterwards.
    return holder.settings;
}

void SetInternetSettings(const InternetSettings& settings) {
    auto& holder = Holder();
    std::lock_guard lock(holder.mutex);
    // Replaces all fields, including those that came from the environment.
    holder.settings = settings;
}

}  // namespace zep
