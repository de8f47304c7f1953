// CScheduler: the next runs of the schedule's entries and the timed start that wakes the device
// for the earliest one. It has no state: every operation works on a list the caller read from
// the store and writes back when it changed it.
#pragma once

#include <vector>

#include "zep/store/schedule_settings.h"
#include "zep/windows.h"

namespace zep::service {

// An entry is due when its next run lies at most this far ahead.
inline constexpr int kScheduleDueSlackSeconds = 5;
// A next run lies more than this far ahead of the moment it is computed at.
inline constexpr DWORD kScheduleLeadSeconds = 30;
inline constexpr DWORD kNoRunArmed = 0xFFFFFFFFu;

using ScheduleList = std::vector<ScheduleEntry>;

class CScheduler {
public:
    using Position = ScheduleList::iterator;

    virtual ~CScheduler() = default;
    // The first entry from first on whose next run is at most 5 s after now; last when none.
    virtual Position FindDue(Position first, Position last, DWORD now);
    // The first entry with that id, or the list's end.
    virtual Position Find(ScheduleList& list, DWORD id);
    // 0 when the period is 0 (nothing changed), else 1. The series continues from the entry's
    // next run when that is set and not after now, else from now.
    virtual int ComputeNextRun(ScheduleEntry& entry);
    // Overwrites the entry with that id or appends one, with its next run computed: 2 updated,
    // 1 added.
    virtual int AddOrUpdate(ScheduleList& list, DWORD id, DWORD period, DWORD flags, DWORD day, DWORD time);

    // Arms the device's timed start for the earliest future run of the enabled entries; with
    // recompute, an enabled entry whose next run has passed gets its next one first. 0.
    int ArmWakeUp(ScheduleList& list, BOOL recompute);

    // The moment-explicit forms of the above, for a caller that knows now.
    static int ComputeNextRunAt(ScheduleEntry& entry, DWORD now);
    // Sets the entry's next run to the first point of its series after base (local time) that
    // lies more than 30 s after now: 0; -1, nothing changed, for a period without a series
    // (0, 4-299) or a series that leaves the range of the seconds count.
    static int NextRunByPeriod(ScheduleEntry& entry, const SYSTEMTIME& base, DWORD now);
    // An interval in seconds as a span of days, hours, minutes and seconds.
    static SYSTEMTIME SplitInterval(DWORD seconds);
    // The earliest next run at or after now of the enabled entries with a period; kNoRunArmed
    // when none.
    static DWORD EarliestRun(const ScheduleList& list, DWORD now);
    // True for an entry that runs at all: enabled, with a period.
    static bool Runs(const ScheduleEntry& entry);
};

}  // namespace zep::service
