// SECTION_PATHS: the bases file, the GUI library, the reports folder (the event log) and the
// backup (quarantine) folder.
#pragma once

#include "zep/store/settings_ids.h"

inline constexpr DWORD SETTINGS_PATH_CHARS = MAX_PATH;  // at most 259 characters

struct SettingsPath {
    WORD lock;
    WCHAR path[SETTINGS_PATH_CHARS];
};
static_assert(sizeof(SettingsPath) == 522);

enum SettingsPathIndex : DWORD {
    PATH_BASES_FILE = 0,
    PATH_GUI_LIBRARY = 1,
    PATH_REPORTS_FOLDER = 2,
    PATH_BACKUP_FOLDER = 3,
    PATH_COUNT = 4,
};

struct PathSettings {
    SettingsPath paths[PATH_COUNT];  // in SettingsPathIndex order
};
static_assert(sizeof(PathSettings) == 2088);
