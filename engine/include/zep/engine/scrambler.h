// The chained byte scrambler: one scheme for every scrambled file of the suite (the bases,
// settings.dat records, the anti-spam lists, quarantine files, the update-server list).
// The state is one byte owned by the caller; it starts at 0 for each file (each settings record)
// and runs on in file order across as many calls as the caller makes, so a stream may be
// processed in pieces of any size.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

// Directions of ScrambleBytes.
inline constexpr int SCRAMBLE_TO_STORED = 0;  // plain form to stored form (ScrambleStepInverse)
inline constexpr int SCRAMBLE_TO_PLAIN = 1;   // stored form to plain form (ScrambleStep)

// Stored form to plain form of one byte; the state becomes the plain byte.
std::uint8_t ScrambleStep(std::uint8_t stored, std::uint8_t& state);
// Plain form to stored form of one byte; the state becomes the plain byte.
std::uint8_t ScrambleStepInverse(std::uint8_t plain, std::uint8_t& state);

// Transforms length bytes in place: direction SCRAMBLE_TO_PLAIN applies ScrambleStep to each
// byte, any other direction ScrambleStepInverse. NULL buffer with length 0 is allowed.
void ScrambleBytes(void* buffer, DWORD length, int direction, std::uint8_t& state);
