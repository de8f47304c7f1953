// The hashing context of GOST R 34.11-94: checks of the tag and the state, blocks, the checksum
// and the final compressions.
#include <cstring>

#include "zep/service/gost_hash.h"

namespace zep::service {
namespace {

// A tag inside the range other than the usable one marks a damaged context. A tag outside the
// range, such as whatever the stack held, is not damage, and Init may take such a context over.
bool IsDamaged(const GostR3411Hash& c) {
    return c.tag >= kGostTagFirst && c.tag <= kGostTagLast && c.tag != kGostTagUsable;
}

// The tag alone is not enough: a wiped context carries the usable tag too, but its initialised is
// 0.
bool IsReady(const GostR3411Hash& c) { return c.tag == kGostTagUsable && c.initialised == 1; }

// sum += block modulo 2^256, both least significant byte first.
void AddToSum(std::uint8_t sum[32], const std::uint8_t block[32]) {
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // For 0xFF + 0x01 the total is 0x100: the byte becomes 0x00 and 1 is carried into the
        // next. The carry out of byte 31 is dropped, which gives the modulus.
        unsigned total = sum[i] + block[i] + carry;
        sum[i] = static_cast<std::uint8_t>(total);
        carry = total >> 8;
    }
}

// The tag is zeroed with the rest, so the caller has to set it again.
void Clear(GostR3411Hash& c) {
    // volatile, so that clearing a context that holds a code is never optimised away.
    volatile std::uint8_t* bytes = reinterpret_cast<volatile std::uint8_t*>(&c);
    for (std::size_t i = 0; i < sizeof c; ++i) bytes[i] = 0;
}

}  // namespace

std::uint32_t GostHashInit(GostR3411Hash* context, const GostParameterTable* table,
                           std::uint32_t mode, const std::uint8_t* startVector) {
    if (!context || !table || mode == 0) return GOST_NULL_ARGUMENT;
    if (IsDamaged(*context)) return GOST_DAMAGED_CONTEXT;
    if (IsReady(*context)) return GOST_ALREADY_INITIALISED;
    // A foreign tag means that the contents are garbage. The wipe also sets the usable tag, which
    // nothing below does.
    if (context->tag != kGostTagUsable) GostHashWipe(context);

    context->mode = mode;
    context->table = table;
    std::memset(context->hash, 0, sizeof context->hash);
    // The bytes of each four-byte word are reversed: hash[0] comes from startVector[3], hash[31]
    // from startVector[28].
    if (startVector)
        for (int word = 0; word < 8; ++word)
            for (int b = 0; b < 4; ++b) context->hash[4 * word + b] = startVector[4 * word + 3 - b];
    std::memset(context->sum, 0, sizeof context->sum);
    std::memset(context->block, 0, sizeof context->block);
    context->length = 0;
    context->fill = 0;
    context->initialised = 1;
    return GOST_OK;
}

std::uint32_t GostHashUpdate(GostR3411Hash* context, const void* data, std::int64_t length) {
    if (!context || !data) return GOST_NULL_ARGUMENT;
    if (IsDamaged(*context)) return GOST_DAMAGED_CONTEXT;
    if (!IsReady(*context)) return GOST_NOT_INITIALISED;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A zero or negative length never enters the loop and still returns GOST_OK.
    for (std::int64_t i = 0; i < length; ++i) {
        // A full block waits for the next byte, so the last block always reaches Final.
        if (context->fill == 32) {
            GostHashCompress(*context->table, context->hash, context->block);
            AddToSum(context->sum, context->block);
            context->length += 32;
            context->fill = 0;
        }
        context->block[context->fill++] = bytes[i];
    }
    return GOST_OK;
}

// The compressions run on a copy, so context->hash stays as it was, while sum, length and fill
// take in the last block. The context remains initialised, and Init refuses it until it is wiped.
std::uint32_t GostHashFinal(GostR3411Hash* context, std::uint8_t* out) {
    if (!context || !out) return GOST_NULL_ARGUMENT;
    if (IsDamaged(*context)) return GOST_DAMAGED_CONTEXT;
    if (!IsReady(*context)) return GOST_NOT_INITIALISED;
    const GostParameterTable& table = *context->table;
    std::uint8_t result[32];
    std::memcpy(result, context->hash, 32);
    std::uint8_t block[32] = {};
    // A short last block is padded with zeros, but the length counts its real bytes: 33 bytes
    // leave fill at 1 here, and length goes from 32 to 33.
    if (context->fill > 0) {
        std::memcpy(block, context->block, context->fill);
        GostHashCompress(table, result, block);
        AddToSum(context->sum, block);
        context->length += context->fill;
        context->fill = 0;
    } else if (context->length == 0) {
        // The empty message compresses one zero block first; stored digests depend on it.
        GostHashCompress(table, result, block);
    }
    std::uint8_t lengthBlock[32] = {};
    std::uint64_t bits = static_cast<std::uint64_t>(context->length) * 8;
    // The bit count goes in least significant byte first: 33 bytes are 264 bits, 0x108, stored as
    // 08 01.
    for (int i = 0; i < 8; ++i) lengthBlock[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    GostHashCompress(table, result, lengthBlock);
    GostHashCompress(table, result, context->sum);
    std::memcpy(out, result, 32);
    return GOST_OK;
}

std::uint32_t GostHashWipe(GostR3411Hash* context) {
    if (!context) return GOST_NULL_ARGUMENT;
    if (IsDamaged(*context)) return GOST_DAMAGED_CONTEXT;
    Clear(*context);
    // Without the tag the cleared context would look foreign instead of usable.
    context->tag = kGostTagUsable;
    return GOST_OK;
}

}  // namespace zep::service
