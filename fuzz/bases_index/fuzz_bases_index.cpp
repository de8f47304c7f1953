// The update index and the update-server list come from outside: the parse and the key search
// must hold up against any bytes, and what they give must keep its limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bases_index.h"
#include "update_server_list.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

zep::testing::TempDevice& Device() {
    static zep::testing::TempDevice* device = new zep::testing::TempDevice;  // for the whole run
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    Device();
    {
        zep::UniqueHandle file(CreateFileW(u"\\mobile.xml", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return 0;
        DWORD written = 0;
        if (size && !WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr)) return 0;
    }
    zep::update::BasesIndexEntry entry{};
    if (zep::update::parseBasesIndex(u"\\mobile.xml", &entry) == 0) {
        std::size_t length = zep::WideLengthBounded(entry.path, zep::update::kBasesIndexPathLength + 1);
        // "/" + at most 199 bytes + "/" + at most 199 bytes.
        if (length > 400 || entry.path[0] != u'/') __builtin_trap();
        if (entry.day < 0 || entry.day > 99 || entry.month < 0 || entry.month > 99 || entry.year < 0 ||
            entry.year > 9999)
            __builtin_trap();
        zep::update::isIndexNewer(entry, 0);
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    auto entries = zep::update::splitServerList(text.c_str());
    if (entries.size() > zep::update::kMaxServerEntries) __builtin_trap();
    for (const auto& e : entries)
        if (e.find('$') != std::string::npos) __builtin_trap();
    return 0;
}
