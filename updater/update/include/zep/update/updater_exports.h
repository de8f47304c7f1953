// The exports of the updater library that the bases update uses.
#pragma once

#include "zep/update/update_callback.h"
#include "zep/wintypes.h"

extern "C" {
// Downloads a newer bases file into destination. An empty url walks the update-server list
// list.vsl beside the host executable; otherwise that one server is asked. The callback (when
// given) hears of every server asked: (-2, EVENT_UPDATE_REQUEST, the URL, that UpdateResult).
// installedDate: local midnight of the installed bases' day in seconds since 1970, 0 when there
// are none (every index is then newer).
UpdateResult DownloadUpdate(LPCWSTR url, LPCWSTR destination, DWORD installedDate,
                            IUpdateCallback* callback);
// One server, no callback.
UpdateResult downloadBases(LPCWSTR url, LPCWSTR destination, DWORD installedDate);
}
