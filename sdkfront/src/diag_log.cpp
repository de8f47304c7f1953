/*
 * Filters trace lines by level and hands those that pass to a client's callback or appends them to
 * a log file. LogMessage formats, WriteLogLine picks the target, and both work on one shared
 * state. InitLogging and SetLogCallback each set level and path, so the later call decides both;
 * before either has run the level is 0 and the path empty. A callback, while set, wins over the
 * path.
 */
#include "diag_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ini_settings.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/module.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/windows.h"

namespace zepe {

namespace {

struct LogState {
    std::atomic<DWORD> level{0};
    std::atomic<LogCallback> callback{nullptr};
    std::mutex pathLock;  // guards the path only; lines are written without a lock
    std::u16string path;
};

// Built on the first call, so the state is ready even for a caller that runs during static
// initialisation.
LogState& State() {
    static LogState state;
    return state;
}

// Returns a copy, so the slow file write happens after the lock is released.
std::u16string LogPath() {
    std::lock_guard<std::mutex> hold(State().pathLock);
    return State().path;
}

void SetLogPath(std::u16string path) {
    std::lock_guard<std::mutex> hold(State().pathLock);
    State().path = std::move(path);
}

void AppendToFile(const std::u16string& path, const char* text) {
    zep::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!file) return;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char prefix[64];
    // The time is UTC. With a thread id of up to four digits the prefix has 32 characters; longer
    // ids still fit the 64 bytes.
    const int length = std::snprintf(prefix, sizeof prefix, "[%04u.%02u.%02u %02u:%02u:%02u.%03u][%4d] ",
                                     now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                     now.wMilliseconds, static_cast<int>(GetCurrentThreadId()));
    DWORD written = 0;
    // OPEN_ALWAYS keeps an existing file's content but starts at its beginning; without this move
    // each line would overwrite the first ones.
    SetFilePointer(file.get(), 0, nullptr, FILE_END);
    WriteFile(file.get(), prefix, static_cast<DWORD>(length), &written, nullptr);
    WriteFile(file.get(), text, static_cast<DWORD>(std::char_traits<char>::length(text)), &written, nullptr);
    WriteFile(file.get(), "\r\n", 2, &written, nullptr);
}

void DeleteOldLogs(const std::u16string& folder, const std::u16string& ownLog) {
    WIN32_FIND_DATAW entry{};
    const std::u16string pattern = folder + u"zepeSP_*.log";
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + entry.cFileName).c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    DeleteFileW(ownLog.c_str());
}

}  // namespace

bool LogLevelAtLeast(DWORD level) { return level <= State().level.load(); }

void LogMessage(DWORD level, const char* format, ...) {
    if (!LogLevelAtLeast(level)) return;
    char line[LOG_LINE_BYTES];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line that was cut returns the length it would have had, so it is still written; only a
    // formatting error, which is negative, drops it.
    if (length < 0) return;
    WriteLogLine(line);
}

void WriteLogLine(const char* text) {
    // Loaded once into a local, so a ForgetLogCallback between test and call cannot turn it into a
    // null call.
    if (LogCallback callback = State().callback.load()) {
        callback(text);
    } else {
        const std::u16string path = LogPath();
        if (!path.empty()) AppendToFile(path, text);
    }
    SetLastError(0);
}

void SetLogCallback(LogCallback callback, DWORD level) {
    State().callback.store(callback);
    State().level.store(level);
    SetLogPath(std::u16string());
}

// Leaves level and path alone. After SetLogCallback the path is empty, so later lines go nowhere
// until InitLogging sets one.
void ForgetLogCallback() { State().callback.store(nullptr); }

bool BuildLogFolder(const std::u16string& base, const std::u16string& relative, std::u16string* out,
                    std::size_t capacity) {
    const DWORD attributes = GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::u16string joined = base + u"\\" + relative;
    // The 1 is for the terminator: with a capacity of 260 the joined path may have 259 characters.
    if (joined.size() + 1 > capacity) return false;
    *out = std::move(joined);
    return true;
}

void InitLogging() {
    IniSettings settings;
    settings.SetDefault("LOGGING/LogsFolder", "");
    settings.SetDefault("LOGGING/WriteScanningProcessLog", "0");
    settings.SetDefault("LOGGING/Append", "0");

    WCHAR image[LOG_FOLDER_CHARS] = {};
    GetModuleFileNameW(nullptr, image, LOG_FOLDER_CHARS);
    std::u16string folder(image);
    folder.erase(folder.find_last_of(u'\\') + 1);  // keeps the trailing \ (all of it when none)
    settings.Load((folder + u"zepe.ini").c_str());

    std::u16string logFolder = folder;
    const std::string relative = settings.Text("LOGGING/LogsFolder");
    if (!relative.empty()) {
        std::u16string base = folder;
        if (!base.empty() && base.back() == u'\\') base.pop_back();
        std::u16string joined;
        if (BuildLogFolder(base, zep::AnsiToWide(relative), &joined, LOG_FOLDER_CHARS)) {
            if (joined.back() != u'\\') joined += u'\\';
            logFolder = joined;
        }
    }
    const std::u16string path =
        logFolder + u"zepeSP_" + zep::Utf8ToWide(std::to_string(GetCurrentProcessId())) + u".log";
    SetLogPath(path);
    const DWORD level = settings.Number("LOGGING/WriteScanningProcessLog");
    State().level.store(level);
    if (level != 0 && settings.Number("LOGGING/Append") == 0) DeleteOldLogs(logFolder, path);
}

}  // namespace zepe
