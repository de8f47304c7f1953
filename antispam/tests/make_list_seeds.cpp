// Writes the fuzzer's seed list files with SaveList: make_list_seeds DEVICE_FOLDER. The files
// land in DEVICE_FOLDER/lists, one VUNBL.asl per seed renamed by the caller.
#include <cstdio>
#include <filesystem>
#include <string>

#include "list_variants.h"
#include "zep/device.h"

namespace {

// SaveList writes the black list under one fixed name, so each seed is moved away before the next
// save. A failed rename throws instead of returning false.
bool Save(const std::string& root, const std::string& name, CSpamListStore& store) {
    if (SaveList(store, true) != 0) return false;
    std::filesystem::rename(root + "/lists/VUNBL.asl", root + "/" + name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string root = argv[1];
    zep::SetDeviceRoot(root);
    CSpamListStore store;
    store.SetFolder(antispam_test::LIST_FOLDER);

    // Item keeps pointers into the strings it is given, so these are named variables. The u""
    // temporaries last until the end of their Insert statement.
    const std::u16string pattern = u"+7916*", number = u"+79161234567", name = u"Bank", text = u"cheap loan";
    const std::u16string longText(100, u'z');
    store.Insert(antispam_test::Item(pattern, u"", AS_TYPE_SMS, AS_EXPIRY_NEVER));
    store.Insert(antispam_test::Item(number, u"", AS_TYPE_SMS | AS_TYPE_MMS, AS_EXPIRY_NEVER));
    store.Insert(antispam_test::Item(u"", text, AS_TYPE_SMS, 1));
    store.Insert(antispam_test::Item(name, longText, AS_TYPE_MMS, 0x7FFFFFFF));
    if (!Save(root, "mixed.asl", store)) return 1;

    // The store is reused, and without this the next seed would also hold the items of the one
    // before.
    store.RemoveAll();
    store.Insert(antispam_test::Item(u"12?", u"", AS_TYPE_SMS, AS_EXPIRY_NEVER));
    if (!Save(root, "one_pattern.asl", store)) return 1;

    store.RemoveAll();
    // Variant 1 gives 90 items, each with both a number and a text.
    antispam_test::FillVariant(store, 1);
    if (!Save(root, "many.asl", store)) return 1;
    std::puts("seeds written");
    return 0;
}
