// The configuration processor's document parser: the input's bytes are the document's UTF-16
// units (little-endian); a document that parses removes connection entries of a device made
// once for the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/cfgmgr2.h"
#include "zep/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zepfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        zep::SetDeviceRoot(pattern);
        static const std::string root = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return true;
    }();
    (void)ready;
    std::u16string document;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        document.push_back(unit);
    }
    LPWSTR result = nullptr;
    if (DMProcessConfigXML(document.c_str(), CFGFLAG_PROCESS, &result) == S_OK) delete[] result;
    return 0;
}
