// A client of the file monitor in a process of its own: loads "zton.dll", starts the client,
// sends settings with the given enabled value and excluded process, prints "sent" and waits to
// be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zton/zton.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HMODULE library = LoadLibraryW(u"zton.dll");
    if (library == nullptr) return 3;
    auto start = reinterpret_cast<bool (*)()>(GetProcAddress(library, "_ZN4zton12start_clientEv"));
    auto send = reinterpret_cast<bool (*)(const zton::Command&)>(
        GetProcAddress(library, "_ZN4zton12send_commandERKNS_7CommandE"));
    if (start == nullptr || send == nullptr || !start()) return 4;
    zton::Command command{};
    command.type = zton::MONITOR_CMD_SETTINGS;
    command.payload.settings.enabled = static_cast<DWORD>(std::stoul(argv[1]));
    command.payload.settings.excludedProcess = static_cast<DWORD>(std::stoul(argv[2]));
    if (!send(command)) return 6;
    std::printf("sent\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
