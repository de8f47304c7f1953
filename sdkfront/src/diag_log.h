// The SDK front's diagnostic trace: zepe.ini beside the executable sets the level (0 none, 1 the
// life cycle, 8 every request and report) and the folder of "zepeSP_<pid>.log"; a client may
// take the lines through a log callback instead.
#pragma once

#include <string>

#include "zep/wintypes.h"

namespace zepe {

inline constexpr DWORD LOG_LIFECYCLE = 1;
inline constexpr DWORD LOG_DETAIL = 8;
inline constexpr DWORD LOG_LINE_BYTES = 8192;
inline constexpr DWORD LOG_FOLDER_CHARS = 260;

using LogCallback = void (*)(const char* line);

// Formats with the 8-bit rules (cut at 8192 bytes) and writes the line when its level is at or
// below the configured one. A fault while formatting or writing drops the line.
void LogMessage(DWORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool LogLevelAtLeast(DWORD level);
// With a callback: the text alone; otherwise prefix, text and CR LF appended to the log file.
// The thread's last error is 0 afterwards.
void WriteLogLine(const char* text);
// Takes the callback and the level; no file is written until InitLogging runs again.
void SetLogCallback(LogCallback callback, DWORD level);
void ForgetLogCallback();
// Reads zepe.ini from the executable's folder and sets the level and the log path; with a level
// and Append=0 the logs of earlier processes are deleted.
void InitLogging();
// Joins the folders with a \ when the base exists and is a folder and the result fits capacity.
bool BuildLogFolder(const std::u16string& base, const std::u16string& relative, std::u16string* out,
                    std::size_t capacity);

}  // namespace zepe
