// The update observer and the results of a bases download, as the resident service's update
// task and the updater share them.
#pragma once

#include "zep/wintypes.h"

enum UpdateResult : int {
    UPDATE_DOWNLOADED = 0,  // the new bases are in the destination file
    UPDATE_NOT_NEEDED = 1,
    UPDATE_FAILED = 2,
    UPDATE_ABORTED = 3,
};

inline constexpr int EVENT_UPDATE_STARTED = 1;
inline constexpr int EVENT_UPDATE_FINISHED = 2;
inline constexpr int EVENT_UPDATE_REQUEST = 0x50001;
inline constexpr int EVENT_UPDATE_DOWNLOADED = 0x50002;
inline constexpr int EVENT_UPDATE_INSTALLED = 0x50003;

// Source of the events that the download reports (the update task reports with source 2).
inline constexpr int UPDATE_SOURCE_DOWNLOAD = -2;

// A plain table of one operation, not counted; the result is ignored.
struct IUpdateCallback {
    virtual int OnUpdateEvent(int source, int code, const void* param, int value) = 0;

protected:
    ~IUpdateCallback() = default;
};
