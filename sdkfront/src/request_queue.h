// The priority queue of scan requests: kept in ascending priority from head to tail, so the tail
// is the greatest priority and, among equal ones, the oldest. A spin lock guards the list, its
// count and its limit; nothing that can block runs while it is held.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

namespace zepe {

inline constexpr int QUEUE_REFUSED = 14;

class CRequestQueue {
public:
    using Request = std::unique_ptr<CScanObject>;

    void Lock();
    void Unlock();

    // With the lock held: 0, or QUEUE_REFUSED when the queue is full or memory runs out (the
    // request stays with the caller).
    int QueueInsert(Request& request);
    // With the lock held: the tail's request, or none.
    Request QueuePop();

    // These take the lock themselves.
    Request QueueRemoveById(int id);
    std::vector<Request> QueueClear();
    bool QueueIsEmpty();
    // The limit counts from the next insertion; 0 means the default.
    void SetLimit(DWORD limit);
    DWORD Limit() const { return limit_.load(); }

private:
    std::atomic<LONG> fListInUse_{0};
    std::list<Request> list_;
    DWORD count_ = 0;
    std::atomic<DWORD> limit_{100};
};

}  // namespace zepe
