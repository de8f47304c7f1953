// The device's embedded databases: one SQLite file per store in the hidden folder "\.zep"
// (registry, message store, phone stand-ins), shared by every process of the device.
#pragma once

#include <string>

#include "zep/wintypes.h"

struct sqlite3;

namespace zep {

// Opens (creating it 0600 in a 0700 hidden folder) the device's database "\.zep\NAME" in WAL
// mode, so that readers never wait for a writer and a process killed mid-write leaves the last
// commit; a busy store is waited for. ERROR_SUCCESS and *db, else a Win32 code and *db NULL.
LONG OpenDeviceDatabase(const std::string& name, sqlite3** db);

// The Win32 code for an SQLite result.
LONG Win32FromSqliteResult(int rc);

}  // namespace zep
