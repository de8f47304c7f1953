// Kernel debug output: each text becomes one line (a missing line end is implied) in the
// device's debug ring while a listener follows it, and is copied to stderr when ZEP_DEBUG=1.
// Debug output never fails where the caller could see it, and keeps the caller's last error.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "debug_ring.h"
#include "zep/debug.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

using zep::debugring::CDebugRing;

bool CopyToStderr() {
    const char* debug = std::getenv("ZEP_DEBUG");
    return debug != nullptr && debug[0] == '1' && debug[1] == 0;
}

void WriteStderr(const char* text, std::size_t length) {
    static std::mutex* lock = new std::mutex;  // lives until exit, after every static
    std::string line(text, length);
    line.push_back('\n');
    std::lock_guard guard(*lock);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Who wants this line: the ring when a listener follows it, stderr when asked for.
struct Audience {
    CDebugRing* ring = nullptr;
    bool stderrCopy = false;
    bool Anyone() const { return ring != nullptr || stderrCopy; }
};

Audience Listeners() {
    Audience audience;
    CDebugRing* ring = CDebugRing::Current();
    if (ring != nullptr && ring->Listening()) audience.ring = ring;
    audience.stderrCopy = CopyToStderr();
    return audience;
}

void Emit(const Audience& audience, const char* text, std::size_t length) {
    if (length > 0 && text[length - 1] == '\n') --length;
    if (audience.ring != nullptr) audience.ring->Write(text, length);
    if (audience.stderrCopy) WriteStderr(text, length);
}

// Keeps the caller's last error and errno across the output.
class CErrorKeeper {
public:
    CErrorKeeper() : error_(GetLastError()), errno_(errno) {}
    ~CErrorKeeper() {
        errno = errno_;
        SetLastError(error_);
    }

private:
    DWORD error_;
    int errno_;
};

}  // namespace

extern "C" void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    CErrorKeeper keep;
    // A line that finds no memory is lost; its caller never sees it fail.
    try {
        const Audience audience = Listeners();
        if (!audience.Anyone()) return;
        const std::string line = zep::WideToUtf8(text);
        Emit(audience, line.data(), line.size());
    } catch (const std::bad_alloc&) {
    }
}

// The bytes go out as they are: the suite's 8-bit debug texts are ASCII, and the layer's own
// carry host text in UTF-8.
extern "C" void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    CErrorKeeper keep;
    try {
        const Audience audience = Listeners();
        if (!audience.Anyone()) return;
        Emit(audience, text, std::strlen(text));
    } catch (const std::bad_alloc&) {
    }
}

extern "C" BOOL IsDebuggerPresent() {
    CErrorKeeper keep;
    try {
        return Listeners().Anyone() ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

namespace zep {

namespace {
// A record that stays unpublished for this many polls while later ones exist was left by a
// writer that died between reserving and publishing it.
constexpr int kStuckPolls = 3;
}  // namespace

CDebugListener::CDebugListener() {
    CDebugRing* ring = CDebugRing::Current();
    if (ring == nullptr || !ring->Attach()) return;
    ring_ = ring;
    position_ = ring->WritePosition();
}

CDebugListener::~CDebugListener() {
    if (ring_ != nullptr) static_cast<CDebugRing*>(ring_)->Detach();
}

std::vector<std::string> CDebugListener::Take() {
    std::vector<std::string> lines;
    if (ring_ == nullptr) return lines;
    auto* ring = static_cast<CDebugRing*>(ring_);
    ring->Read(position_, lines, lost_);
    if (position_ == ring->WritePosition() || !lines.empty() || position_ != stuckAt_) {
        stuckAt_ = position_;
        stuckPolls_ = 0;
        return lines;
    }
    if (++stuckPolls_ >= kStuckPolls) {
        ring->SkipUnpublished(position_, lost_);
        ring->Read(position_, lines, lost_);
        stuckPolls_ = 0;
    }
    return lines;
}

}  // namespace zep
