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

}  // namespace

extern "C" bool CreateIfNeeded(const WCHAR* folder) {
    if (folder == nullptr) return false;
    const std::size_t length = zep::WideLengthBounded(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    if (FolderExists(folder)) return true;
    if (CreateDirectoryW(folder, nullptr)) return true;

    // Each pass creates the shallowest missing level; a path has fewer levels than characters,
    // which bounds the passes even when something else keeps removing what was made.
    for (std::size_t pass = 0; pass < length; ++pass) {
        WCHAR partial[MAX_PATH];
        zep::WideCopy(partial, MAX_PATH, folder);
        while (!CreateDirectoryW(partial, nullptr)) {
            if (!CutLastComponent(partial)) return false;
        }
        if (CreateDirectoryW(folder, nullptr)) return true;
    }
    return false;
}
