// The registry's store: one SQLite database per device ("\.zep\registry.db", WAL mode), shared
// by every process of the device. Each change is one transaction, so a process killed in the
// middle of it leaves the old state; readers never wait for a writer.
//
// Keys are rows with a parent (the three hives are fixed rows); values belong to a key. Names
// are kept as given and found through their case-folded form. Keys are numbered without reuse,
// so an id that is gone stays gone (ERROR_KEY_DELETED for a handle open on it).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "registry_cache.h"
#include "zep/wintypes.h"

namespace zep::registry {

inline constexpr std::int64_t kClassesRootId = 1;
inline constexpr std::int64_t kCurrentUserId = 2;
inline constexpr std::int64_t kLocalMachineId = 3;

// One value as read from the store; data points into the store's row and stays valid only
// while the lease is held.
struct ValueView {
    DWORD type = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

class CRegistryStore {
public:
    // The store of the current device for this process, opened (or reopened after a fork or a
    // change of device) with its lock held for the caller's scope.
    class Lease;
    static Lease Acquire();

    // A number for each store file this process has used: keys opened in one are not keys of
    // another.
    std::uint64_t Generation() const { return generation_; }
    // ERROR_SUCCESS when the store is open, else why it could not be.
    LONG OpenResult() const { return openResult_; }

    // Reads: each runs in one snapshot of the store, or is answered by what this process read
    // before while nothing changed.
    LONG OpenPath(std::int64_t base, const std::vector<std::u16string>& path, std::int64_t* id);
    // Reads a value; the view stays valid while the lease is held.
    LONG QueryValue(std::int64_t key, std::u16string_view name, ValueView* view);
    LONG EnumKey(std::int64_t key, DWORD index, std::u16string* name);
    LONG EnumValue(std::int64_t key, DWORD index, std::u16string* name, ValueView* view);

    // Changes: each is one write transaction.
    LONG CreatePath(std::int64_t base, const std::vector<std::u16string>& path, bool isVolatile,
                    std::int64_t* id, bool* created);
    LONG SetValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data,
                  DWORD size);
    LONG DeleteValue(std::int64_t key, std::u16string_view name);
    LONG DeleteKey(std::int64_t base, const std::vector<std::u16string>& path);
    LONG DropVolatile();

private:
    enum Statement {
        kFindChild,
        kKeyById,
        kInsertKey,
        kQueryValue,
        kUpsertValue,
        kDeleteValue,
        kDeleteKey,
        kEnumKey,
        kEnumValue,
        kDropVolatile,
        kBeginRead,
        kBeginWrite,
        kCommit,
        kRollback,
        kStatementCount
    };
    class Use;
    class Transaction;

    CRegistryStore() = default;
    void EnsureOpen();
    void Close(bool abandon);
    LONG Open(const std::string& file);
    LONG CreateSchema();
    sqlite3_stmt* Prepared(Statement which);
    LONG FindChild(std::int64_t parent, const std::string& fold, std::int64_t* id, bool* isVolatile);
    LONG KeyExists(std::int64_t id, bool* isVolatile);
    // Ends the reads whose rows the views point into (at the end of each lease).
    void ReleaseRows();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[kStatementCount] = {};
    std::string file_;
    long forks_ = -1;  // the fork count when the connection was opened
    std::uint64_t generation_ = 0;
    std::map<std::string, std::uint64_t> generations_;
    LONG openResult_ = 0;
    std::mutex mutex_;
    CRegistryCache cache_;

    friend class Lease;
};

class CRegistryStore::Lease {
public:
    explicit Lease(CRegistryStore& store) : store_(store), lock_(store.mutex_) { store_.EnsureOpen(); }
    ~Lease() { store_.ReleaseRows(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CRegistryStore* operator->() const { return &store_; }
    CRegistryStore& operator*() const { return store_; }

private:
    CRegistryStore& store_;
    std::unique_lock<std::mutex> lock_;
};

// The case-folded form under which a name is found (UTF-8 of its upper-case units).
std::string FoldName(std::u16string_view name);
// The Win32 code for an SQLite result.
LONG Win32FromSqlite(int rc);

}  // namespace zep::registry
