// A device program that opens one file: MODE PATH [DATA]. Modes: r opens it for reading;
// w opens it for writing and writes DATA at its start; W opens it for writing and writes nothing;
// g as w, but prints "opened" and waits for the host file ARG3 to appear before it writes.
// Prints "open <last error> <ms>" and "close <ms>"; exit 0 when every call succeeded.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "zep/fileapi.h"
#include "zep/text.h"

namespace {
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    std::u16string path = zep::Utf8ToWide(argv[2]);
    std::string data = argc > 3 ? argv[3] : "";
    DWORD access = mode == "r" ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    auto start = std::chrono::steady_clock::now();
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD error = GetLastError();
    std::printf("open %u %.1f\n", file == INVALID_HANDLE_VALUE ? 0xFFFFFFFFu : error, Since(start));
    std::fflush(stdout);
    if (file == INVALID_HANDLE_VALUE) return 3;
    bool ok = true;
    if (mode == "g") {
        std::printf("opened\n");
        std::fflush(stdout);
        std::string go = argc > 4 ? argv[4] : "";
        while (::access(go.c_str(), F_OK) != 0) ::usleep(10000);
    }
    if (mode == "w" || mode == "g") {
        DWORD written = 0;
        ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    }
    start = std::chrono::steady_clock::now();
    ok = CloseHandle(file) && ok;
    std::printf("close %.1f\n", Since(start));
    std::fflush(stdout);
    return ok ? 0 : 4;
}
