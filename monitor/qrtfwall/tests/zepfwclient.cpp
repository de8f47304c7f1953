// A client of the packet filter in a process of its own: loads "qrtfwall.dll", starts the client,
// sends the commands given as TYPE:VALUE arguments, prints "sent" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qrtfwall/firewall.h"

int main(int argc, char** argv) {
    HMODULE library = LoadLibraryW(u"qrtfwall.dll");
    if (library == nullptr) return 3;
    auto start = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "start_client"));
    auto send = reinterpret_cast<BOOL (*)(const FirewallCommand*)>(GetProcAddress(library, "send_command"));
    if (start == nullptr || send == nullptr || !start()) return 4;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        auto colon = word.find(':');
        if (colon == std::string::npos) return 5;
        FirewallCommand command{static_cast<DWORD>(std::stoul(word.substr(0, colon))),
                                static_cast<DWORD>(std::stoul(word.substr(colon + 1)))};
        if (!send(&command)) return 6;
    }
    std::printf("sent\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
