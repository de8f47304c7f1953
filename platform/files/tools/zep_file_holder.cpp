// Test helper: a second device process for share-mode tests.
// <device folder> "-" keeps the device that ZEP_DEVICE (or ./device) names.
//   zep_file_holder <device folder> hold <device path> <access> <share>
//     opens the file (OPEN_ALWAYS) with the given access and share bits (hex), prints
//     "ready" or "failed <error>", and keeps it open until its standard input closes.
//   zep_file_holder <device folder> race <device folder path> <count>
//     tries CREATE_NEW on <path>\f0 .. f<count-1> and prints how many it created.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zep/windows.h"

namespace {

std::u16string Wide(const char* text) { return zep::Utf8ToWide(text); }

int Hold(const char* path, const char* access, const char* share) {
    HANDLE file = CreateFileW(Wide(path).c_str(), std::strtoul(access, nullptr, 16),
                              std::strtoul(share, nullptr, 16), nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed %u\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}

int Race(const char* folder, const char* countText) {
    int count = std::atoi(countText);
    int created = 0;
    for (int i = 0; i < count; ++i) {
        std::u16string name = Wide(folder) + u"\\f" + Wide(std::to_string(i).c_str());
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ++created;
            CloseHandle(file);
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            std::printf("error %u\n", GetLastError());
            return 1;
        }
    }
    std::printf("%d\n", created);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    if (std::string(argv[1]) != "-") zep::SetDeviceRoot(argv[1]);
    std::string mode = argv[2];
    if (mode == "hold" && argc == 6) return Hold(argv[3], argv[4], argv[5]);
    if (mode == "race" && argc == 5) return Race(argv[3], argv[4]);
    return 2;
}
