/*
 * Keeps registry values, child links and key records in process memory, and uses two counts in a
 * file mapped by every process to notice changes to the store. A writer raises one count before
 * its commit and the other after it, so unequal counts mean a change under way or cut short.
 * Usable has to run before lookups, since it compares the counts and drops outdated entries.
 * Without the mapping, lookups miss and nothing is kept.
 */
#include "registry_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zep::registry {

CRegistryCache::~CRegistryCache() { Detach(); }

void CRegistryCache::Attach(const std::string& file) {
    Detach();
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // A new file is all zeros once it has its size: both counts 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_size < static_cast<off_t>(sizeof(Counts)) && ::ftruncate(fd, sizeof(Counts)) != 0)) {
        ::close(fd);
        // Any failure leaves counts_ null, which only turns the cache off.
        return;
    }
    void* mapped = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return;
    counts_ = static_cast<Counts*>(mapped);
}

void CRegistryCache::Detach() {
    if (counts_) ::munmap(counts_, sizeof(Counts));
    counts_ = nullptr;
    usable_ = false;
    Clear();
}

bool CRegistryCache::Usable() {
    usable_ = false;
    if (!counts_) return false;
    std::uint64_t before = counts_->before.load();
    if (before != counts_->after.load()) return false;
    // With tag 4 and both counts 5, the entries are dropped and the tag becomes 5.
    if (before != tag_) {
        Clear();
        tag_ = before;
    }
    usable_ = true;
    return true;
}

// Asked before keeping an entry: if a commit began since Usable, what was read may be old.
bool CRegistryCache::Unchanged() const {
    if (!usable_) return false;
    std::uint64_t before = counts_->before.load();
    return before == tag_ && counts_->after.load() == before;
}

void CRegistryCache::BeforeCommit() {
    usable_ = false;
    if (counts_) ++counts_->before;
}

void CRegistryCache::AfterCommit() {
    if (counts_) ++counts_->after;
}

void CRegistryCache::Repair() {
    // A writer that died between the counts leaves 6 and 5; making both 6 ends the standstill, and
    // entries tagged 5 are dropped.
    if (counts_) counts_->after.store(counts_->before.load());
}

void CRegistryCache::Clear() {
    values_.clear();
    children_.clear();
    keys_.clear();
}

const CRegistryCache::Value* CRegistryCache::FindValue(std::int64_t key, const std::string& fold) const {
    if (!usable_) return nullptr;
    auto it = values_.find({key, fold});
    return it == values_.end() ? nullptr : &it->second;
}

void CRegistryCache::KeepValue(std::int64_t key, const std::string& fold, Value value) {
    if (!Unchanged()) return;
    // A full map is emptied whole, so pointers from FindValue do not survive a KeepValue.
    if (values_.size() >= kMaxEntries) values_.clear();
    values_.insert_or_assign({key, fold}, std::move(value));
}

const CRegistryCache::Child* CRegistryCache::FindChild(std::int64_t parent, const std::string& fold) const {
    if (!usable_) return nullptr;
    auto it = children_.find({parent, fold});
    return it == children_.end() ? nullptr : &it->second;
}

void CRegistryCache::KeepChild(std::int64_t parent, const std::string& fold, const Child& child) {
    if (!Unchanged()) return;
    if (children_.size() >= kMaxEntries) children_.clear();
    children_.insert_or_assign({parent, fold}, child);
}

const CRegistryCache::Key* CRegistryCache::FindKey(std::int64_t id) const {
    if (!usable_) return nullptr;
    auto it = keys_.find(id);
    return it == keys_.end() ? nullptr : &it->second;
}

void CRegistryCache::KeepKey(std::int64_t id, const Key& key) {
    if (!Unchanged()) return;
    if (keys_.size() >= kMaxEntries) keys_.clear();
    keys_.insert_or_assign(id, key);
}

}  // namespace zep::registry
