// Helper of the save tests: saves the two settings variants in turn, without end, into the
// settings file of the device given, until it is killed.
#include <cstdio>
#include <cstdlib>

#include "settings_fixture.h"
#include "zep/device.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    zep::SetDeviceRoot(argv[1]);
    CSettingsStore store;
    store.ResetAll(u"\\");
    bool announced = false;
    for (int variant = 0;; variant ^= 1) {
        store_test::FillVariant(store, variant);
        if (store.Save(u"\\settings.dat") != 0) return 1;
        if (!announced) {
            std::puts("saving");
            std::fflush(stdout);
            announced = true;
        }
    }
}
