/*
 * Keeps a copy of each noted request and strikes it off when Take meets the same bytes. One mutex
 * covers the list, so the two may run on different threads.
 */
#include "own_requests.h"

#include <cstring>
#include <new>

namespace zepe {

bool COwnRequests::Note(const CScanObject& request) {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        pending_.push_back(request);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool COwnRequests::Take(const CScanObject& request) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto at = pending_.begin(); at != pending_.end(); ++at) {
        if (std::memcmp(&*at, &request, sizeof request) != 0) continue;
        // Removes one copy per call, so equal records noted twice can be taken twice.
        pending_.erase(at);
        return true;
    }
    return false;
}

void COwnRequests::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.clear();
}

COwnRequests& OwnRequests() {
    static COwnRequests requests;
    return requests;
}

}  // namespace zepe
