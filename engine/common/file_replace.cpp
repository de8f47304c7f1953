/*
 * Names a temporary file after its target and moves it over the target, deleting the temporary if
 * the move fails.
 */
#include "zep/engine/file_replace.h"

#include "zep/fileapi.h"

std::u16string ReplacementTempPath(const WCHAR* path) {
    std::u16string temp = path ? path : u"";
    temp += REPLACE_TEMP_SUFFIX;
    return temp;
}

bool ReplaceFromTemp(const WCHAR* temp, const WCHAR* path) {
    if (MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temp);
    return false;
}
