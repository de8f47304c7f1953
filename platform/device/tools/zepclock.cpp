// The device's clock service: starts each application whose timed start is due on the device
// clock, with the command line "AppRunAtTime". Started by the device's boot; it looks again when a
// registration or the clock changes (the named event) and at least once a second, so that a
// clock moved by any means is noticed.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "zep/notify.h"
#include "zep/process.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

constexpr std::int64_t kLongestSleepMs = 1000;

void Start(const zep::RunAtEntry& entry) {
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(entry.application.c_str(), zep::kRunAtTimeCommandLine, nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &info)) {
        std::fprintf(stderr, "zepclock: cannot start %s (error %u)\n", zep::WideToUtf8(entry.application).c_str(),
                     GetLastError());
        return;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace

int main() {
    zep::UniqueHandle changed(CreateEventW(nullptr, FALSE, FALSE, zep::kClockChangedEvent));
    for (;;) {
        std::int64_t nowMs = zep::DeviceNowUnixMs();
        std::optional<std::int64_t> next;
        for (const auto& entry : zep::TakeDueTimedStarts(nowMs / 1000, &next)) Start(entry);
        std::int64_t sleepMs = kLongestSleepMs;
        if (next) sleepMs = std::min(sleepMs, std::max<std::int64_t>(*next * 1000 - nowMs, 0));
        if (changed) WaitForSingleObject(changed.get(), static_cast<DWORD>(sleepMs));
        else Sleep(static_cast<DWORD>(sleepMs));
    }
}
