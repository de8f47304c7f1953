#include <mutex>
#include <unordered_map>

#include "zep/objbase.h"

namespace zep {
namespace {

struct CTokenEntry {
    TokenKind kind;
    void* object;
};

// One table per process, in the platform library, so that a token registered by one
// deliverable is found by another in the same process.
class CObjectTokenTable {
public:
    DWORD Register(TokenKind kind, void* object) {
        std::lock_guard lock(mutex_);
        // Tokens are not reused while registered; after a wrap the next free one is taken.
        for (std::size_t tries = 0; tries <= entries_.size(); ++tries) {
            ++next_;
            if (next_ == 0) next_ = 1;
            if (!entries_.count(next_)) {
                entries_.emplace(next_, CTokenEntry{kind, object});
                return next_;
            }
        }
        return 0;
    }

    void* Lookup(TokenKind kind, DWORD token) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(token);
        if (it == entries_.end() || it->second.kind != kind) return nullptr;
        return it->second.object;
    }

    bool Unregister(TokenKind kind, DWORD token) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(token);
        if (it == entries_.end() || it->second.kind != kind) return false;
        entries_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    DWORD next_ = 0;
    std::unordered_map<DWORD, CTokenEntry> entries_;
};

CObjectTokenTable& Tokens() {
    static CObjectTokenTable* table = new CObjectTokenTable;  // lives until exit, after every static
    return *table;
}

}  // namespace

DWORD RegisterObjectToken(TokenKind kind, void* object) {
    if (object == nullptr) return 0;
    try {
        return Tokens().Register(kind, object);
    } catch (...) {
        return 0;
    }
}

void* LookupObjectToken(TokenKind kind, DWORD token) {
    if (token == 0) return nullptr;
    return Tokens().Lookup(kind, token);
}

bool UnregisterObjectToken(TokenKind kind, DWORD token) {
    if (token == 0) return false;
    return Tokens().Unregister(kind, token);
}

}  // namespace zep
