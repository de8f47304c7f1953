// Helper of the save tests: saves the two list variants in turn, without end, into the black
// list of the device given, until it is killed.
#include <cstdio>

#include "list_variants.h"
#include "zep/device.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    zep::SetDeviceRoot(argv[1]);
    bool announced = false;
    for (int variant = 0;; variant ^= 1) {
        CSpamListStore store;
        store.SetFolder(antispam_test::LIST_FOLDER);
        antispam_test::FillVariant(store, variant);
        if (SaveList(store, true) != 0) return 1;
        if (!announced) {
            std::puts("saving");
            std::fflush(stdout);
            announced = true;
        }
    }
}
