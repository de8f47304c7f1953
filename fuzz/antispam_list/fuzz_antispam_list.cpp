// The list files are read by the SMS inbox from a folder that other programs can write: the
// loader must hold up against any bytes, leave an empty list on every failure, and what it
// accepts must match messages and save and load back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "list_variants.h"
#include "spam_list_file.h"
#include "spam_list_match.h"
#include "zep/device.h"
#include "zep/fileapi.h"

namespace {

std::string g_root;

void RemoveDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

bool KnownCode(int rc) {
    return rc == 0 || rc == LIST_RC_SHORT_READ || rc == LIST_RC_READ_FAILED || rc == LIST_RC_BAD_STRING;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepfuzz-XXXXXX").string();
    g_root = ::mkdtemp(pattern.data());
    zep::SetDeviceRoot(g_root);
    std::filesystem::create_directory(g_root + "/lists");
    std::atexit(RemoveDevice);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    {
        std::ofstream out(g_root + "/lists/VUNBL.asl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CSpamListStore store;
    store.SetFolder(u"\\lists");
    const int rc = LoadList(store, true, size % 2 == 0);
    if (!KnownCode(rc)) __builtin_trap();
    if (rc != 0 && !store.List().empty()) __builtin_trap();
    for (const SpamListNode& node : store.List()) {
        if (node.numberLength > SPAM_STRING_ELEMENTS || node.textLength > SPAM_STRING_ELEMENTS) __builtin_trap();
        if (node.number.size() != node.numberLength + 1 || node.text.size() != node.textLength + 1) __builtin_trap();
    }

    // Messages of every shape are matched against whatever was loaded.
    static const std::u16string senders[] = {u"", u"1", u"+79161234567", u"Name <12345>", u"*?"};
    static const std::u16string texts[] = {u"", u"a", u"offer of a loan", std::u16string(300, u'x')};
    for (const auto& sender : senders) {
        for (const auto& text : texts) {
            MatchList(store, antispam_test::Item(sender, text));
        }
    }

    // What loaded saves and loads back as the same list, and saves again as the same file.
    store.SetDropExpired(false);
    const int saved = SaveList(store, false);
    if (saved == LIST_RC_EMPTY_STRING) return 0;
    if (saved != 0) __builtin_trap();
    CSpamListStore again;
    again.SetFolder(u"\\lists");
    if (LoadList(again, false, false) != 0 || again.List().size() != store.List().size()) __builtin_trap();
    std::ifstream first(g_root + "/lists/VUNWL.asl", std::ios::binary);
    const std::string firstBytes((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    if (SaveList(again, false) != 0) __builtin_trap();
    std::ifstream second(g_root + "/lists/VUNWL.asl", std::ios::binary);
    const std::string secondBytes((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
    if (firstBytes != secondBytes) __builtin_trap();
    return 0;
}
