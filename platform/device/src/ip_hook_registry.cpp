// The IP stack's hooks: kept sorted by priority. A change publishes a new list, so a packet in
// the hooks never waits for a change and a hook may change the list.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "zep/iphook.h"

namespace zep {
namespace {

struct CHookEntry {
    IpPacketHook hook;
    DWORD priority;
};
using HookList = std::vector<CHookEntry>;

class CIpHookRegistry {
public:
    bool Change(IpPacketHook hook, DWORD priority, bool add) {
        if (hook == nullptr) return false;
        std::lock_guard lock(writer_);
        auto next = std::make_shared<HookList>(*Current());
        if (add) {
            // After every hook of the same or a lower value, so ties keep their order.
            auto at = std::upper_bound(next->begin(), next->end(), priority,
                                       [](DWORD p, const CHookEntry& e) { return p < e.priority; });
            next->insert(at, CHookEntry{hook, priority});
        } else {
            auto it = std::find_if(next->begin(), next->end(),
                                   [&](const CHookEntry& e) { return e.hook == hook; });
            if (it == next->end()) return false;
            next->erase(it);
        }
        std::lock_guard publish(reader_);
        hooks_ = std::move(next);
        return true;
    }

    std::shared_ptr<const HookList> Current() const {
        std::lock_guard lock(reader_);
        return hooks_;
    }

private:
    std::mutex writer_;
    mutable std::mutex reader_;
    std::shared_ptr<const HookList> hooks_ = std::make_shared<const HookList>();
};

CIpHookRegistry& Registry() {
    static CIpHookRegistry registry;
    return registry;
}

}  // namespace

bool ChangeIpHook(IpPacketHook hook, DWORD priority, bool add) {
    try {
        return Registry().Change(hook, priority, add);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::size_t IpHookCount() { return Registry().Current()->size(); }

DWORD FilterIpPacket(IpPacketBuffer* chain, const IpAdapterInfo& adapter, DWORD direction) {
    auto hooks = Registry().Current();
    for (const CHookEntry& entry : *hooks) {
        // Each hook gets its own copy of the direction, so one cannot change it for the next.
        DWORD seen = direction;
        if (entry.hook(chain, &adapter, &seen) == IP_VERDICT_DROP) return IP_VERDICT_DROP;
    }
    return IP_VERDICT_FORWARD;
}

DWORD FilterIpPacketBytes(BYTE* bytes, DWORD length, bool linkHeader, DWORD direction) {
    IpPacketBuffer buffer{nullptr, bytes, length};
    IpAdapterInfo adapter{linkHeader ? 1u : 0u};
    return FilterIpPacket(&buffer, adapter, direction);
}

}  // namespace zep
