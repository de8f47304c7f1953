#include "scheduler.h"

#include <algorithm>
#include <cstdint>

#include "zep/module.h"
#include "zep/notify.h"
#include "zep/store/time_conversions.h"
#include "zep/timeapi.h"

namespace zep::service {
namespace {

constexpr DWORD kSecondsPerDay = 86400;
constexpr DWORD kMonthlyLastDay = 31;

// The local calendar time of a seconds count; false when it has none.
bool ToLocal(DWORD seconds, SYSTEMTIME* out) {
    FILETIME local;
    return UnixTimeToLocalFileTime(seconds, &local) && FileTimeToSystemTime(&local, out);
}

// The seconds count of a local calendar time; false when the time is not valid or lies so near
// either end of the count's range that the bias could carry it out.
bool ToSeconds(const SYSTEMTIME& local, std::int64_t* out) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&local, &ft)) return false;
    ULONGLONG units = zep::FileTimeToU64(ft);
    if (units < FILETIME_UNIX_EPOCH) return false;
    ULONGLONG localSeconds = (units - FILETIME_UNIX_EPOCH) / FILETIME_UNITS_PER_SECOND;
    if (localSeconds < kSecondsPerDay || localSeconds > 0xFFFFFFFFull - kSecondsPerDay) return false;
    *out = LocalFileTimeToUnixTime(nullptr, &ft);
    return true;
}

SYSTEMTIME OneMonthBack(SYSTEMTIME time) {
    if (time.wMonth <= 1) {
        time.wMonth = 12;
        --time.wYear;
    } else {
        --time.wMonth;
    }
    return time;
}

void SetTimeOfDay(SYSTEMTIME* time, DWORD hourMinute) {
    time->wHour = static_cast<WORD>(hourMinute >> 16);
    time->wMinute = static_cast<WORD>(hourMinute & 0xFFFF);
    time->wSecond = 0;
    time->wMilliseconds = 0;
}

}  // namespace

CScheduler::Position CScheduler::FindDue(Position first, Position last, DWORD now) {
    return std::find_if(first, last, [now](const ScheduleEntry& e) {
        return static_cast<std::int32_t>(now - e.nextRun) >= -kScheduleDueSlackSeconds;
    });
}

CScheduler::Position CScheduler::Find(ScheduleList& list, DWORD id) {
    return std::find_if(list.begin(), list.end(), [id](const ScheduleEntry& e) { return e.id == id; });
}

int CScheduler::ComputeNextRun(ScheduleEntry& entry) { return ComputeNextRunAt(entry, GetTimeNow(nullptr)); }

int CScheduler::ComputeNextRunAt(ScheduleEntry& entry, DWORD now) {
    if (entry.period == SCHEDULE_PERIOD_NONE) return 0;
    SYSTEMTIME base{};
    bool fromLastRun = entry.nextRun != 0 && entry.nextRun <= now && ToLocal(entry.nextRun, &base);
    if (!fromLastRun) ToLocal(now, &base);
    NextRunByPeriod(entry, base, now);
    return 1;
}

SYSTEMTIME CScheduler::SplitInterval(DWORD seconds) {
    // Whole days go into the day field: hours alone would overflow 16 bits past 7 years.
    SYSTEMTIME span{};
    span.wDay = static_cast<WORD>(seconds / kSecondsPerDay);
    span.wHour = static_cast<WORD>(seconds % kSecondsPerDay / 3600);
    span.wMinute = static_cast<WORD>(seconds % 3600 / 60);
    span.wSecond = static_cast<WORD>(seconds % 60);
    return span;
}

int CScheduler::NextRunByPeriod(ScheduleEntry& entry, const SYSTEMTIME& base, DWORD now) {
    const std::int64_t after = static_cast<std::int64_t>(now) + kScheduleLeadSeconds;
    SYSTEMTIME current = base;
    SYSTEMTIME step{};
    SYSTEMTIME later{};  // the step after the first, where it differs
    bool monthly = false;
    if (entry.period == SCHEDULE_PERIOD_DAILY) {
        current = OneMonthBack(base);
        SetTimeOfDay(&current, entry.time);
        step.wDay = 1;
        later = step;
    } else if (entry.period == SCHEDULE_PERIOD_WEEKLY) {
        int d = static_cast<int>(entry.day % 7) - static_cast<int>(base.wDayOfWeek % 7);
        step.wDay = static_cast<WORD>(d > 0 ? d : d + 7);
        SetTimeOfDay(&current, entry.time);
        // From the first hit on the entry's weekday, whole weeks.
        later.wDay = 7;
    } else if (entry.period == SCHEDULE_PERIOD_MONTHLY) {
        // Each month's run is day 1 of that month plus the entry's day - 1, so a day past the
        // month's end moves on into the next month as the store's calendar does, and no month's
        // shorter length carries over into the months after it.
        monthly = true;
        current = OneMonthBack(base);
        current.wDay = 1;
        SetTimeOfDay(&current, entry.time);
    } else if (entry.period >= SCHEDULE_PERIOD_MIN_INTERVAL) {
        step = SplitInterval(entry.period);
        later = step;
    } else {
        return -1;
    }
    const DWORD dayOfMonth = std::clamp<DWORD>(entry.day, 1, kMonthlyLastDay);
    for (WORD months = 1;; ++months) {
        SYSTEMTIME candidate;
        if (monthly) {
            SYSTEMTIME span{};
            span.wMonth = months;
            SYSTEMTIME first;
            AddToSystemTime(&first, &current, &span);
            span = SYSTEMTIME{};
            span.wDay = static_cast<WORD>(dayOfMonth - 1);
            AddToSystemTime(&candidate, &first, &span);
        } else {
            AddToSystemTime(&candidate, &current, &step);
            current = candidate;
            step = later;
        }
        std::int64_t seconds = 0;
        if (!ToSeconds(candidate, &seconds)) return -1;
        if (seconds > after) {
            entry.nextRun = static_cast<DWORD>(seconds);
            return 0;
        }
        if (monthly && months == 0xFFFF) return -1;
    }
}

int CScheduler::AddOrUpdate(ScheduleList& list, DWORD id, DWORD period, DWORD flags, DWORD day, DWORD time) {
    Position at = Find(list, id);
    int result = 2;
    if (at == list.end()) {
        list.push_back({});
        at = list.end() - 1;
        result = 1;
    }
    *at = ScheduleEntry{id, 0, period, day, time, flags, 0};
    ComputeNextRun(*at);
    return result;
}

bool CScheduler::Runs(const ScheduleEntry& entry) {
    return (entry.flags & SCHEDULE_FLAG_DISABLED) == 0 && entry.period != SCHEDULE_PERIOD_NONE;
}

DWORD CScheduler::EarliestRun(const ScheduleList& list, DWORD now) {
    DWORD earliest = kNoRunArmed;
    for (const ScheduleEntry& e : list)
        if (Runs(e) && e.nextRun >= now) earliest = std::min(earliest, e.nextRun);
    return earliest;
}

int CScheduler::ArmWakeUp(ScheduleList& list, BOOL recompute) {
    if (list.empty()) return 0;
    DWORD now = GetTimeNow(nullptr);
    if (recompute) {
        for (ScheduleEntry& e : list)
            if (Runs(e) && e.nextRun < now) ComputeNextRunAt(e, now);
    }
    DWORD earliest = EarliestRun(list, now);
    if (earliest == kNoRunArmed || earliest <= now) return 0;
    SYSTEMTIME local;
    if (!ToLocal(earliest, &local)) return 0;
    WCHAR image[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, image, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    CeRunAppAtTime(image, &local);
    return 0;
}

}  // namespace zep::service
