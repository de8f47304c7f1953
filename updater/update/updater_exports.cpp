// The library's exports for the bases update. Nothing thrown inside (memory running out) may
// reach the host's module: it is a failed update.
#include <ctime>
#include <exception>

#include "bases_download.h"
#include "zep/update/updater_exports.h"

extern "C" __attribute__((visibility("default"))) UpdateResult DownloadUpdate(
    LPCWSTR url, LPCWSTR destination, DWORD installedDate, IUpdateCallback* callback) {
    if (!url || !*url) {
        try {
            return zep::update::downloadFromServerList(destination, installedDate, callback, std::time(nullptr));
        } catch (const std::exception&) {
            return UPDATE_FAILED;
        }
    }
    UpdateResult result = UPDATE_FAILED;
    try {
        result = zep::update::downloadBasesFrom(url, destination, installedDate);
    } catch (const std::exception&) {
        result = UPDATE_FAILED;
    }
    if (callback) callback->OnUpdateEvent(UPDATE_SOURCE_DOWNLOAD, EVENT_UPDATE_REQUEST, url, result);
    return result;
}

extern "C" __attribute__((visibility("default"))) UpdateResult downloadBases(
    LPCWSTR url, LPCWSTR destination, DWORD installedDate) {
    try {
        return zep::update::downloadBasesFrom(url, destination, installedDate);
    } catch (const std::exception&) {
        return UPDATE_FAILED;
    }
}
