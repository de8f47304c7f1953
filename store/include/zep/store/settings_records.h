// Every section record of the settings store, for the modules that exchange them.
#pragma once

#include "zep/store/anti_theft_settings.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/path_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/protection_state.h"
#include "zep/store/scan_settings.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/settings_ids.h"
#include "zep/store/update_source_settings.h"
