// Timed and event-triggered application starts. The registrations live in the device's hidden
// folder ("\.zep\runat"), shared by every process of the device; the device's clock service
// starts each timed application when the device clock reaches its time, with the command line
// "AppRunAtTime", also when that time had passed before the service ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zep/wintypes.h"

inline constexpr LONG NOTIFICATION_EVENT_NONE = 0;

extern "C" {
// One registration per application (compared without case): a new time replaces the old one,
// NULL removes it. The time is the device's local time. ERROR_INVALID_PARAMETER for a NULL
// application or a time that is not a valid date.
ZEPPLAT_API BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* localTime);
// Registers the application for a system event; NOTIFICATION_EVENT_NONE removes every event
// registration of the application.
ZEPPLAT_API BOOL CeRunAppAtEvent(LPCWSTR application, LONG event);
}

namespace zep {

inline constexpr char16_t kRunAtTimeCommandLine[] = u"AppRunAtTime";
// The named event the clock service waits on; set whenever a registration or the clock changes.
inline constexpr char16_t kClockChangedEvent[] = u"zep.clock.changed";

struct RunAtEntry {
    std::u16string application;
    bool timed = true;             // a timed start, else an event registration
    std::int64_t unixSeconds = 0;  // timed: UTC on the device clock
    LONG event = 0;                // event registration
};

// Every registration of the device.
ZEPPLAT_API std::vector<RunAtEntry> ReadRunAtEntries();
// Removes the timed starts that are due at nowUnix (device clock) and returns them; the earliest
// time still waiting, if any, goes to *next.
ZEPPLAT_API std::vector<RunAtEntry> TakeDueTimedStarts(std::int64_t nowUnix, std::optional<std::int64_t>* next);
// Wakes the clock service (a registration or the device clock changed).
ZEPPLAT_API void SignalClockChange();

}  // namespace zep
