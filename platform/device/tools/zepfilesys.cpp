// The device's file-system server (API set 20): loads modules on request, which then run
// inside it. Prints "ready" once it serves; ends on SIGTERM.
#include <cstdio>
#include <cstdlib>

#include "zep/apiset.h"

int main() {
    // The loaded modules end with the process, as in a server that stops: no unloading.
    bool served = zep::RunServerHost(SH_FILESYS_APIS, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    std::fflush(nullptr);
    std::_Exit(served ? 0 : 1);
}
