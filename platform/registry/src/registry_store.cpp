/*
 * Keeps the registry's tree of keys and values in two SQLite tables and reports each result as a
 * Win32 code. A caller takes a Lease, which locks the store and opens or reopens its connection,
 * then calls a method with a key id from which FindChild walks a path one level at a time. Lookups
 * ask the cache first and fall back to prepared statements kept as long as the connection; a read
 * calls Usable before its first lookup, since what it may keep is tied to the counts seen there.
 * Changes run in a Transaction that suspends the cache and rolls back unless Commit succeeds.
 */
#include "registry_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "zep/device.h"
#include "zep/device_database.h"
#include "zep/text.h"
#include "zep/winerror.h"
#include "zep/winreg.h"

namespace zep::registry {
namespace {

// Has to match the user_version that kSchema sets as its last step, or CreateSchema would run the
// script at every open.
constexpr int kSchemaVersion = 1;

// AUTOINCREMENT is what keeps a deleted id from being given out again, and with the hives at 1 to
// 3 other keys start at 4. The unique index on (parent, fold) allows one spelling of a name under
// each key. SQLite applies the cascades only on a connection that enforces foreign keys.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  volatile INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, fold);"
    "CREATE INDEX IF NOT EXISTS keys_volatile ON keys(volatile) WHERE volatile = 1;"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_name ON vals(key, fold);"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    "  (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
    "  (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    "  (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');"
    "PRAGMA user_version = 1;";

// Indexed by Statement, so the order here must follow the enum; the static_assert in Prepared
// compares only the counts. The upsert leaves name and rowid alone, so an overwritten value keeps
// its first spelling and its place in EnumValue, which goes by rowid, while subkeys are listed by
// folded name.
const char* const kStatementText[] = {
    "SELECT id, volatile FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT volatile FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, fold, volatile) VALUES (?1, ?2, ?3, ?4)",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    ("INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "DELETE FROM keys WHERE id = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "DELETE FROM keys WHERE volatile = 1",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text; callers pass temporaries that are gone before
    // the statement is stepped.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Takes the length from SQLite instead of looking for a terminator. An empty name can come back as
// a null pointer, hence the "" in its place.
std::u16string ColumnName(sqlite3_stmt* statement, int column) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
    int size = sqlite3_column_bytes(statement, column);
    return Utf8ToWide(std::string_view(text ? text : "", static_cast<std::size_t>(size)));
}

// Expects the data in the column right after the type: QueryValue passes 0, EnumValue passes 1
// because the name comes first. Nothing is copied, so the view holds only until the statement is
// stepped or reset. An empty value gives size 0 and may give null data.
ValueView ColumnValue(sqlite3_stmt* statement, int typeColumn) {
    ValueView view;
    view.type = static_cast<DWORD>(sqlite3_column_int64(statement, typeColumn));
    view.data = static_cast<const BYTE*>(sqlite3_column_blob(statement, typeColumn + 1));
    view.size = static_cast<DWORD>(sqlite3_column_bytes(statement, typeColumn + 1));
    return view;
}

}  // namespace

// Upper-cases one UTF-16 unit at a time, so "Software" and "SOFTWARE" give the same key for the
// indexes and the cache. Stored folds depend on this mapping: if it changed, rows already written
// under the old form would no longer be found.
std::string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& c : folded) c = WideToUpper(c);
    return WideToUtf8(folded);
}

LONG Win32FromSqlite(int rc) { return Win32FromSqliteResult(rc); }

// A prepared statement in use: reset and unbound again when the scope ends.
class CRegistryStore::Use {
public:
    // Each kind of statement exists once per connection, so two live Uses of the same kind would
    // reset and rebind each other.
    Use(CRegistryStore& store, Statement which) : statement_(store.Prepared(which)) {}
    ~Use() {
        if (statement_) {
            sqlite3_reset(statement_);
            // Also drops the pointer to the caller's bytes that SetValue binds without a copy.
            sqlite3_clear_bindings(statement_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    int Step() { return sqlite3_step(statement_); }

private:
    sqlite3_stmt* statement_;
};

// BEGIN (a snapshot for reads) or BEGIN IMMEDIATE (the write lock at once, so two writers never
// deadlock on an upgrade); rolled back unless committed.
class CRegistryStore::Transaction {
public:
    Transaction(CRegistryStore& store, bool write) : store_(store), write_(write) {
        // A change neither reads nor fills the cache: it sees its own uncommitted rows.
        if (write) store.cache_.Suspend();
        Use begin(store, write ? kBeginWrite : kBeginRead);
        // A BEGIN that could not be prepared counts as SQLITE_ERROR, so Started reports it and the
        // destructor has nothing to roll back.
        rc_ = begin ? begin.Step() : SQLITE_ERROR;
        active_ = rc_ == SQLITE_DONE;
    }
    // Methods declare their Uses after the Transaction, so those statements are reset before the
    // rollback runs. Each early return in a method relies on this to undo its partial work.
    ~Transaction() {
        if (!active_) return;
        Use rollback(store_, kRollback);
        if (rollback) rollback.Step();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LONG Started() const { return active_ ? ERROR_SUCCESS : Win32FromSqlite(rc_); }
    LONG Commit() {
        // The counts must enclose the commit: from 6 and 6 they go to 7 and 6, then to 7 and 7.
        // Another process that looks in between finds them unequal and leaves its cache alone; one
        // that looks later sees 7 instead of 6 and empties it.
        if (write_) store_.cache_.BeforeCommit();
        Use commit(store_, kCommit);
        int rc = commit ? commit.Step() : SQLITE_ERROR;
        // Runs after a failed commit too, otherwise the counts would stay apart and keep the
        // caches out of use.
        if (write_) store_.cache_.AfterCommit();
        // active_ stays true here, so the destructor still rolls the failed transaction back.
        if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
        active_ = false;
        return ERROR_SUCCESS;
    }

private:
    CRegistryStore& store_;
    bool write_;
    int rc_ = SQLITE_OK;
    bool active_ = false;
};

// Counts the forks of this process, so that a child sees at once that it is one (without a
// system call on every registry call).
std::atomic<long> g_forks{0};

// The fork handler is registered once, together with the store, and runs only in the child. Lease
// cannot be copied or moved; it is built directly in the caller's variable.
CRegistryStore::Lease CRegistryStore::Acquire() {
    static CRegistryStore* store = [] {
        ::pthread_atfork(nullptr, nullptr, [] { ++g_forks; });
        return new CRegistryStore;  // lives until exit, after every static
    }();
    return Lease(*store);
}

// Runs under the lease's lock at the start of each lease. The connection is kept only while it is
// open, belongs to the current device's file and was opened since the last fork.
void CRegistryStore::EnsureOpen() {
    std::string file = DeviceRoot() + "/.zep/registry.db";
    long forks = g_forks.load();
    if (db_ && file == file_ && forks == forks_) return;
    // A file keeps its number for the life of the process: device A gets 1, B gets 2, and going
    // back to A gives 1 again, so handles opened there match once more.
    if (file != file_) generation_ = generations_.try_emplace(file, generations_.size() + 1).first->second;
    // A connection must not cross a fork: the child leaves the parent's alone and opens its own.
    Close(forks != forks_);
    file_ = file;
    forks_ = forks;
    // After a failure db_ is null: methods return openResult_ and the next lease tries again. The
    // Close is needed because the database may have opened before its schema failed.
    openResult_ = Open(file);
    if (openResult_ != ERROR_SUCCESS) Close(false);
    else cache_.Attach(file.substr(0, file.rfind('/')) + "/registry.seq");
}

// With abandon the pointers are forgotten without a call into SQLite, because they belong to the
// parent's connection. Otherwise the statements are finalized before the connection closes;
// finalizing a null one does nothing.
void CRegistryStore::Close(bool abandon) {
    if (!abandon) {
        for (auto*& statement : statements_) sqlite3_finalize(statement);
        if (db_) sqlite3_close_v2(db_);
    }
    for (auto*& statement : statements_) statement = nullptr;
    db_ = nullptr;
    cache_.Detach();
}

LONG CRegistryStore::Open(const std::string& file) {
    // Passes only the last part of the path, "registry.db".
    if (LONG rc = OpenDeviceDatabase(file.substr(file.rfind('/') + 1), &db_); rc != ERROR_SUCCESS) return rc;
    return CreateSchema();
}

LONG CRegistryStore::CreateSchema() {
    sqlite3_stmt* version = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version, nullptr);
    int current = 0;
    // If no row comes back, current stays 0 and the script runs, which changes nothing in a store
    // that already has its tables.
    if (rc == SQLITE_OK && sqlite3_step(version) == SQLITE_ROW) current = sqlite3_column_int(version, 0);
    sqlite3_finalize(version);
    if (rc != SQLITE_OK) return Win32FromSqlite(rc);
    // A store with a higher version is used as it is.
    if (current >= kSchemaVersion) return ERROR_SUCCESS;
    // Two processes may open a new store at once: the schema goes in under the write lock.
    std::string script = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
    char* error = nullptr;
    // The version is read before the lock is taken, so the script may run after another process
    // has finished it; IF NOT EXISTS and OR IGNORE make that second run harmless. user_version
    // commits with the tables, so it never reads 1 without them.
    rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        // sqlite3_exec stops at the first error, which can leave the transaction open on this
        // connection.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return Win32FromSqlite(rc);
    }
    return ERROR_SUCCESS;
}

// A statement left on its row keeps its read of the database open and would hold an old snapshot
// beyond the lease. The array is used directly so that a statement not yet prepared is not
// prepared just to be reset.
void CRegistryStore::ReleaseRows() {
    if (statements_[kQueryValue]) sqlite3_reset(statements_[kQueryValue]);
    if (statements_[kEnumValue]) sqlite3_reset(statements_[kEnumValue]);
}

sqlite3_stmt* CRegistryStore::Prepared(Statement which) {
    static_assert(std::size(kStatementText) == kStatementCount);
    if (!db_) return nullptr;
    // Prepared at first use. A failure leaves the slot null, so the caller gets null and the next
    // call tries again.
    if (!statements_[which])
        sqlite3_prepare_v3(db_, kStatementText[which], -1, SQLITE_PREPARE_PERSISTENT,
                           &statements_[which], nullptr);
    return statements_[which];
}

// *id is written only on success and parent is passed by value, so callers can pass the same
// variable for both: after ERROR_FILE_NOT_FOUND it still names the deepest key reached.
LONG CRegistryStore::FindChild(std::int64_t parent, const std::string& fold, std::int64_t* id,
                               bool* isVolatile) {
    CRegistryCache::Child child;
    if (const auto* cached = cache_.FindChild(parent, fold)) {
        child = *cached;
    } else {
        Use find(*this, kFindChild);
        if (!find) return ERROR_REGISTRY_IO_FAILED;
        sqlite3_bind_int64(find.get(), 1, parent);
        BindText(find.get(), 2, fold);
        int rc = find.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Win32FromSqlite(rc);
        // A missing child is kept as well, so repeated lookups of an absent name need no query.
        // Failures returned above are not kept.
        child.found = rc == SQLITE_ROW;
        if (child.found) {
            child.id = sqlite3_column_int64(find.get(), 0);
            child.isVolatile = sqlite3_column_int(find.get(), 1) != 0;
        }
        cache_.KeepChild(parent, fold, child);
    }
    if (!child.found) return ERROR_FILE_NOT_FOUND;
    *id = child.id;
    if (isVolatile) *isVolatile = child.isVolatile;
    return ERROR_SUCCESS;
}

// Gives ERROR_KEY_DELETED where FindChild gives ERROR_FILE_NOT_FOUND, so a caller can tell a key
// that has gone from a name that was never there.
LONG CRegistryStore::KeyExists(std::int64_t id, bool* isVolatile) {
    if (!db_) return openResult_;
    CRegistryCache::Key key;
    if (const auto* cached = cache_.FindKey(id)) {
        key = *cached;
    } else {
        Use find(*this, kKeyById);
        if (!find) return ERROR_REGISTRY_IO_FAILED;
        sqlite3_bind_int64(find.get(), 1, id);
        int rc = find.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Win32FromSqlite(rc);
        key.exists = rc == SQLITE_ROW;
        if (key.exists) key.isVolatile = sqlite3_column_int(find.get(), 0) != 0;
        cache_.KeepKey(id, key);
    }
    if (!key.exists) return ERROR_KEY_DELETED;
    if (isVolatile) *isVolatile = key.isVolatile;
    return ERROR_SUCCESS;
}

LONG CRegistryStore::OpenPath(std::int64_t base, const std::vector<std::u16string>& path,
                              std::int64_t* id) {
    if (!db_) return openResult_;
    // A path this process walked before needs no snapshot of the store.
    if (cache_.Usable()) {
        std::int64_t current = base;
        // The base and each step must be cached as found. Any miss, or a child known to be absent,
        // leaves the walk to the store path below, which also works out the error code. An empty
        // path leads to the base itself.
        bool walked = cache_.FindKey(base) != nullptr;
        for (std::size_t i = 0; walked && i < path.size(); ++i) {
            const auto* child = cache_.FindChild(current, FoldName(path[i]));
            walked = child && child->found;
            if (walked) current = child->id;
        }
        if (walked && cache_.FindKey(base)->exists) {
            *id = current;
            return ERROR_SUCCESS;
        }
    }
    // One transaction for the whole walk, so the levels read from the store all come from the same
    // state.
    Transaction read(*this, false);
    if (LONG rc = read.Started(); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = KeyExists(base, nullptr); rc != ERROR_SUCCESS) return rc;
    std::int64_t current = base;
    for (const auto& name : path)
        if (LONG rc = FindChild(current, FoldName(name), &current, nullptr); rc != ERROR_SUCCESS)
            return rc;
    *id = current;
    return read.Commit();
}

LONG CRegistryStore::QueryValue(std::int64_t key, std::u16string_view name, ValueView* view) {
    if (!db_) return openResult_;
    std::string fold = FoldName(name);
    // Called for its effect: it empties a cache the store has outrun and notes the counts under
    // which the result below may be kept.
    cache_.Usable();
    if (const auto* cached = cache_.FindValue(key, fold)) {
        // An absent value was kept while its key existed; KeyExists decides which of the two
        // errors applies.
        if (!cached->found) {
            LONG exists = KeyExists(key, nullptr);
            return exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
        }
        view->type = cached->type;
        view->data = cached->data.data();
        view->size = static_cast<DWORD>(cached->data.size());
        return ERROR_SUCCESS;
    }
    // The statement stays on its row so that the view may point into it; the lease resets it.
    sqlite3_stmt* query = Prepared(kQueryValue);
    if (!query) return ERROR_REGISTRY_IO_FAILED;
    // Ends the row of an earlier query in this lease, and with it any view that pointed there.
    // SQLite also refuses new bindings on a statement that is still on a row.
    sqlite3_reset(query);
    sqlite3_bind_int64(query, 1, key);
    BindText(query, 2, fold);
    int rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) {
        *view = ColumnValue(query, 0);
        // The cache gets its own copy of the bytes; the view goes on pointing into the row.
        cache_.KeepValue(key, fold, {true, view->type, std::vector<BYTE>(view->data, view->data + view->size)});
        return ERROR_SUCCESS;
    }
    sqlite3_reset(query);
    if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
    LONG exists = KeyExists(key, nullptr);
    // Absence is kept only under a key that exists; for a deleted key the caller gets
    // ERROR_KEY_DELETED.
    if (exists == ERROR_SUCCESS) cache_.KeepValue(key, fold, {false, 0, {}});
    return exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
}

LONG CRegistryStore::EnumKey(std::int64_t key, DWORD index, std::u16string* name) {
    if (!db_) return openResult_;
    cache_.Usable();
    Transaction read(*this, false);
    if (LONG rc = read.Started(); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = KeyExists(key, nullptr); rc != ERROR_SUCCESS) return rc;
    // The name is copied out, so this statement can end with the scope, unlike the one in
    // EnumValue.
    Use list(*this, kEnumKey);
    if (!list) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(list.get(), 1, key);
    // index is a zero-based offset into the current list: deleting subkey 0 moves the old subkey 1
    // to 0.
    sqlite3_bind_int64(list.get(), 2, index);
    int rc = list.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return Win32FromSqlite(rc);
    *name = ColumnName(list.get(), 0);
    return read.Commit();
}

LONG CRegistryStore::EnumValue(std::int64_t key, DWORD index, std::u16string* name, ValueView* view) {
    if (!db_) return openResult_;
    cache_.Usable();
    if (LONG rc = KeyExists(key, nullptr); rc != ERROR_SUCCESS) return rc;
    // As in QueryValue, the row stays until the lease ends so that the view may point into it.
    sqlite3_stmt* list = Prepared(kEnumValue);
    if (!list) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_reset(list);
    sqlite3_bind_int64(list, 1, key);
    sqlite3_bind_int64(list, 2, index);
    int rc = sqlite3_step(list);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(list);
        // The key may have gone between the two reads.
        LONG exists = KeyExists(key, nullptr);
        return exists == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : exists;
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(list);
        return Win32FromSqlite(rc);
    }
    *name = ColumnName(list, 0);
    *view = ColumnValue(list, 1);
    return ERROR_SUCCESS;
}

// Walks down from base and inserts the levels that are missing, all in one transaction, so an
// error at any level leaves none of them behind. A key that already exists keeps its own
// volatility whatever was asked for, and an empty path returns base with *created false.
LONG CRegistryStore::CreatePath(std::int64_t base, const std::vector<std::u16string>& path,
                                bool isVolatile, std::int64_t* id, bool* created) {
    if (!db_) return openResult_;
    Transaction write(*this, true);
    if (LONG rc = write.Started(); rc != ERROR_SUCCESS) return rc;
    bool parentVolatile = false;
    if (LONG rc = KeyExists(base, &parentVolatile); rc != ERROR_SUCCESS) return rc;
    std::int64_t current = base;
    *created = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& name = path[i];
        std::string fold = FoldName(name);
        bool childVolatile = false;
        LONG rc = FindChild(current, fold, &current, &childVolatile);
        if (rc == ERROR_SUCCESS) {
            parentVolatile = childVolatile;
            continue;
        }
        // Only a missing child is a reason to insert; current still names its parent.
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
        // The options are the named key's. A key made on the way to it lasts, unless it hangs
        // below a volatile key: a fresh device has no "Software" yet, and a volatile key deep
        // inside it must not take the whole tree along at the next boot.
        bool makeVolatile = i + 1 == path.size() ? isVolatile : parentVolatile;
        // A volatile key goes away at boot with everything below it.
        if (parentVolatile && !makeVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
        // Scoped to one level, so the statement is reset before the next level binds to it.
        Use insert(*this, kInsertKey);
        if (!insert) return ERROR_REGISTRY_IO_FAILED;
        sqlite3_bind_int64(insert.get(), 1, current);
        BindText(insert.get(), 2, WideToUtf8(name));
        BindText(insert.get(), 3, fold);
        sqlite3_bind_int(insert.get(), 4, makeVolatile ? 1 : 0);
        int step = insert.Step();
        if (step != SQLITE_DONE) return Win32FromSqlite(step);
        // The row id is the connection's latest insert; the lease's lock keeps other threads from
        // inserting in between.
        current = sqlite3_last_insert_rowid(db_);
        parentVolatile = makeVolatile;
        *created = true;
    }
    if (LONG rc = write.Commit(); rc != ERROR_SUCCESS) return rc;
    *id = current;
    return ERROR_SUCCESS;
}

LONG CRegistryStore::SetValue(std::int64_t key, std::u16string_view name, DWORD type,
                              const BYTE* data, DWORD size) {
    if (!db_) return openResult_;
    Transaction write(*this, true);
    if (LONG rc = write.Started(); rc != ERROR_SUCCESS) return rc;
    // Checked under the write lock, so the key cannot go before the upsert, and a deleted key
    // gives ERROR_KEY_DELETED instead of a constraint failure.
    if (LONG rc = KeyExists(key, nullptr); rc != ERROR_SUCCESS) return rc;
    Use upsert(*this, kUpsertValue);
    if (!upsert) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(upsert.get(), 1, key);
    BindText(upsert.get(), 2, WideToUtf8(name));
    BindText(upsert.get(), 3, FoldName(name));
    // Bound as 64 bits because a DWORD from 0x80000000 up would turn negative as an int.
    sqlite3_bind_int64(upsert.get(), 4, type);
    // A zero-length blob must still be a blob, never NULL.
    static const BYTE kEmpty = 0;
    // SQLITE_STATIC saves a copy: data only has to last until the step below, and a null pointer
    // here would bind NULL, which the column rejects.
    sqlite3_bind_blob(upsert.get(), 5, size ? data : &kEmpty, static_cast<int>(size), SQLITE_STATIC);
    int rc = upsert.Step();
    if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
    return write.Commit();
}

LONG CRegistryStore::DeleteValue(std::int64_t key, std::u16string_view name) {
    if (!db_) return openResult_;
    Transaction write(*this, true);
    if (LONG rc = write.Started(); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = KeyExists(key, nullptr); rc != ERROR_SUCCESS) return rc;
    Use remove(*this, kDeleteValue);
    if (!remove) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(remove.get(), 1, key);
    BindText(remove.get(), 2, FoldName(name));
    int rc = remove.Step();
    if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
    // Returning without a commit leaves the counts alone, so a delete that found nothing does not
    // empty other processes' caches.
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    return write.Commit();
}

// An empty path deletes base itself.
LONG CRegistryStore::DeleteKey(std::int64_t base, const std::vector<std::u16string>& path) {
    if (!db_) return openResult_;
    Transaction write(*this, true);
    if (LONG rc = write.Started(); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = KeyExists(base, nullptr); rc != ERROR_SUCCESS) return rc;
    std::int64_t current = base;
    for (const auto& name : path)
        if (LONG rc = FindChild(current, FoldName(name), &current, nullptr); rc != ERROR_SUCCESS)
            return rc;
    // Ids 1 to 3 are the hives, reached with an empty path on a hive's own handle.
    if (current <= kLocalMachineId) return ERROR_ACCESS_DENIED;
    // Subkeys and values go with the key (the tables cascade).
    Use remove(*this, kDeleteKey);
    if (!remove) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(remove.get(), 1, current);
    int rc = remove.Step();
    if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
    return write.Commit();
}

// Removes each key marked volatile, and the cascade takes what lies below it.
LONG CRegistryStore::DropVolatile() {
    if (!db_) return openResult_;
    Transaction write(*this, true);
    if (LONG rc = write.Started(); rc != ERROR_SUCCESS) return rc;
    Use drop(*this, kDropVolatile);
    if (!drop) return ERROR_REGISTRY_IO_FAILED;
    int rc = drop.Step();
    if (rc != SQLITE_DONE) return Win32FromSqlite(rc);
    // This commit moves both counts by one, so a gap left by a killed writer, say 8 and 7, becomes
    // 9 and 8; only Repair closes it.
    LONG committed = write.Commit();
    // Boot runs before the device's programs: no other change can be half-way now.
    cache_.Repair();
    return committed;
}

}  // namespace zep::registry
