// Cabinets come from anywhere: the handler must walk any bytes to an end without harm.
#include "../zip/fuzz_container_walk.h"
#include "cab_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    WalkContainer<CabHandler>(data, size, 65535);  // at most one member per file record
    return 0;
}
