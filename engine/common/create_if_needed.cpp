#include "zep/engine/io_object.h"

#include "zep/fileapi.h"
#include "zep/text.h"

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// Cuts path back by its last component (and any separators that end it). False when fewer
// than 2 characters would remain.
bool CutLastComponent(WCHAR* path) {
    std::size_t length = zep::WideLength(path);
    while (length > 0 && IsSeparator(path[length - 1])) --length;
    while (length > 0 && !IsSeparator(path[length - 1])) --length;
    while (length > 0 && IsSeparator(path[length - 1])) --length;
    if (length < 2) return false;
    path[length] = 0;
    return true;
}

bool FolderExists(const WCHAR* folder) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file of that name is no folder: the creation below fails for it and gives false.
    return GetFileAttributesExW(folder, GetFileExInfoStandard, &data) != FALSE &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

enum class Level { Exists, NotMade, Blocked };

// Makes one folder. A create that fails because the folder now exists (another thread or process
// made it first) is as good as our own; a file of that name blocks the path for good.
Level MakeLevel(const WCHAR* path) {
    if (CreateDirectoryW(path, nullptr)) return Level::Exists;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Level::NotMade;
    if (FolderExists(path)) return Level::Exists;
    SetLastError(ERROR_ALREADY_EXISTS);
    return Level::Blocked;
}

}  // namespace

extern "C" bool CreateIfNeeded(const WCHAR* folder) {
    if (folder == nullptr) return false;
    const std::size_t length = zep::WideLengthBounded(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    if (FolderExists(folder)) return true;
    Level whole = MakeLevel(folder);
    if (whole != Level::NotMade) return whole == Level::Exists;

    // Each pass creates the shallowest missing level; a path has fewer levels than characters,
    // which bounds the passes even when something else keeps removing what was made.
    for (std::size_t pass = 0; pass < length; ++pass) {
        WCHAR partial[MAX_PATH];
        zep::WideCopy(partial, MAX_PATH, folder);
        for (Level level = MakeLevel(partial); level != Level::Exists; level = MakeLevel(partial)) {
            if (level == Level::Blocked || !CutLastComponent(partial)) return false;
        }
        whole = MakeLevel(folder);
        if (whole != Level::NotMade) return whole == Level::Exists;
    }
    return false;
}
