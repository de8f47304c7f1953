// The service's schedule: the timed start armed from the stored entries, the entries set through
// the host interface, and a finished or skipped entry's next run.
#include <cstring>

#include "protection_service.h"
#include "zep/store/schedule_settings.h"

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
    GetSettingsStore()->SetRaw(SECTION_SCHEDULE, &schedule);
    ArmSchedule();
    return result;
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

}  // namespace zep::service
