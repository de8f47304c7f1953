// Internal: the common part of events and mutexes: their state words, either in a named object's
// shared segment or, for an unnamed object, in this process.
#pragma once

#include <memory>

#include "named_segment.h"
#include "sync_waitable.h"

namespace zep {

class CSyncObject : public CWaitable {
public:
    explicit CSyncObject(std::shared_ptr<CNamedSegment> segment)
        : segment_(std::move(segment)), words_(&segment_->Header()->words),
          generation_(segment_->Generation()) {}
    CSyncObject() : local_(std::make_unique<SyncWords>()), words_(local_.get()),
                    generation_(ProcessGeneration()) {}

    ChangeWord* Change() override { return &words_->change; }
    ChangeWord* Generation() override { return generation_; }

protected:
    SyncWords& Words() { return *words_; }
    // Wakes the waiters of this object and of every wait on several objects.
    void Changed() {
        words_->change.Bump();
        generation_->Bump();
    }

private:
    std::shared_ptr<CNamedSegment> segment_;
    std::unique_ptr<SyncWords> local_;
    SyncWords* words_;
    ChangeWord* generation_;
};

// Shared by the Create and Open functions of events, mutexes and mappings: a null or empty name
// makes an unnamed object.
inline bool HasName(LPCWSTR name) { return name != nullptr && name[0] != 0; }
std::u16string_view NameView(LPCWSTR name);

}  // namespace zep
