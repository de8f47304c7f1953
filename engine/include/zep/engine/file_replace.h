// Saving a file whole or not at all: the new content goes to a temporary file beside the old one
// (in the same folder, so that the rename never crosses file systems), is made durable, and then
// takes the old file's place in one rename. A reader sees the old file or the new one, never a
// part of either, and a save that fails or dies part way leaves the old file as it was.
#pragma once

#include <string>

#include "zep/wintypes.h"

inline constexpr WCHAR REPLACE_TEMP_SUFFIX[] = u".tmp";

// The temporary file of a save of path: path followed by REPLACE_TEMP_SUFFIX.
std::u16string ReplacementTempPath(const WCHAR* path);

// Renames the written (and flushed, closed) temporary file over path. True on success; on failure
// the temporary file is deleted and whatever stood at path is left as it was.
bool ReplaceFromTemp(const WCHAR* temp, const WCHAR* path);
