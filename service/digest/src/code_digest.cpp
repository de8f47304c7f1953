// The digest the system stores and compares for the owner's code.
#include <cstring>
#include <vector>

#include "zep/service/gost_hash.h"

namespace zep::service {

bool GostDigest(const void* data, std::size_t length, std::uint8_t* out, std::size_t outLength) {
    if (outLength > 32 || (!out && outLength > 0)) return false;
    GostR3411Hash context;
    context.tag = 0;  // fresh
    std::uint8_t digest[32] = {};
    static const std::uint8_t kNothing = 0;
    GostHashInit(&context, &kGostTestParameters, 1, nullptr);
    GostHashUpdate(&context, data ? data : &kNothing, data ? static_cast<std::int64_t>(length) : 0);
    GostHashFinal(&context, digest);
    GostHashWipe(&context);
    if (outLength) std::memcpy(out, digest, outLength);
    volatile std::uint8_t* clear = digest;
    for (std::size_t i = 0; i < sizeof digest; ++i) clear[i] = 0;
    return true;
}

void GostCodeDigest(const char16_t* code, std::size_t characters,
                    std::uint8_t out[kCodeDigestSize]) {
    std::vector<std::uint8_t> bytes(characters * 2);
    for (std::size_t i = 0; i < characters; ++i) {
        // Low byte first on any host: u'1' (0x0031) becomes 31 00.
        bytes[2 * i] = static_cast<std::uint8_t>(code[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(code[i] >> 8);
    }
    GostDigest(bytes.data(), bytes.size(), out, kCodeDigestSize);
    // Writes through volatile, so the compiler cannot drop the clearing of a buffer about to be
    // freed.
    volatile std::uint8_t* clear = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) clear[i] = 0;
}

}  // namespace zep::service
