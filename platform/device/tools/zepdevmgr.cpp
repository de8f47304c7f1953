// The device's device manager (API set 19): offers the stream devices ("IPD0:") to the modules
// it loads on request. Prints "ready" once it serves; ends on SIGTERM.
#include <cstdio>

#include "zep/apiset.h"

int main() {
    return zep::RunServerHost(SH_COMM, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    }) ? 0 : 1;
}
