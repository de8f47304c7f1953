// The SIM watch's check at start.
#include <string_view>

#include "protection_service.h"
#include "sim_alarm.h"
#include "sim_watch.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/text.h"

namespace zep::service {

// Compares the SIM in the device with the stored one. The same SIM ends the check; a different one
// sends the alarm and may lock the device; an unreadable one skips the alarm but may still lock.
void CheckSimCard(CProtectionService* service) {
    AntiTheftSettings settings{};
    if (service->GetSetting(SECTION_ANTITHEFT, &settings, nullptr) != 0) return;
    if (!(settings.features & ANTITHEFT_SIM_WATCH)) return;
    WCHAR current[ANTITHEFT_SIM_CHARS] = {};
    if (GetSubscriberInfo(current, ANTITHEFT_SIM_CHARS)) {
        const std::u16string_view stored(settings.simId, WideLengthBounded(settings.simId, ANTITHEFT_SIM_CHARS));
        // With nothing stored yet, the present SIM becomes the trusted one, without alarm or lock.
        if (stored.empty()) {
            StoreCurrentSimId(service);
            return;
        }
        if (stored == std::u16string_view(current)) return;
        StartSimAlarm();
    }
    // Another SIM, or none that can be read.
    if (settings.options & ANTITHEFT_LOCK_ON_SIM_CHANGE) service->DeviceLock().StartLock(FALSE);
}

}  // namespace zep::service
