// What this process has read from the registry, kept while no process of the device changes it.
//
// Every change of the store counts twice in a small shared file beside it ("registry.seq"):
// once before its commit and once after. The cache answers only while the two counts are equal
// and the same as when it was filled; a read fills it only when the counts did not move while it
// read. A writer killed between its two counts leaves them unequal, so the cache stays out of
// use (reads go to the store, still right) until the device's next boot evens them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zep/wintypes.h"

namespace zep::registry {

class CRegistryCache {
public:
    struct Value {
        bool found = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    struct Child {
        bool found = false;
        std::int64_t id = 0;
        bool isVolatile = false;
    };
    struct Key {
        bool exists = false;
        bool isVolatile = false;
    };

    CRegistryCache() = default;
    ~CRegistryCache();
    CRegistryCache(const CRegistryCache&) = delete;
    CRegistryCache& operator=(const CRegistryCache&) = delete;

    // Maps the counts' file (made 0600 when missing). Without it nothing is ever cached.
    void Attach(const std::string& file);
    void Detach();

    // At the start of a read: true when the cache may answer (it is emptied if the store
    // changed since it was filled).
    bool Usable();
    // After a read from the store: true when the store did not change since Usable.
    bool Unchanged() const;

    // From the start of a change until the next Usable: the cache neither answers nor fills.
    void Suspend() { usable_ = false; }
    // Around each commit of a change.
    void BeforeCommit();
    void AfterCommit();
    // At boot, when no change runs: evens counts that a killed writer left apart.
    void Repair();

    const Value* FindValue(std::int64_t key, const std::string& fold) const;
    void KeepValue(std::int64_t key, const std::string& fold, Value value);
    const Child* FindChild(std::int64_t parent, const std::string& fold) const;
    void KeepChild(std::int64_t parent, const std::string& fold, const Child& child);
    const Key* FindKey(std::int64_t id) const;
    void KeepKey(std::int64_t id, const Key& key);

private:
    struct Counts {
        std::atomic<std::uint64_t> before;
        std::atomic<std::uint64_t> after;
    };
    static_assert(sizeof(Counts) == 16);
    // The cache never grows past this many entries of each kind; it starts again empty.
    static constexpr std::size_t kMaxEntries = 4096;

    void Clear();

    Counts* counts_ = nullptr;
    bool usable_ = false;
    std::uint64_t tag_ = 0;  // the counts the entries were read under
    std::map<std::pair<std::int64_t, std::string>, Value> values_;
    std::map<std::pair<std::int64_t, std::string>, Child> children_;
    std::map<std::int64_t, Key> keys_;
};

}  // namespace zep::registry
