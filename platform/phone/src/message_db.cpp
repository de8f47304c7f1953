/*
 * Keeps the phone's data in SQLite tables behind a single object per process, reached through a
 * lease that holds the mutex and makes sure the connection fits the current device and process. A
 * failed open leaves the connection null and its reason in openResult_, which the data methods
 * then return before touching SQLite. Each of them prepares a statement, binds, steps and
 * translates the result code; those that need several statements to stand or fall together wrap
 * them in a transaction. Strings are stored as raw UTF-16 blobs. An arriving SMS is queued, read
 * as the next one, filed in the inbox and finally finished with an outcome.
 */
#include "message_db.h"

#include <unistd.h>

#include "zep/device.h"
#include "zep/device_database.h"
#include "zep/mapi.h"
#include "zep/winerror.h"

namespace zep::phone {
namespace {

// Must agree with the user_version set at the end of kSchema: if this alone were raised, the
// schema would be run again at every open.
constexpr int kSchemaVersion = 1;
// Contacts share pim_items with the other folders and are told apart by this number.
constexpr DWORD kContactsFolder = 10;

// IF NOT EXISTS lets a second process run this harmlessly after the first has made the tables. In
// incoming, done = 0 means still waiting, message = 0 means not yet filed, and a NULL name means
// the sender came without one. The version is set last, inside the caller's transaction, so it
// becomes visible together with the tables.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS messages("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  folder INTEGER NOT NULL,"
    "  sender BLOB NOT NULL,"
    "  subject BLOB NOT NULL,"
    "  time INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS messages_folder ON messages(folder, id);"
    "CREATE TABLE IF NOT EXISTS pim_items("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  folder INTEGER NOT NULL,"
    "  text BLOB NOT NULL,"
    "  number BLOB);"
    "CREATE INDEX IF NOT EXISTS pim_items_folder ON pim_items(folder, id);"
    "CREATE TABLE IF NOT EXISTS net_entries("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  kind INTEGER NOT NULL,"
    "  name BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS incoming("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  number BLOB NOT NULL,"
    "  name BLOB,"
    "  text BLOB NOT NULL,"
    "  done INTEGER NOT NULL DEFAULT 0,"
    "  message INTEGER NOT NULL DEFAULT 0,"
    "  outcome BLOB);"
    "CREATE TABLE IF NOT EXISTS sent("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  time INTEGER NOT NULL,"
    "  number BLOB NOT NULL,"
    "  text BLOB NOT NULL,"
    "  smsc BLOB NOT NULL,"
    "  report INTEGER NOT NULL,"
    "  class INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings("
    "  name TEXT PRIMARY KEY,"
    "  value BLOB NOT NULL);"
    "PRAGMA user_version = 1;";

// A row and the end of the rows both count as success here, so callers that must tell them apart
// look at the raw code first.
HRESULT FromSqlite(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return S_OK;
    return HRESULT_FROM_WIN32(static_cast<DWORD>(Win32FromSqliteResult(rc)));
}

// The length is in bytes, so three characters bind as 6. SQLITE_TRANSIENT makes SQLite copy them,
// so the view need not outlive this call.
void BindWide(sqlite3_stmt* statement, int index, std::u16string_view text) {
    sqlite3_bind_blob(statement, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                      SQLITE_TRANSIENT);
}

// The blob is fetched before its size, the order SQLite advises. Six bytes give three characters.
// SQLite returns a null pointer for NULL and for an empty blob alike, so both read as an empty
// string; a caller that cares about the difference must ask in SQL, as NextIncoming does.
std::u16string ColumnWide(sqlite3_stmt* statement, int column) {
    const auto* data = static_cast<const char16_t*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) / sizeof(char16_t);
    return data ? std::u16string(data, size) : std::u16string();
}

// Reads by position, so the SELECT lists in Get and List must keep the order id, folder, sender,
// subject, time. The subject column holds the message text.
StoredMessage ColumnMessage(sqlite3_stmt* statement) {
    StoredMessage message;
    message.id = static_cast<DWORD>(sqlite3_column_int64(statement, 0));
    message.folder = static_cast<SmsFolder>(sqlite3_column_int64(statement, 1));
    message.sender = ColumnWide(statement, 2);
    message.text = ColumnWide(statement, 3);
    message.time = sqlite3_column_int64(statement, 4);
    return message;
}

}  // namespace

