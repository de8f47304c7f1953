// The SIM watch's store of the trusted SIM.
#include "sim_watch.h"

#include "protection_service.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/text.h"

namespace zep::service {

// Reads the whole anti-theft section, replaces only simId and writes it back, so the other
// settings keep their values.
void StoreCurrentSimId(CProtectionService* service) {
    AntiTheftSettings settings{};
    if (!service || service->GetSetting(SECTION_ANTITHEFT, &settings, nullptr) != 0) return;
    WCHAR identity[ANTITHEFT_SIM_CHARS] = {};
    // Without a readable SIM the stored identity stays as it was.
    if (!GetSubscriberInfo(identity, ANTITHEFT_SIM_CHARS)) return;
    zep::WideCopy(settings.simId, ANTITHEFT_SIM_CHARS, identity);
    service->SetSettingInternal(SECTION_ANTITHEFT, &settings);
}

}  // namespace zep::service
