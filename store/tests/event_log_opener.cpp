// Helper of the event log tests: another copy of the log code, opening and closing the log of
// the device given again and again, as the GUI's report screen does while the service writes.
#include <cstdio>
#include <cstdlib>

#include "zep/device.h"
#include "zep/store/event_log.h"
#include "zep/text.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    zep::SetDeviceRoot(argv[1]);
    std::u16string folder = zep::Utf8ToWide(argv[2]);
    int rounds = std::atoi(argv[3]);
    for (int i = 0; i < rounds; ++i) {
        CEventLog log;
        if (!log.Open(folder.c_str(), EVENT_LOG_DEFAULT_CAPACITY)) return 1;
        if (i == 0) {
            std::puts("open");
            std::fflush(stdout);
        }
    }
    return 0;
}
