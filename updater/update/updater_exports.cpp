// The library's exports for the bases update.
#include <ctime>

#include "bases_download.h"
#include "zep/update/updater_exports.h"

extern "C" __attribute__((visibility("default"))) UpdateResult DownloadUpdate(
    LPCWSTR url, LPCWSTR destination, DWORD installedDate, IUpdateCallback* callback) {
    if (!url || !*url)
        return zep::update::downloadFromServerList(destination, installedDate, callback, std::time(nullptr));
    UpdateResult result = zep::update::downloadBasesFrom(url, destination, installedDate);
    if (callback) callback->OnUpdateEvent(UPDATE_SOURCE_DOWNLOAD, EVENT_UPDATE_REQUEST, url, result);
    return result;
}

extern "C" __attribute__((visibility("default"))) UpdateResult downloadBases(
    LPCWSTR url, LPCWSTR destination, DWORD installedDate) {
    return zep::update::downloadBasesFrom(url, destination, installedDate);
}
