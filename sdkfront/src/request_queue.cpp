#include "request_queue.h"

#include <new>

#include "zep/sync.h"
#include "zep/zepe/zepe.h"

namespace zepe {

void CRequestQueue::Lock() {
    while (fListInUse_.exchange(1) != 0) Sleep(0);
}

void CRequestQueue::Unlock() { fListInUse_.exchange(0); }

int CRequestQueue::QueueInsert(Request& request) {
    if (count_ >= limit_.load()) return QUEUE_REFUSED;
    // In front of the first node from the head whose priority is equal or greater: the newest of
    // equal priorities stands nearest the head.
    auto at = list_.begin();
    while (at != list_.end() && (*at)->priority < request->priority) ++at;
    try {
        list_.insert(at, std::move(request));
    } catch (const std::bad_alloc&) {
        return QUEUE_REFUSED;
    }
    ++count_;
    return 0;
}

CRequestQueue::Request CRequestQueue::QueuePop() {
    if (list_.empty()) return nullptr;
    Request request = std::move(list_.back());
    list_.pop_back();
    --count_;
    return request;
}

CRequestQueue::Request CRequestQueue::QueueRemoveById(int id) {
    Lock();
    Request removed;
    for (auto at = list_.begin(); at != list_.end(); ++at) {
        if ((*at)->id == id) {
            removed = std::move(*at);
            list_.erase(at);
            --count_;
            break;
        }
    }
    Unlock();
    return removed;
}

std::vector<CRequestQueue::Request> CRequestQueue::QueueClear() {
    std::vector<Request> dropped;
    Lock();
    std::list<Request> all;
    all.swap(list_);
    count_ = 0;
    Unlock();
    // Moved out of the lock so that the vector's allocation never runs under it.
    for (Request& request : all) {
        try {
            dropped.push_back(std::move(request));
        } catch (const std::bad_alloc&) {
        }
    }
    return dropped;
}

bool CRequestQueue::QueueIsEmpty() {
    Lock();
    const bool empty = list_.empty();
    Unlock();
    return empty;
}

void CRequestQueue::SetLimit(DWORD limit) { limit_.store(limit == 0 ? ZEPE_DEFAULT_QUEUE_LIMIT : limit); }

}  // namespace zepe
