// The registrations of timed and event-triggered starts: one text file of the device's hidden
// folder, "\.zep\runat", a line per registration ("T <unix seconds> <application>" or
// "E <event> <application>", UTF-8), rewritten whole under the lock file "\.zep\runat.lock" and
// replaced by rename, so a reader never sees half of it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "zep/device.h"
#include "zep/notify.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

// Keeps the device's list of programs to start at a time or on an event, and changes it for the
// two CeRunApp calls. Those calls check their arguments, build at most one entry and pass it to
// Change, which reads the list, drops what the new entry replaces, writes the rest back and
// signals the clock event. TakeDueTimedStarts does a similar read and rewrite to hand out the
// starts whose time has come. ReadLocked and WriteLocked take no lock themselves, so a caller
// creates a CStoreLock first and keeps it until the rewrite is done.
std::string StoreFile() { return zep::DeviceRoot() + "/.zep/runat"; }

// Holds the store's lock while it lives.
class CStoreLock {
public:
    // Waits until the present holder lets go. The lock sits on a file of its own because the store
    // is replaced by rename: a lock on the old store file would not keep out a process that opens
    // the new one.
    CStoreLock() {
        fd_ = ::open((StoreFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    // Closing the descriptor gives up the flock; the lock file itself stays for the next user.
    ~CStoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A missing store reads as an empty list. Lines that do not parse are skipped, so the next rewrite
// drops them from the file.
std::vector<zep::RunAtEntry> ReadLocked() {
    std::vector<zep::RunAtEntry> entries;
    std::ifstream in(StoreFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        long long value = 0;
        if (!(fields >> kind >> value) || (kind != "T" && kind != "E")) continue;
        std::string application;
        // Takes the rest of the line, so a path with blanks stays whole: "T 1700000000 \Program
        // Files\a.exe" gives "\Program Files\a.exe".
        std::getline(fields >> std::ws, application);
        if (application.empty()) continue;
        zep::RunAtEntry entry;
        entry.application = zep::Utf8ToWide(application);
        entry.timed = kind == "T";
        if (entry.timed) entry.unixSeconds = value;
        else entry.event = static_cast<LONG>(value);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Builds the new store beside the old one and renames it into place; on a failure before or in the
// rename the old store stays as it was.
bool WriteLocked(const std::vector<zep::RunAtEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += entry.timed ? "T " + std::to_string(entry.unixSeconds) : "E " + std::to_string(entry.event);
        text += " " + zep::WideToUtf8(entry.application) + "\n";
    }
    std::string temp = StoreFile() + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data must reach the disk before the rename, or a crash could leave the store's name on a
    // file without its content.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), StoreFile().c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ValidApplication(LPCWSTR application) {
    if (!application || !*application) return false;
    for (const char16_t* c = application; *c; ++c)
        if (*c == u'\n' || *c == u'\r') return false;  // one line per registration
    return true;
}

// Keeps the other registrations and adds the given one (when any): one change of the store.
BOOL Change(LPCWSTR application, bool timed, const zep::RunAtEntry* added) {
    // Held from the read to the rename, so two processes changing the store at once do not lose
    // each other's registrations.
    CStoreLock lock;
    if (!lock.Held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<zep::RunAtEntry> kept;
    for (auto& entry : ReadLocked()) {
        bool same = entry.timed == timed && zep::WideEqualNoCase(entry.application, application);
        // An application has one timed start, so a new time replaces the old one. Event starts are
        // told apart by event: with 3 and 5 registered, adding 5 again keeps 3 and a single 5,
        // while a null "added" drops both.
        if (same && (timed || !added || entry.event == added->event)) continue;
        kept.push_back(std::move(entry));
    }
    if (added) kept.push_back(*added);
    if (!WriteLocked(kept)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Signalled after the rename, so whoever wakes up finds the new list.
    zep::SignalClockChange();
    return TRUE;
}

}  // namespace

extern "C" BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* localTime) {
    if (!ValidApplication(application)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No time means that the application's timed start is taken back; its event starts stay.
    if (!localTime) return Change(application, true, nullptr);
    FILETIME local, utc;
    if (!SystemTimeToFileTime(localTime, &local) || !LocalFileTimeToFileTime(&local, &utc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zep::RunAtEntry entry;
    entry.application = application;
    // A FILETIME counts 100 ns steps since 1601, and 11644473600 seconds lie between 1601 and
    // 1970. The division drops fractions: 116444736015000000 becomes 11644473601, which is stored
    // as 1.
    entry.unixSeconds = static_cast<std::int64_t>(zep::FileTimeToU64(utc) / 10'000'000ull) - 11644473600ll;
    return Change(application, true, &entry);
}

extern "C" BOOL CeRunAppAtEvent(LPCWSTR application, LONG event) {
    if (!ValidApplication(application)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (event == NOTIFICATION_EVENT_NONE) return Change(application, false, nullptr);
    zep::RunAtEntry entry;
    entry.application = application;
    entry.timed = false;
    entry.event = event;
    return Change(application, false, &entry);
}

namespace zep {

std::vector<RunAtEntry> ReadRunAtEntries() {
    CStoreLock lock;
    return ReadLocked();
}

// Removes and returns the timed starts at or before nowUnix; event starts stay in the store.
// "next" may be null, and is left empty when no later timed start remains.
std::vector<RunAtEntry> TakeDueTimedStarts(std::int64_t nowUnix, std::optional<std::int64_t>* next) {
    CStoreLock lock;
    std::vector<RunAtEntry> due, kept;
    if (next) next->reset();
    for (auto& entry : ReadLocked()) {
        if (entry.timed && entry.unixSeconds <= nowUnix) {
            due.push_back(std::move(entry));
            continue;
        }
        // Keeps the earliest time still to come: at 100, with starts at 90, 150 and 120, the first
        // is due and "next" goes from 150 to 120.
        if (entry.timed && next && (!*next || entry.unixSeconds < **next)) *next = entry.unixSeconds;
        kept.push_back(std::move(entry));
    }
    // A start that cannot be taken off the store is not made, or it would be made again and again.
    if (!due.empty() && (!lock.Held() || !WriteLocked(kept))) return {};
    return due;
}

// The event is opened, not created, so without a listener nothing happens. The last error is put
// back because a failed open here is no failure of the caller's own call.
void SignalClockChange() {
    DWORD saved = GetLastError();
    if (HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, kClockChangedEvent)) {
        SetEvent(event);
        CloseHandle(event);
    }
    SetLastError(saved);
}

}  // namespace zep
