// Any file of the device can be asked for its version: the module file reader (ELF program
// headers, notes, the resource directory, the version resource) must hold up against any bytes.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "zep/resource.h"
#include "zep/testing/temp_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static zep::testing::TempDevice device;
    static const bool made = [] {
        ::mkdir(device.Host("Windows").c_str(), 0700);
        return true;
    }();
    (void)made;
    {
        std::ofstream out(device.Host("Windows/fuzzed.so"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DWORD length = GetFileVersionInfoSizeW(u"fuzzed.dll", nullptr);
    if (length == 0) return 0;
    std::vector<std::uint8_t> block(length);
    if (!GetFileVersionInfoW(u"fuzzed.dll", 0, length, block.data())) __builtin_trap();
    LPVOID value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &valueLength) ||
        valueLength != sizeof(VS_FIXEDFILEINFO))
        __builtin_trap();
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    if (fixed.dwSignature != VS_FFI_SIGNATURE) __builtin_trap();
    return 0;
}
