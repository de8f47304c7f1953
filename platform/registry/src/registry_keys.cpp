#include "registry_keys.h"

#include <mutex>
#include <unordered_map>

namespace zep::registry {
namespace {

// Opened keys count up from here in steps of 4, far below the hives' 0x80000000 and up.
constexpr std::uintptr_t kFirstHandle = 0x1000;

struct KeyTable {
    std::mutex mutex;
    std::uintptr_t next = kFirstHandle;
    std::unordered_map<std::uintptr_t, OpenKey> keys;
};

KeyTable& Table() {
    static KeyTable* table = new KeyTable;  // lives until exit, after every static
    return *table;
}

}  // namespace

HKEY InsertKey(const OpenKey& key) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    std::uintptr_t value = table.next;
    table.next += 4;
    if (table.next >= 0x80000000u && table.next < 0x80001000u) table.next = 0x80001000u;
    table.keys.emplace(value, key);
    return reinterpret_cast<HKEY>(value);
}

bool LookupKey(HKEY handle, OpenKey* key) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.keys.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.keys.end()) return false;
    *key = it->second;
    return true;
}

bool RemoveKey(HKEY handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.keys.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

}  // namespace zep::registry
