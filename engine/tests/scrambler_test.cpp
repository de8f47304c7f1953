/*
 * Checks the byte scrambler, in which each byte is transformed with a one-byte state that then
 * becomes the plain form of that byte. The tests go from the single step and its inverse to whole
 * buffers, where the state carries the chain from one call to the next. Both directions must
 * therefore start from the same state to undo each other.
 */
#include "zep/engine/scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(ScrambleStep, IsABijectionUndoneByItsInverseForEveryState) {
    for (int state = 0; state < 256; ++state) {
        bool seen[256] = {};
        for (int byte = 0; byte < 256; ++byte) {
            std::uint8_t s1 = static_cast<std::uint8_t>(state);
            const std::uint8_t plain = ScrambleStep(static_cast<std::uint8_t>(byte), s1);
            // 256 inputs without a repeated output must cover all 256 values, which is what makes
            // the step reversible under this state.
            ASSERT_FALSE(seen[plain]) << "state " << state << " byte " << byte;
            seen[plain] = true;
            EXPECT_EQ(s1, plain) << "the state holds the plain form";

            std::uint8_t s2 = static_cast<std::uint8_t>(state);
            EXPECT_EQ(ScrambleStepInverse(plain, s2), byte);
            EXPECT_EQ(s2, plain);
        }
    }
}

TEST(ScrambleBytes, PiecesOfAnySizeGiveTheSameBytesAndState) {
    const auto input = RandomBytes(1000, 7);
    for (int direction : {SCRAMBLE_TO_STORED, SCRAMBLE_TO_PLAIN}) {
        auto whole = input;
        std::uint8_t wholeState = 0x42;
        ScrambleBytes(whole.data(), static_cast<DWORD>(whole.size()), direction, wholeState);

        for (std::size_t piece : {1u, 3u, 100u, 512u, 999u}) {
            auto pieces = input;
            std::uint8_t state = 0x42;
            for (std::size_t at = 0; at < pieces.size(); at += piece) {
                // The last piece may be short: pieces of 999 leave 1 byte of the 1000, and pieces
                // of 512 leave 488.
                const std::size_t n = std::min(piece, pieces.size() - at);
                ScrambleBytes(pieces.data() + at, static_cast<DWORD>(n), direction, state);
            }
            EXPECT_EQ(pieces, whole) << "direction " << direction << " piece " << piece;
            EXPECT_EQ(state, wholeState);
        }
    }
}

TEST(ScrambleBytes, ToStoredAfterToPlainRestoresTheInputAndEndsOnTheLastPlainByte) {
    const auto input = RandomBytes(4096, 11);
    auto bytes = input;
    std::uint8_t state = 0;
    ScrambleBytes(bytes.data(), static_cast<DWORD>(bytes.size()), SCRAMBLE_TO_PLAIN, state);
    EXPECT_NE(bytes, input);
    EXPECT_EQ(state, bytes.back());
    const auto plain = bytes;

    // The way back has to start from the state the first pass began with, or the first byte would
    // already come out wrong.
    state = 0;
    ScrambleBytes(bytes.data(), static_cast<DWORD>(bytes.size()), SCRAMBLE_TO_STORED, state);
    EXPECT_EQ(bytes, input);
    EXPECT_EQ(state, plain.back());
}

TEST(ScrambleBytes, ChainsEachByteOnThoseBefore) {
    // The same plain byte twice is not stored twice alike, and a change early changes the rest.
    std::uint8_t a[4] = {'A', 'A', 'A', 'A'};
    std::uint8_t state = 0;
    ScrambleBytes(a, 4, SCRAMBLE_TO_STORED, state);
    EXPECT_NE(a[0], a[1]);

    std::uint8_t b[4] = {'A', 'A', 'A', 'A'};
    std::uint8_t c[4] = {'B', 'A', 'A', 'A'};
    std::uint8_t sb = 0, sc = 0;
    ScrambleBytes(b, 4, SCRAMBLE_TO_STORED, sb);
    ScrambleBytes(c, 4, SCRAMBLE_TO_STORED, sc);
    // Both second bytes are a plain 'A', but the state before them is 'A' in one buffer and 'B' in
    // the other.
    EXPECT_NE(b[1], c[1]);
}

// Files written by earlier builds must stay readable: the stored form is fixed.
TEST(ScrambleBytes, StoredFormIsStable) {
    std::uint8_t bytes[] = {0x00, 0x01, 0x0C, 'Z', 'E', 'P', 0xFF};
    std::uint8_t state = 0;
    ScrambleBytes(bytes, sizeof(bytes), SCRAMBLE_TO_STORED, state);
    const std::uint8_t expected[] = {0x03, 0x0B, 0xE4, 0x3D, 0x83, 0xC6, 0xAE};
    for (std::size_t i = 0; i < sizeof(bytes); ++i)
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    // The state ends on the last plain byte, 0xFF, and not on its stored form 0xAE, which is what
    // the buffer now holds.
    EXPECT_EQ(state, 0xFF);
}

TEST(ScrambleBytes, EmptyBufferLeavesTheState) {
    std::uint8_t state = 9;
    ScrambleBytes(nullptr, 0, SCRAMBLE_TO_PLAIN, state);
    EXPECT_EQ(state, 9);
}

}  // namespace
