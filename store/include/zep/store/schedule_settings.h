// SECTION_SCHEDULE: the scheduled scans and updates. This record lives only in the process that
// holds the store (the service, setup); the GUI sees single ScheduleEntry records.
#pragma once

#include <vector>

#include "zep/store/settings_ids.h"

// ScheduleEntry::id: the type of task the entry starts.
inline constexpr DWORD SCHEDULE_ID_UPDATE = 1;
inline constexpr DWORD SCHEDULE_ID_SCAN = 2;

// ScheduleEntry::period (SchedulePeriod); 300 or more: every that many seconds.
inline constexpr DWORD SCHEDULE_PERIOD_NONE = 0;
inline constexpr DWORD SCHEDULE_PERIOD_DAILY = 1;
inline constexpr DWORD SCHEDULE_PERIOD_WEEKLY = 2;
inline constexpr DWORD SCHEDULE_PERIOD_MONTHLY = 3;
inline constexpr DWORD SCHEDULE_PERIOD_MIN_INTERVAL = 300;

// ScheduleEntry::flags.
inline constexpr DWORD SCHEDULE_FLAG_DISABLED = 0x1;
inline constexpr DWORD SCHEDULE_FLAG_LOCKED = 0x2;  // the entry's policy lock

struct ScheduleEntry {
    DWORD id;
    DWORD nextRun;  // seconds since 1970, UTC
    DWORD period;
    DWORD day;      // weekday 0-6 (weekly) or day of the month (monthly)
    DWORD time;     // hour << 16 | minute
    DWORD flags;
    DWORD reserved;
};
static_assert(sizeof(ScheduleEntry) == 28);

struct ScheduleSettings {
    DWORD listLock;  // not stored in settings.dat
    std::vector<ScheduleEntry> entries;  // in the order they were added
};
