// The hash function of GOST R 34.11-94 over the block cipher of GOST 28147-89, with the S-boxes
// of the standard's test parameter set. The owner's code is stored and compared only as such a
// digest.
//
// Byte order: blocks, the running hash and the checksum are 256-bit numbers stored least
// significant byte first; the message is cut into 32-byte blocks in its own order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zep::service {

// Result codes of the Gost* calls.
inline constexpr std::uint32_t GOST_OK = 0;
inline constexpr std::uint32_t GOST_ALREADY_INITIALISED = 1;
inline constexpr std::uint32_t GOST_NOT_INITIALISED = 2;
inline constexpr std::uint32_t GOST_DAMAGED_CONTEXT = 14;
inline constexpr std::uint32_t GOST_NULL_ARGUMENT = 15;

// Tags of a context: kGostTagUsable for a context that Init or Wipe made; any other value from
// kGostTagFirst to kGostTagLast marks a damaged one; everything else a fresh one.
inline constexpr std::uint32_t kGostTagUsable = 0x9ABCDEF4u;
inline constexpr std::uint32_t kGostTagFirst = 0x9ABCDEF0u;
inline constexpr std::uint32_t kGostTagLast = 0x9ABCDEFFu;

// Eight rows of sixteen 4-bit values, the eighth S-box first and the first S-box last, and the
// four lookup tables made from them: entry b of table i holds the two S-boxes that act on byte
// i of a 32-bit word applied to b, placed in that byte.
struct GostParameterTable {
    std::uint8_t rows[8][16];
    std::uint32_t lookup[4][256];
};

// Fills the lookup tables from the rows.
constexpr void GostExpandSBoxes(GostParameterTable& table) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* low = table.rows[7 - 2 * i];   // S-box 2i + 1
        const std::uint8_t* high = table.rows[6 - 2 * i];  // S-box 2i + 2
        for (int b = 0; b < 256; ++b) {
            std::uint32_t value = static_cast<std::uint32_t>(low[b & 15] | (high[b >> 4] << 4));
            table.lookup[i][b] = value << (8 * i);
        }
    }
}

// The S-boxes of the test parameter set, expanded once at compile time: digests on several
// threads only ever read them.
extern const GostParameterTable kGostTestParameters;

struct GostR3411Hash {
    std::uint32_t tag;
    std::uint8_t block[32];  // bytes of the current block not yet compressed
    std::uint8_t hash[32];   // running hash value
    std::uint8_t sum[32];    // checksum: sum of every block modulo 2^256
    std::uint32_t length;    // message bytes already compressed
    std::uint32_t fill;      // bytes in block
    std::uint32_t initialised;
    std::uint32_t mode;      // kept, not otherwise used
    const GostParameterTable* table;
};

// 0; 15 for a NULL context or table or a mode of 0; 14 damaged; 1 already initialised. A fresh
// context is wiped first. startVector (32 bytes) may be NULL for zero.
std::uint32_t GostHashInit(GostR3411Hash* context, const GostParameterTable* table,
                           std::uint32_t mode, const std::uint8_t* startVector);
// 0; 15 for a NULL context or data; 14 damaged; 2 not initialised. A length below 1 does nothing.
std::uint32_t GostHashUpdate(GostR3411Hash* context, const void* data, std::int64_t length);
// 0 with the 32-byte digest in out; 15 for NULL arguments; 14 damaged; 2 not initialised.
std::uint32_t GostHashFinal(GostR3411Hash* context, std::uint8_t* out);
// 0: clears the context and makes it usable again; 15 for NULL; 14 damaged.
std::uint32_t GostHashWipe(GostR3411Hash* context);
// Every failure leaves the context as it was.

// The standard's step function: hash = f(hash, block).
void GostHashCompress(const GostParameterTable& table, std::uint8_t hash[32],
                      const std::uint8_t block[32]);
// One 64-bit block (n1 the low half, n2 the high half) through 32 rounds under key[8].
void Gost28147Encrypt(const GostParameterTable& table, const std::uint32_t key[8],
                      std::uint32_t& n1, std::uint32_t& n2);

// The system's digest of data: a fresh context with the test parameters and a zero start
// vector, one update, final, wipe; the first outLength bytes (at most 32) go to out.
// false only for a NULL out with outLength > 0, or outLength > 32.
bool GostDigest(const void* data, std::size_t length, std::uint8_t* out, std::size_t outLength);

// The digest of the owner's code: its characters as UTF-16 little-endian code units without a
// terminator, first 16 bytes.
inline constexpr std::size_t kCodeDigestSize = 16;
void GostCodeDigest(const char16_t* code, std::size_t characters,
                    std::uint8_t out[kCodeDigestSize]);

}  // namespace zep::service
