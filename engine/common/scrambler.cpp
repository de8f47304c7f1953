#include "zep/engine/scrambler.h"

namespace {

// The scheme: stored = rotl3(plain ^ kMask) + state + kOffset, where state is the previous
// plain byte (0 before the first). Chaining on the plain byte makes every byte depend on all
// before it, yet a reader needs only the bytes it has already decoded.
constexpr std::uint8_t kMask = 0x5A;
constexpr std::uint8_t kOffset = 0x31;

constexpr std::uint8_t RotateLeft3(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 5));
}
constexpr std::uint8_t RotateRight3(std::uint8_t v) {
    return static_cast<std::uint8_t>((v >> 3) | (v << 5));
}

}  // namespace

std::uint8_t ScrambleStep(std::uint8_t stored, std::uint8_t& state) {
    const auto mixed = static_cast<std::uint8_t>(stored - state - kOffset);
    const auto plain = static_cast<std::uint8_t>(RotateRight3(mixed) ^ kMask);
    state = plain;
    return plain;
}

std::uint8_t ScrambleStepInverse(std::uint8_t plain, std::uint8_t& state) {
    const auto stored =
        static_cast<std::uint8_t>(RotateLeft3(static_cast<std::uint8_t>(plain ^ kMask)) + state + kOffset);
    state = plain;
    return stored;
}

void ScrambleBytes(void* buffer, DWORD length, int direction, std::uint8_t& state) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (direction == SCRAMBLE_TO_PLAIN) {
        for (DWORD i = 0; i < length; ++i) bytes[i] = ScrambleStep(bytes[i], state);
    } else {
        for (DWORD i = 0; i < length; ++i) bytes[i] = ScrambleStepInverse(bytes[i], state);
    }
}