// A statement prepared for one call and finalised at the end of its scope.
class CMessageDb::Statement {
public:
    // A constructor cannot return the code, so it is kept for Prepared, which callers check before
    // binding or stepping.
    Statement(sqlite3* db, const char* text) { rc_ = sqlite3_prepare_v2(db, text, -1, &statement_, nullptr); }
    // Finalising a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(statement_); }
    // A copy would finalise the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    HRESULT Prepared() const { return rc_ == SQLITE_OK ? S_OK : FromSqlite(rc_); }
    sqlite3_stmt* get() const { return statement_; }
    // Gives the raw SQLite code, since callers treat SQLITE_ROW and SQLITE_DONE differently.
    int Step() { return sqlite3_step(statement_); }

private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

// BEGIN IMMEDIATE takes the write lock at once, so two writers never deadlock on an upgrade;
// rolled back unless committed.
class CMessageDb::Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Only a transaction that really began may be rolled back by the destructor.
        active_ = rc_ == SQLITE_OK;
    }
    ~Transaction() {
        if (active_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    HRESULT Started() const { return FromSqlite(rc_); }
    HRESULT Commit() {
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        // A failed COMMIT can leave the transaction open, so active_ stays true and the destructor
        // rolls it back.
        if (rc != SQLITE_OK) return FromSqlite(rc);
        active_ = false;
        return S_OK;
    }

private:
    sqlite3* db_;
    int rc_ = SQLITE_OK;
    bool active_ = false;
};

// The lease locks the mutex in its constructor and then calls EnsureOpen. It cannot be copied and
// is built directly in the caller, so the lock is held without a gap until the caller's lease
// ends.
CMessageDb::Lease CMessageDb::Acquire() {
    static CMessageDb* db = new CMessageDb;  // lives until exit, after every static
    return Lease(*db);
}

// Runs under the lease's lock on every Acquire. The path is worked out anew each time so that a
// change of device is noticed. After a failed open db_ is null, so the next Acquire tries again.
void CMessageDb::EnsureOpen() {
    std::string file = DeviceRoot() + "/.zep/phone.db";
    long pid = static_cast<long>(::getpid());
    if (db_ && file == file_ && pid == pid_) return;
    // A connection must not cross a fork: the child leaves the parent's alone and opens its own.
    Close(pid != pid_);
    file_ = file;
    pid_ = pid;
    LONG rc = OpenDeviceDatabase("phone.db", &db_);
    // Failing to create the schema counts as failing to open.
    openResult_ = rc == ERROR_SUCCESS ? CreateSchema() : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    // Keeps the rule the data methods rely on: when db_ is null, openResult_ holds the failure to
    // return.
    if (FAILED(openResult_)) Close(false);
}

// With abandon set, the handle is dropped without telling SQLite, because after a fork it belongs
// to the parent. On the very first open pid_ is 0 and abandon is therefore true, which does no
// harm as db_ is still null.
void CMessageDb::Close(bool abandon) {
    if (!abandon && db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// The inner scope finalises the version query before the write transaction starts. A new database
// reads as 0 and gets the schema; one at 1 or higher is left as it is, without taking the write
// lock.
HRESULT CMessageDb::CreateSchema() {
    int current = 0;
    {
        Statement version(db_, "PRAGMA user_version");
        if (HRESULT hr = version.Prepared(); FAILED(hr)) return hr;
        if (version.Step() == SQLITE_ROW) current = sqlite3_column_int(version.get(), 0);
    }
    if (current >= kSchemaVersion) return S_OK;
    // Two processes may open a new store at once: the schema goes in under the write lock.
    Transaction write(db_);
    if (HRESULT hr = write.Started(); FAILED(hr)) return hr;
    // Stops at the first statement that fails; returning without Commit then rolls back the tables
    // already made.
    if (int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK) return FromSqlite(rc);
    return write.Commit();
}

// Opens no transaction of its own, so FileIncoming can call it inside one; called alone, the
// single statement commits by itself. A null id means the caller does not want the new number.
HRESULT CMessageDb::Insert(SmsFolder folder, std::u16string_view sender, std::u16string_view text,
                           std::int64_t time, DWORD* id) {
    if (!db_) return openResult_;
    Statement insert(db_, "INSERT INTO messages(folder, sender, subject, time) VALUES (?1, ?2, ?3, ?4)");
    if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(insert.get(), 1, static_cast<DWORD>(folder));
    BindWide(insert.get(), 2, sender);
    BindWide(insert.get(), 3, text);
    sqlite3_bind_int64(insert.get(), 4, time);
    if (int rc = insert.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    // The last row id belongs to the connection, and the lease keeps other threads off it, so this
    // is the row just inserted.
    if (id) *id = static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
    return S_OK;
}

HRESULT CMessageDb::Get(DWORD id, StoredMessage* message) {
    if (!db_) return openResult_;
    Statement get(db_, "SELECT id, folder, sender, subject, time FROM messages WHERE id = ?1");
    if (HRESULT hr = get.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(get.get(), 1, id);
    int rc = get.Step();
    // An id is unique, so no row at all means the message is gone; *message is left untouched.
    if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *message = ColumnMessage(get.get());
    return S_OK;
}

// The ids only grow, so ordering by them gives the order of insertion. If a step fails midway, the
// vector keeps the rows read until then and the error is returned.
HRESULT CMessageDb::List(SmsFolder folder, std::vector<StoredMessage>* messages) {
    if (!db_) return openResult_;
    Statement list(db_, "SELECT id, folder, sender, subject, time FROM messages WHERE folder = ?1 ORDER BY id");
    if (HRESULT hr = list.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(list.get(), 1, static_cast<DWORD>(folder));
    messages->clear();
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) messages->push_back(ColumnMessage(list.get()));
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// An id that is absent or in another folder is counted, not treated as an error. For ids 3, 5, 5
// with 3 in another folder and 5 in this one, 3 and the second 5 change no row, so *missing ends
// at 2 and the first 5 is still deleted. When a step fails, the rollback restores what was
// deleted, and *missing is then only a partial count.
HRESULT CMessageDb::Delete(SmsFolder folder, const std::vector<DWORD>& ids, ULONG* missing) {
    if (!db_) return openResult_;
    *missing = 0;
    Transaction write(db_);
    if (HRESULT hr = write.Started(); FAILED(hr)) return hr;
    // Declared after the transaction, so on an early return it is finalised before the rollback
    // runs.
    Statement remove(db_, "DELETE FROM messages WHERE id = ?1 AND folder = ?2");
    if (HRESULT hr = remove.Prepared(); FAILED(hr)) return hr;
    for (DWORD id : ids) {
        // A statement that has been stepped must be reset before it can be bound again; on the
        // first round this does nothing.
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, id);
        sqlite3_bind_int64(remove.get(), 2, static_cast<DWORD>(folder));
        if (int rc = remove.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
        if (sqlite3_changes(db_) == 0) ++*missing;
    }
    return write.Commit();
}

// One statement is its own transaction. A folder that is already empty also gives S_OK.
HRESULT CMessageDb::Empty(SmsFolder folder) {
    if (!db_) return openResult_;
    Statement remove(db_, "DELETE FROM messages WHERE folder = ?1");
    if (HRESULT hr = remove.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(remove.get(), 1, static_cast<DWORD>(folder));
    int rc = remove.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// The contacts are the Pocket Outlook contacts that carry a number.
HRESULT CMessageDb::AddContact(std::u16string_view name, std::u16string_view number) {
    // Renames whatever contacts have this number and inserts one only when there are none. The
    // write lock is held across both steps; without it two processes could each find nothing and
    // both insert.
    if (!db_) return openResult_;
    Transaction write(db_);
    if (HRESULT hr = write.Started(); FAILED(hr)) return hr;
    Statement rename(db_, "UPDATE pim_items SET text = ?2 WHERE folder = ?3 AND number = ?1");
    if (HRESULT hr = rename.Prepared(); FAILED(hr)) return hr;
    BindWide(rename.get(), 1, number);
    BindWide(rename.get(), 2, name);
    sqlite3_bind_int64(rename.get(), 3, kContactsFolder);
    if (int rc = rename.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    // SQLite counts the rows an UPDATE matched even if the value stays the same, so adding the
    // same contact twice does not make a second row.
    if (sqlite3_changes(db_) == 0) {
        Statement insert(db_, "INSERT INTO pim_items(folder, text, number) VALUES (?3, ?2, ?1)");
        if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
        BindWide(insert.get(), 1, number);
        BindWide(insert.get(), 2, name);
        sqlite3_bind_int64(insert.get(), 3, kContactsFolder);
        if (int rc = insert.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    }
    return write.Commit();
}

// Numbers are compared byte for byte, so "+1555" and "1555" are different contacts. If several
// match, the oldest wins. S_FALSE passes a FAILED test, so callers must check for it before using
// *name, which is then unchanged.
HRESULT CMessageDb::FindContact(std::u16string_view number, std::u16string* name) {
    if (!db_) return openResult_;
    Statement find(db_, "SELECT text FROM pim_items WHERE folder = ?2 AND number = ?1 ORDER BY id LIMIT 1");
    if (HRESULT hr = find.Prepared(); FAILED(hr)) return hr;
    BindWide(find.get(), 1, number);
    sqlite3_bind_int64(find.get(), 2, kContactsFolder);
    int rc = find.Step();
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *name = ColumnWide(find.get(), 0);
    return S_OK;
}

// The number stays NULL, so an item put in the contacts folder this way is listed there but never
// matched by FindContact.
HRESULT CMessageDb::AddPimItem(DWORD folder, std::u16string_view text) {
    if (!db_) return openResult_;
    Statement insert(db_, "INSERT INTO pim_items(folder, text) VALUES (?1, ?2)");
    if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(insert.get(), 1, folder);
    BindWide(insert.get(), 2, text);
    int rc = insert.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

HRESULT CMessageDb::ListPimItems(DWORD folder, std::vector<std::u16string>* texts) {
    if (!db_) return openResult_;
    Statement list(db_, "SELECT text FROM pim_items WHERE folder = ?1 ORDER BY id");
    if (HRESULT hr = list.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(list.get(), 1, folder);
    texts->clear();
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) texts->push_back(ColumnWide(list.get(), 0));
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Turns a position counted from 1 into the id of that row. With ids 4, 7 and 9, position 2 skips
// one row and deletes 7; 9 then moves up to position 2, so positions read earlier are stale after
// a removal.
HRESULT CMessageDb::RemovePimItemAt(DWORD folder, DWORD position) {
    if (!db_) return openResult_;
    // Checked first because position - 1 is unsigned and would wrap.
    if (position == 0) return E_INVALIDARG;
    Statement remove(db_, "DELETE FROM pim_items WHERE id = "
                          "(SELECT id FROM pim_items WHERE folder = ?1 ORDER BY id LIMIT 1 OFFSET ?2)");
    if (HRESULT hr = remove.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(remove.get(), 1, folder);
    sqlite3_bind_int64(remove.get(), 2, position - 1);
    if (int rc = remove.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    // Past the end the subquery yields NULL, which equals no id, so no row changes.
    return sqlite3_changes(db_) ? S_OK : E_INVALIDARG;
}

// Nothing makes names unique: adding the same entry twice lists it twice.
HRESULT CMessageDb::AddNetEntry(NetEntryKind kind, std::u16string_view name) {
    if (!db_) return openResult_;
    Statement insert(db_, "INSERT INTO net_entries(kind, name) VALUES (?1, ?2)");
    if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(insert.get(), 1, static_cast<DWORD>(kind));
    BindWide(insert.get(), 2, name);
    int rc = insert.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

HRESULT CMessageDb::ListNetEntries(std::vector<NetEntry>* entries) {
    if (!db_) return openResult_;
    Statement list(db_, "SELECT kind, name FROM net_entries ORDER BY id");
    if (HRESULT hr = list.Prepared(); FAILED(hr)) return hr;
    entries->clear();
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW)
        entries->push_back({static_cast<NetEntryKind>(sqlite3_column_int64(list.get(), 0)), ColumnWide(list.get(), 1)});
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Removes the entries of one kind together; having none of that kind is not an error.
HRESULT CMessageDb::DeleteNetEntries(NetEntryKind kind) {
    if (!db_) return openResult_;
    Statement remove(db_, "DELETE FROM net_entries WHERE kind = ?1");
    if (HRESULT hr = remove.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(remove.get(), 1, static_cast<DWORD>(kind));
    int rc = remove.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

HRESULT CMessageDb::QueueIncoming(std::u16string_view number, const std::u16string* name, std::u16string_view text,
                                  DWORD* ticket) {
    if (!db_) return openResult_;
    Statement insert(db_, "INSERT INTO incoming(number, name, text) VALUES (?1, ?2, ?3)");
    if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
    BindWide(insert.get(), 1, number);
    // Left unbound, the parameter is NULL, which keeps "no name" distinct from an empty name.
    if (name) BindWide(insert.get(), 2, *name);
    BindWide(insert.get(), 3, text);
    if (int rc = insert.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    *ticket = static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
    return S_OK;
}

// Only looks at the oldest waiting SMS: the same one comes back until FinishIncoming marks it
// done. A non-zero filed value tells the caller that an earlier attempt already put it in the
// inbox, so it need not be filed again.
HRESULT CMessageDb::NextIncoming(IncomingSms* sms) {
    if (!db_) return openResult_;
    Statement next(db_, "SELECT id, number, name, text, name IS NOT NULL, message FROM incoming WHERE done = 0 "
                        "ORDER BY id LIMIT 1");
    if (HRESULT hr = next.Prepared(); FAILED(hr)) return hr;
    int rc = next.Step();
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    sms->ticket = static_cast<DWORD>(sqlite3_column_int64(next.get(), 0));
    sms->number = ColumnWide(next.get(), 1);
    sms->name = ColumnWide(next.get(), 2);
    sms->text = ColumnWide(next.get(), 3);
    // The name reads as empty both when NULL and when blank, so the query reports separately
    // whether there is one.
    sms->named = sqlite3_column_int(next.get(), 4) != 0;
    sms->filed = static_cast<DWORD>(sqlite3_column_int64(next.get(), 5));
    return S_OK;
}

HRESULT CMessageDb::FileIncoming(DWORD ticket, std::u16string_view sender, std::u16string_view text,
                                 std::int64_t time, DWORD* message) {
    if (!db_) return openResult_;
    // The message and the queue's note of it in one change: filed once, however the inbox ends.
    Transaction write(db_);
    if (HRESULT hr = write.Started(); FAILED(hr)) return hr;
    // Joins the transaction begun above. *message is set here, before the commit, so it counts
    // only if the whole call succeeds; the pointer must not be null, as it is read again below.
    if (HRESULT hr = Insert(SmsFolder::Inbox, sender, text, time, message); FAILED(hr)) return hr;
    Statement filed(db_, "UPDATE incoming SET message = ?2 WHERE id = ?1");
    if (HRESULT hr = filed.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(filed.get(), 1, ticket);
    sqlite3_bind_int64(filed.get(), 2, *message);
    if (int rc = filed.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    return write.Commit();
}

// Takes the SMS off the queue but keeps its row so that IncomingOutcome can still answer. The
// message number is overwritten with the one given, so a caller that filed the SMS must pass that
// number again.
HRESULT CMessageDb::FinishIncoming(DWORD ticket, DWORD message, std::u16string_view outcome) {
    if (!db_) return openResult_;
    Statement done(db_, "UPDATE incoming SET done = 1, message = ?2, outcome = ?3 WHERE id = ?1");
    if (HRESULT hr = done.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(done.get(), 1, ticket);
    sqlite3_bind_int64(done.get(), 2, message);
    BindWide(done.get(), 3, outcome);
    int rc = done.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// An unknown ticket is MAPI_E_NOT_FOUND, a waiting one S_FALSE with *outcome untouched, and a
// finished one S_OK.
HRESULT CMessageDb::IncomingOutcome(DWORD ticket, std::u16string* outcome) {
    if (!db_) return openResult_;
    Statement get(db_, "SELECT done, outcome FROM incoming WHERE id = ?1");
    if (HRESULT hr = get.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(get.get(), 1, ticket);
    int rc = get.Step();
    if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    if (sqlite3_column_int(get.get(), 0) == 0) return S_FALSE;
    *outcome = ColumnWide(get.get(), 1);
    return S_OK;
}

HRESULT CMessageDb::AddSent(const SentSms& sms, DWORD* id) {
    if (!db_) return openResult_;
    Statement insert(db_, "INSERT INTO sent(time, number, text, smsc, report, class) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (HRESULT hr = insert.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_int64(insert.get(), 1, sms.time);
    BindWide(insert.get(), 2, sms.number);
    BindWide(insert.get(), 3, sms.text);
    BindWide(insert.get(), 4, sms.serviceCentre);
    sqlite3_bind_int(insert.get(), 5, sms.statusReport ? 1 : 0);
    sqlite3_bind_int64(insert.get(), 6, sms.messageClass);
    if (int rc = insert.Step(); rc != SQLITE_DONE) return FromSqlite(rc);
    if (id) *id = static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
    return S_OK;
}

// The column indexes below follow the SELECT list, which unlike AddSent's parameters starts with
// id; a column added to one must be added to the other.
HRESULT CMessageDb::ListSent(std::vector<SentSms>* sent) {
    if (!db_) return openResult_;
    Statement list(db_, "SELECT id, time, number, text, smsc, report, class FROM sent ORDER BY id");
    if (HRESULT hr = list.Prepared(); FAILED(hr)) return hr;
    sent->clear();
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
        SentSms sms;
        sms.id = static_cast<DWORD>(sqlite3_column_int64(list.get(), 0));
        sms.time = sqlite3_column_int64(list.get(), 1);
        sms.number = ColumnWide(list.get(), 2);
        sms.text = ColumnWide(list.get(), 3);
        sms.serviceCentre = ColumnWide(list.get(), 4);
        sms.statusReport = sqlite3_column_int(list.get(), 5) != 0;
        sms.messageClass = static_cast<DWORD>(sqlite3_column_int64(list.get(), 6));
        sent->push_back(std::move(sms));
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

HRESULT CMessageDb::SetSetting(const char* name, std::u16string_view value) {
    if (!db_) return openResult_;
    // The name is the primary key, so a second write replaces the value in one statement; excluded
    // is the row that could not be inserted.
    Statement upsert(db_, "INSERT INTO settings(name, value) VALUES (?1, ?2) "
                          "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    if (HRESULT hr = upsert.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_text(upsert.get(), 1, name, -1, SQLITE_TRANSIENT);
    BindWide(upsert.get(), 2, value);
    int rc = upsert.Step();
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// When the setting was never stored, *value is not touched, so the caller can fill in a default
// beforehand.
HRESULT CMessageDb::GetSetting(const char* name, std::u16string* value) {
    if (!db_) return openResult_;
    Statement get(db_, "SELECT value FROM settings WHERE name = ?1");
    if (HRESULT hr = get.Prepared(); FAILED(hr)) return hr;
    sqlite3_bind_text(get.get(), 1, name, -1, SQLITE_TRANSIENT);
    int rc = get.Step();
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *value = ColumnWide(get.get(), 0);
    return S_OK;
}

}  // namespace zep::phone
