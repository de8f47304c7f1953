// Kernel debug output. Lines go to the device's debug ring ("\.zep\debug.ring") only while a
// listener follows it (`./zep device log`, or a CDebugListener of a test); with no listener a
// call costs a look at one shared word. ZEP_DEBUG=1 copies one program's lines to its stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/wintypes.h"

extern "C" {
ZEPPLAT_API void OutputDebugStringW(LPCWSTR text);
ZEPPLAT_API void OutputDebugStringA(LPCSTR text);
// Whether debug output goes anywhere now (a listener follows the device, or ZEP_DEBUG=1), so
// that a caller can spare the work of a trace nobody reads.
ZEPPLAT_API BOOL IsDebuggerPresent();
}

namespace zep {

// Follows the debug output of every process of the current device from the moment it is made
// until it is destroyed. At most eight listeners follow one device at a time.
class ZEPPLAT_API CDebugListener {
public:
    CDebugListener();
    ~CDebugListener();
    CDebugListener(const CDebugListener&) = delete;
    CDebugListener& operator=(const CDebugListener&) = delete;

    // False when the ring could not be mapped or every listener slot is taken.
    bool Attached() const { return ring_ != nullptr; }
    // The lines written since the last call, each without its line end. A line longer than
    // 4096 bytes is cut there.
    std::vector<std::string> Take();
    // Bytes written that this listener could not read (overwritten, or left half-written by a
    // writer that died).
    std::uint64_t Lost() const { return lost_; }

private:
    void* ring_ = nullptr;
    std::uint64_t position_ = 0;
    std::uint64_t lost_ = 0;
    std::uint64_t stuckAt_ = ~std::uint64_t{0};
    int stuckPolls_ = 0;
};

}  // namespace zep
