/*
 * Appends timestamped lines to a log file next to the host executable. traceLine first asks
 * getTraceLevel and isTraceEnabled, then builds the text in one stack buffer and writes it to the
 * file that logPath names. Wide strings go through traceText first, so that they can stand as %s
 * arguments.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zep/windows.h"

namespace zep::libnet {
namespace {

constexpr int kTraceLevel = 256;

std::u16string logPath() {
    WCHAR module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A return of MAX_PATH means the name was cut, so it counts as no name and the fixed name
    // below is used.
    std::u16string path(module, length < MAX_PATH ? length : 0);
    size_t slash = path.find_last_of(u"\\/");
    size_t dot = path.find_last_of(u'.');
    if (path.empty()) return u"libupdate-log.txt";
    // A dot in a folder name is no extension: C:\app.d\host keeps its full name, while
    // C:\app\host.exe gives C:\app\host-log.txt.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.resize(dot);
    return path + u"-log.txt";
}

}  // namespace

int getTraceLevel() { return kTraceLevel; }
bool isTraceEnabled() { return false; }

std::string traceText(LPCWSTR text) {
    std::string out;
    if (!text) return "(null)";
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

void traceLine(const char* source, int line, const char* format, ...) {
    if (getTraceLevel() <= 1 || !isTraceEnabled()) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[1024];
    int used = std::snprintf(text, sizeof text, "[+] %04d-%02d-%02d %02d:%02d:%02d.%06d %s(%d): ",
                             now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                             static_cast<int>(GetTickCount()), source, line);
    // snprintf returns the length it wanted, so without this check the size left for the message
    // could wrap below zero.
    if (used < 0 || used >= static_cast<int>(sizeof text)) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - used, format, args);
    va_end(args);

    // Opened and closed for each line, so the log survives a crash of the host.
    zep::UniqueHandle file(CreateFileW(logPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    // OPEN_ALWAYS keeps the old content but starts at offset 0, where the write would replace
    // earlier lines.
    SetFilePointer(file.get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.get(), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace zep::libnet
