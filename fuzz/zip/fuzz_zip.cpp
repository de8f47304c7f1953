// ZIP archives come from anywhere: the handler must walk any bytes to an end without harm.
#include "../zip/fuzz_container_walk.h"
#include "zip_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    // At most every central entry twice (its comment, then itself) and the archive comment; a
    // walk of local headers moves at least 30 bytes a member.
    WalkContainer<ZipHandler>(data, size, 2 * 65535 + 1 + static_cast<DWORD>(size / 30) + 1);
    return 0;
}
