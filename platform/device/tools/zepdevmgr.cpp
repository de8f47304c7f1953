// The device's device manager (API set 19): offers the stream devices ("IPD0:") to the modules
// it loads on request. When the device has a network of its own it runs in the device's network
// namespace and hands the packets of the device's NFQUEUE to the IP hooks. Prints "ready" once
// it serves; ends on SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zep/apiset.h"
#include "zep/network.h"

int main() {
    std::string error;
    if (!zep::EnterDeviceNetwork(&error)) {
        std::fprintf(stderr, "zepdevmgr: %s\n", error.c_str());
        return 1;
    }
    if (auto net = zep::CurrentDeviceNetwork(); net && !zep::StartPacketQueue(net->queue, &error)) {
        std::fprintf(stderr, "zepdevmgr: %s\n", error.c_str());
        return 1;
    }
    // The loaded modules end with the process, as in a server that stops: no unloading.
    bool served = zep::RunServerHost(SH_COMM, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    std::fflush(nullptr);
    std::_Exit(served ? 0 : 1);
}
