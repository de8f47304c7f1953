// The value the killed-writer test's helper writes, shared by the helper and the test.
#pragma once

#include <cstring>
#include <vector>

#include "zep/wintypes.h"

namespace zep::testing {

inline constexpr DWORD kStressValueSize = 2048;

// Round n's "Gen": n in its first four bytes, then bytes that follow from n.
inline std::vector<BYTE> StressValue(DWORD round) {
    std::vector<BYTE> data(kStressValueSize);
    std::memcpy(data.data(), &round, sizeof(round));
    for (DWORD i = sizeof(round); i < kStressValueSize; ++i) data[i] = static_cast<BYTE>(round * 31 + i);
    return data;
}

}  // namespace zep::testing
