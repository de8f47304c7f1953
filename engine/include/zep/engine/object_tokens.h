// Typed use of the per-process object tokens (zep/objbase.h) for the fields of CScanObject that
// held pointers on the device. The table itself lives in the platform library, so that every
// deliverable of a process sees the same tokens.
#pragma once

#include "zep/objbase.h"

namespace zep {

// Registers an object for the life of this holder and unregisters it at the end, so that a
// token can never outlive what it stands for.
class CObjectToken {
public:
    CObjectToken() = default;
    CObjectToken(TokenKind kind, void* object)
        : kind_(kind), token_(object ? RegisterObjectToken(kind, object) : 0) {}
    CObjectToken(const CObjectToken&) = delete;
    CObjectToken& operator=(const CObjectToken&) = delete;
    CObjectToken(CObjectToken&& other) noexcept : kind_(other.kind_), token_(other.token_) {
        other.token_ = 0;
    }
    CObjectToken& operator=(CObjectToken&& other) noexcept {
        if (this != &other) {
            Reset();
            kind_ = other.kind_;
            token_ = other.token_;
            other.token_ = 0;
        }
        return *this;
    }
    ~CObjectToken() { Reset(); }

    // 0 when nothing is registered (or the registration failed).
    DWORD Value() const { return token_; }
    void Reset() {
        if (token_ != 0) UnregisterObjectToken(kind_, token_);
        token_ = 0;
    }

private:
    TokenKind kind_ = TokenKind::Stream;
    DWORD token_ = 0;
};

inline IStream* StreamFromToken(DWORD token) {
    return static_cast<IStream*>(LookupObjectToken(TokenKind::Stream, token));
}
// The engine's type belongs to its owner: EngineFromToken<IScanEngine>(scan.engine).
template <class Engine>
Engine* EngineFromToken(DWORD token) {
    return static_cast<Engine*>(LookupObjectToken(TokenKind::Engine, token));
}
inline void* MemoryRegionFromToken(DWORD token) {
    return LookupObjectToken(TokenKind::MemoryRegion, token);
}

}  // namespace zep
