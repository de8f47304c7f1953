#include "zep/device_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zep/device.h"
#include "zep/winerror.h"
#include "zep/winreg.h"

namespace zep {
namespace {

// Long enough for any other process's transaction; a writer holds the lock for microseconds.
constexpr int kBusyTimeoutMs = 10000;

// The hidden folder belongs to the device's user alone, and so does the store inside it.
LONG PrepareStoreFile(const std::string& folder, const std::string& file) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_REGISTRY_IO_FAILED;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_REGISTRY_IO_FAILED;
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ERROR_REGISTRY_IO_FAILED;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    // SQLite gives its WAL and index files the mode of the database.
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    ::close(fd);
    return ERROR_SUCCESS;
}

// Switching a new store to WAL takes a lock that does not wait for other processes opening the
// store at the same moment, so the switch is tried again until the busy time runs out.
LONG UseWriteAheadLog(sqlite3* db) {
    for (int waited = 0;; ++waited) {
        sqlite3_stmt* mode = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &mode, nullptr);
        bool wal = false;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(mode);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
            wal = rc == SQLITE_ROW && text && std::strcmp(text, "wal") == 0;
        }
        sqlite3_finalize(mode);
        if (wal) return ERROR_SUCCESS;
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED && rc != SQLITE_ROW)
            return Win32FromSqliteResult(rc);
        if (waited >= kBusyTimeoutMs) return ERROR_BUSY;
        ::usleep(1000);
    }
}

}  // namespace

LONG Win32FromSqliteResult(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_TOOBIG:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG OpenDeviceDatabase(const std::string& name, sqlite3** db) {
    *db = nullptr;
    const std::string folder = DeviceRoot() + "/.zep";
    const std::string file = folder + "/" + name;
    if (LONG rc = PrepareStoreFile(folder, file); rc != ERROR_SUCCESS) return rc;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(file.c_str(), &opened, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(opened);
        return ERROR_REGISTRY_IO_FAILED;
    }
    sqlite3_busy_timeout(opened, kBusyTimeoutMs);
    sqlite3_extended_result_codes(opened, 1);
    // WAL: readers see the last commit and never block the writer; a writer killed mid-way
    // leaves its frames uncommitted. NORMAL sync keeps every commit across a killed process.
    if (LONG wal = UseWriteAheadLog(opened); wal != ERROR_SUCCESS) {
        sqlite3_close_v2(opened);
        return wal;
    }
    char* error = nullptr;
    int rc = sqlite3_exec(opened, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;", nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(opened);
        return Win32FromSqliteResult(rc);
    }
    *db = opened;
    return ERROR_SUCCESS;
}

}  // namespace zep
