// The 32-bit millisecond tick. CLOCK_MONOTONIC counts from the host's boot, so every process of
// the device reads the same tick; the offset lets tests (and their child processes, through
// ZEP_TICK_OFFSET) put the wrap within reach.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "zep/timeapi.h"

namespace {

std::atomic<DWORD> g_tickOffset{0};
std::once_flag g_offsetFromEnvironment;

void LoadOffsetFromEnvironment() {
    const char* text = std::getenv("ZEP_TICK_OFFSET");
    if (!text || !*text) return;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end && *end == 0) g_tickOffset.store(static_cast<DWORD>(value));  // taken modulo 2^32
}

}  // namespace

extern "C" DWORD GetTickCount() {
    std::call_once(g_offsetFromEnvironment, LoadOffsetFromEnvironment);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms + g_tickOffset.load());
}

namespace zep {

void SetTickOffsetForTest(DWORD offset) {
    std::call_once(g_offsetFromEnvironment, LoadOffsetFromEnvironment);
    g_tickOffset.store(offset);
}

}  // namespace zep
