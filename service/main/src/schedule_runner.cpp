// The service's schedule: the timed start armed from the stored entries, the entries set through
// the host interface, and a finished or skipped entry's next run.
#include <cstring>

#include "protection_service.h"
#include "service_log.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/time_conversions.h"
#include "zep/sync.h"

namespace zep::service {

bool CProtectionService::ReadSchedule(ScheduleSettings* schedule) {
    return GetSettingsStore()->Get(SECTION_SCHEDULE, schedule) == 0;
}

void CProtectionService::ArmSchedule() {
    ScheduleSettings schedule;
    if (!ReadSchedule(&schedule)) return;
    scheduler_.ArmWakeUp(schedule.entries, TRUE);
}

int CProtectionService::GetScheduleEntry(DWORD id, DWORD entry[7]) {
    ScheduleSettings schedule;
    if (!ReadSchedule(&schedule)) return -1;
    auto found = scheduler_.Find(schedule.entries, id);
    if (found == schedule.entries.end()) return -1;
    std::memcpy(entry, &*found, sizeof *found);
    return 0;
}

int CProtectionService::SetScheduleEntry(DWORD id, DWORD period, DWORD flags, DWORD day, DWORD time) {
    ScheduleSettings schedule;
    if (!ReadSchedule(&schedule)) return -1;
    int result = scheduler_.AddOrUpdate(schedule.entries, id, period, flags, day, time);
    // Saved at once, as every other setting: a schedule set just before a crash stays.
    const int stored = SetSettingInternal(SECTION_SCHEDULE, &schedule);
    ArmSchedule();
    return stored != 0 ? stored : result;
}

int CProtectionService::RescheduleEntry(DWORD id, BOOL arm) {
    // Read afresh: whatever was stored meanwhile (an entry set through the host) stays.
    ScheduleSettings schedule;
    if (!ReadSchedule(&schedule)) return -1;
    auto found = scheduler_.Find(schedule.entries, id);
    if (found == schedule.entries.end()) return -1;
    scheduler_.ComputeNextRun(*found);
    SetSettingInternal(SECTION_SCHEDULE, &schedule);
    if (arm) scheduler_.ArmWakeUp(schedule.entries, TRUE);
    return 0;
}

int CProtectionService::RescheduleAfterTask(DWORD type) { return RescheduleEntry(type, TRUE); }

int CProtectionService::RunScheduledTasks() {
    ScheduleSettings schedule;
    if (!ReadSchedule(&schedule)) return -1;
    const DWORD now = GetTimeNow(nullptr);
    int count = 0;
    ScheduleList& list = schedule.entries;
    for (auto due = scheduler_.FindDue(list.begin(), list.end(), now); due != list.end();
         due = scheduler_.FindDue(due + 1, list.end(), now)) {
        const ScheduleEntry entry = *due;
        if (!CScheduler::Runs(entry)) continue;
        if (tasks_.HasTask(entry.id)) {
            // Its type runs already (started by hand): this run is skipped, and the entry moves on
            // to its next one, which the end of an unscheduled task would never compute.
            RescheduleEntry(entry.id, FALSE);
            continue;
        }
        TaskContext context{NextTaskTag(eventLog_), &eventLog_};
        if (tasks_.CreateTask(entry.id, context, nullptr, nullptr, TRUE)) {
            ++count;  // its next run follows from its end
        } else {
            SetScheduleEntry(entry.id, entry.period, entry.flags, entry.day, entry.time);
        }
    }
    Sleep(1000);
    // Armed from what is stored now, not from the list read above: an entry given its next run
    // meanwhile would otherwise lose its wake-up to an older one.
    ScheduleSettings stored;
    if (ReadSchedule(&stored)) scheduler_.ArmWakeUp(stored.entries, FALSE);
    return count;
}

}  // namespace zep::service
