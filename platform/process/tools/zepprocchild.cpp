// Test helper: a device program for the process tests, driven by its command line.
//   exit N             ends with exit code N
//   sleep MS           sleeps, then ends with 0
//   report FILE        writes its command line, image path and device folder to the device file
//   memory FILE        writes the address of a known 64-byte pattern to the device file, then waits
//   stubborn           ignores the request to end (SIGTERM) and waits
//   anything else      appends "<command line>|<image>" as a line to the device file "\started.txt"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace {

unsigned char g_pattern[64];

bool Append(const std::u16string& file, const std::string& text, bool truncate) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return written == text.size();
}

std::string Image() {
    WCHAR image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    return zep::WideToUtf8(image);
}

}  // namespace

int main() {
    std::u16string line = GetCommandLineW();
    auto words = zep::SplitCommandLine(line);
    std::u16string verb = words.empty() ? u"" : words[0];
    if (verb == u"exit" && words.size() == 2) return std::atoi(zep::WideToUtf8(words[1]).c_str());
    if (verb == u"sleep" && words.size() == 2) {
        Sleep(static_cast<DWORD>(std::atol(zep::WideToUtf8(words[1]).c_str())));
        return 0;
    }
    if (verb == u"stubborn") {
        std::signal(SIGTERM, SIG_IGN);
        for (;;) Sleep(1000);
    }
    if (verb == u"report" && words.size() == 2) {
        const char* device = std::getenv("ZEP_DEVICE");
        std::string text = zep::WideToUtf8(line) + "\n" + Image() + "\n" + (device ? device : "") + "\n";
        return Append(words[1], text, true) ? 0 : 1;
    }
    if (verb == u"memory" && words.size() == 2) {
        for (int i = 0; i < 64; ++i) g_pattern[i] = static_cast<unsigned char>(0xA5 ^ i);
        char address[32];
        std::snprintf(address, sizeof address, "%p\n", static_cast<void*>(g_pattern));
        if (!Append(words[1], address, true)) return 1;
        for (;;) Sleep(1000);
    }
    return Append(u"\\started.txt", zep::WideToUtf8(line) + "|" + Image() + "\n", false) ? 0 : 1;
}
