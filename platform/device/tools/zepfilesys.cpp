// The device's file-system server (API set 20): loads modules on request, which then run
// inside it. Prints "ready" once it serves; ends on SIGTERM.
#include <cstdio>

#include "zep/apiset.h"

int main() {
    return zep::RunServerHost(SH_FILESYS_APIS, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    }) ? 0 : 1;
}
