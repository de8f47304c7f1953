// GOST 28147-89 rounds and the step function of GOST R 34.11-94.
#include <cstring>

#include "zep/service/gost_hash.h"

namespace zep::service {
namespace {

constexpr GostParameterTable MakeTestParameters() {
    GostParameterTable table{
        {
            {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},   // S-box 8
            {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},   // S-box 7
            {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},   // S-box 6
            {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},   // S-box 5
            {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},   // S-box 4
            {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},   // S-box 3
            {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},   // S-box 2
            {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},   // S-box 1
        },
        {},
    };
    GostExpandSBoxes(table);
    return table;
}

// A 256-bit value as eight 32-bit words, the least significant first.
using Words = std::uint32_t[8];

void LoadWords(Words out, const std::uint8_t bytes[32]) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
                 static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                 static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                 static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
}

void StoreWords(std::uint8_t bytes[32], const Words in) {
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(in[i] >> (8 * b));
}

std::uint32_t RoundFunction(const GostParameterTable& t, std::uint32_t x) {
    std::uint32_t s = t.lookup[0][x & 0xFF] | t.lookup[1][(x >> 8) & 0xFF] |
                      t.lookup[2][(x >> 16) & 0xFF] | t.lookup[3][x >> 24];
    return s << 11 | s >> 21;
}

// A(y4|y3|y2|y1) = (y1 ^ y2)|y4|y3|y2 over 64-bit parts.
void TransformA(Words y) {
    std::uint32_t low = y[0] ^ y[2], high = y[1] ^ y[3];
    for (int i = 0; i < 6; ++i) y[i] = y[i + 2];
    y[6] = low;
    y[7] = high;
}

// P: byte i + 4k of the result is byte 8i + k of the input (i 0..3, k 0..7).
void TransformP(Words out, const Words in) {
    std::uint8_t from[32], to[32];
    StoreWords(from, in);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k) to[i + 4 * k] = from[8 * i + k];
    LoadWords(out, to);
}

// psi over sixteen 16-bit parts: a shift by one part, the new top part being
// y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16.
void Psi(std::uint16_t y[16]) {
    std::uint16_t top = static_cast<std::uint16_t>(y[0] ^ y[1] ^ y[2] ^ y[3] ^ y[12] ^ y[15]);
    std::memmove(y, y + 1, 15 * sizeof y[0]);
    y[15] = top;
}

void ToParts(std::uint16_t parts[16], const Words w) {
    for (int i = 0; i < 8; ++i) {
        parts[2 * i] = static_cast<std::uint16_t>(w[i]);
        parts[2 * i + 1] = static_cast<std::uint16_t>(w[i] >> 16);
    }
}

void FromParts(Words w, const std::uint16_t parts[16]) {
    for (int i = 0; i < 8; ++i)
        w[i] = static_cast<std::uint32_t>(parts[2 * i]) |
               static_cast<std::uint32_t>(parts[2 * i + 1]) << 16;
}

// The constant C3 of the key generation (C2 and C4 are zero).
constexpr std::uint32_t kC3[8] = {0xff00ff00, 0xff00ff00, 0x00ff00ff, 0x00ff00ff,
                                  0x00ffff00, 0xff0000ff, 0x000000ff, 0xff00ffff};

}  // namespace

constinit const GostParameterTable kGostTestParameters = MakeTestParameters();

void Gost28147Encrypt(const GostParameterTable& table, const std::uint32_t key[8],
                      std::uint32_t& n1, std::uint32_t& n2) {
    std::uint32_t a = n1, b = n2;
    for (int round = 0; round < 32; round += 2) {
        int first = round < 24 ? round % 8 : 7 - round % 8;
        int second = round < 24 ? (round + 1) % 8 : 7 - (round + 1) % 8;
        b ^= RoundFunction(table, a + key[first]);
        a ^= RoundFunction(table, b + key[second]);
    }
    // The last round does not swap the halves.
    n1 = b;
    n2 = a;
}

void GostHashCompress(const GostParameterTable& table, std::uint8_t hash[32],
                      const std::uint8_t block[32]) {
    Words h, m, u, v, w, keys[4];
    LoadWords(h, hash);
    LoadWords(m, block);

    // Key generation.
    std::memcpy(u, h, sizeof u);
    std::memcpy(v, m, sizeof v);
    for (int j = 0; j < 4; ++j) {
        if (j > 0) {
            TransformA(u);
            if (j == 2)
                for (int i = 0; i < 8; ++i) u[i] ^= kC3[i];
            TransformA(v);
            TransformA(v);
        }
        for (int i = 0; i < 8; ++i) w[i] = u[i] ^ v[i];
        TransformP(keys[j], w);
    }

    // Encryption of the four 64-bit parts of the hash, each under its own key.
    Words s;
    for (int j = 0; j < 4; ++j) {
        std::uint32_t n1 = h[2 * j], n2 = h[2 * j + 1];
        Gost28147Encrypt(table, keys[j], n1, n2);
        s[2 * j] = n1;
        s[2 * j + 1] = n2;
    }

    // Mixing: psi^61(H ^ psi(M ^ psi^12(S))).
    std::uint16_t y[16], mp[16], hp[16];
    ToParts(y, s);
    for (int i = 0; i < 12; ++i) Psi(y);
    ToParts(mp, m);
    for (int i = 0; i < 16; ++i) y[i] ^= mp[i];
    Psi(y);
    ToParts(hp, h);
    for (int i = 0; i < 16; ++i) y[i] ^= hp[i];
    for (int i = 0; i < 61; ++i) Psi(y);

    Words result;
    FromParts(result, y);
    StoreWords(hash, result);
}

}  // namespace zep::service
