// The notification tray: one file "\.zep\tray" per device (0600), a TrayFileHeader and one
// TrayRecord per icon, replaced whole by a rename under the lock "\.zep\tray.lock", so a process
// killed mid-write never leaves half a tray. Icons of windows that are gone are dropped when the
// tray is next changed or listed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "device_windows.h"
#include "file_lock.h"
#include "tray_state.h"
#include "window_table.h"
#include "zep/device.h"
#include "zep/sync.h"
#include "zep/tray.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

constexpr std::uint32_t kTrayMagic = 0x5941525Au;  // "ZRAY"
constexpr std::size_t kTipChars = 64;

// nextId is the id the next added icon will get. It is stored with the icons, so all processes of
// the device draw from one sequence.
struct TrayFileHeader {
    std::uint32_t magic;
    std::uint32_t nextId;
    std::uint32_t count;
    std::uint32_t reserved;
};
// Both structs go to the file as raw bytes and are read back by other processes, so a changed size
// would make existing trays unreadable.
static_assert(sizeof(TrayFileHeader) == 16);

struct TrayRecord {
    std::uint32_t id;
    std::uint32_t processId;
    std::uint64_t hwnd;
    std::uint32_t iconId;
    std::uint32_t callbackMessage;
    std::uint32_t flags;
    std::uint32_t hasIcon;
    char16_t tip[kTipChars];
};
// 32 bytes of numbers and 64 * 2 = 128 bytes of tip, with no padding between them.
static_assert(sizeof(TrayRecord) == 160);

// As constructed this is the empty tray, with ids starting at 1; Read falls back to it.
struct CTray {
    TrayFileHeader header {kTrayMagic, 1, 0, 0};
    std::vector<TrayRecord> records;
};

// The icons this process added: (window, uID, callback message).
std::mutex g_ownMutex;
// Filled by RememberOwn after a successful write and read by IsOwnTrayCallback, both under
// g_ownMutex.
auto* g_own = new std::set<std::tuple<HWND, UINT, UINT>>;  // lives until exit

std::string HiddenFolder() {
    std::string folder = DeviceRoot() + "/.zep";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

// One object has to span the whole read, change and write; with a lock for each step, two
// processes could overwrite each other's icons. Callers check Held before they use Read or Write.
class CTrayLock {
public:
    // HiddenFolder creates the folder before the lock file inside it is needed, which matters on a
    // device's first use.
    CTrayLock() : root_(DeviceRoot()), lock_(HiddenFolder() + "/tray.lock") {}
    bool Held() const { return lock_.Held(); }

    // A missing file, a short one, a foreign magic number or a count above 4096 all give the empty
    // tray. The result is filled after the records have been read in full, so a header never comes
    // without its icons.
    CTray Read() const {
        CTray tray;
        int fd = ::open(Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return tray;
        TrayFileHeader header {};
        // The limit on count is tested before the vector is sized, so a damaged header cannot ask
        // for more than 4096 * 160 = 655360 bytes.
        if (::read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header) && header.magic == kTrayMagic &&
            header.count <= 4096) {
            std::vector<TrayRecord> records(header.count);
            std::size_t bytes = records.size() * sizeof(TrayRecord);
            if (bytes == 0 || ::read(fd, records.data(), bytes) == static_cast<ssize_t>(bytes)) {
                tray.header = header;
                tray.records = std::move(records);
                // Ends each tip within its array, whatever the file held.
                for (auto& r : tray.records) r.tip[kTipChars - 1] = 0;
            }
        }
        ::close(fd);
        return tray;
    }

    // Takes the count from the records, so callers need not keep it up to date. On failure the
    // previous tray file stays in place.
    bool Write(CTray& tray) const {
        tray.header.count = static_cast<std::uint32_t>(tray.records.size());
        // One fixed name is enough because the writer holds the lock; O_TRUNC clears what an
        // interrupted write may have left there.
        std::string temp = Path() + ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        bool ok = ::write(fd, &tray.header, sizeof tray.header) == static_cast<ssize_t>(sizeof tray.header);
        std::size_t bytes = tray.records.size() * sizeof(TrayRecord);
        if (ok && bytes) ok = ::write(fd, tray.records.data(), bytes) == static_cast<ssize_t>(bytes);
        ::close(fd);
        return ok && ::rename(temp.c_str(), Path().c_str()) == 0;
    }

private:
    std::string Path() const { return root_ + "/.zep/tray"; }
    std::string root_;
    CFileLock lock_;
};

bool WindowExists(const TrayRecord& record) { return IsWindow(reinterpret_cast<HWND>(record.hwnd)) != FALSE; }

TrayIcon ToIcon(const TrayRecord& r) {
    TrayIcon icon;
    icon.id = r.id;
    icon.hwnd = reinterpret_cast<HWND>(r.hwnd);
    icon.iconId = r.iconId;
    icon.callbackMessage = r.callbackMessage;
    icon.processId = r.processId;
    icon.hasIcon = r.hasIcon != 0;
    std::size_t n = 0;
    while (n < kTipChars && r.tip[n]) ++n;
    icon.tip.assign(r.tip, n);
    return icon;
}

// Copies the fields that uFlags names and leaves the others, so one function serves both a new
// record and a change.
void Apply(TrayRecord& record, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) record.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) record.hasIcon = data.hIcon ? 1 : 0;
    if (data.uFlags & NIF_TIP) {
        std::size_t n = 0;
        while (n < kTipChars - 1 && data.szTip[n]) ++n;
        // Clears the whole array first, so that a shorter tip leaves nothing of a longer one; at
        // most 63 characters are copied, and the last stays null.
        std::memset(record.tip, 0, sizeof record.tip);
        std::memcpy(record.tip, data.szTip, n * sizeof(char16_t));
    }
    // Flags add up: a later change of the tip alone keeps NIF_MESSAGE, which RememberOwn looks
    // for.
    record.flags |= data.uFlags;
}

// Drops what was known of the icon and takes it anew from the records. A changed callback message
// thus replaces the old one, and a deleted icon, having no record, is simply forgotten.
void RememberOwn(const std::vector<TrayRecord>& records, HWND hwnd, UINT iconId) {
    std::lock_guard lock(g_ownMutex);
    std::erase_if(*g_own, [&](const auto& t) { return std::get<0>(t) == hwnd && std::get<1>(t) == iconId; });
    for (auto& r : records)
        if (reinterpret_cast<HWND>(r.hwnd) == hwnd && r.iconId == iconId && (r.flags & NIF_MESSAGE))
            g_own->insert({hwnd, iconId, r.callbackMessage});
}

}  // namespace

bool IsOwnTrayCallback(HWND hwnd, UINT iconId, UINT message) {
    std::lock_guard lock(g_ownMutex);
    return g_own->count({hwnd, iconId, message}) != 0;
}

}  // namespace zep::ui

using namespace zep::ui;

extern "C" BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
    if (!data || message > NIM_DELETE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only a window of this process can put an icon in the tray.
    if (!CWindowTable::Instance().Get(data->hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Taken before the read and kept through the write, so the search and the change work on the
    // tray that is replaced.
    CTrayLock lock;
    if (!lock.Held()) return FALSE;
    CTray tray = lock.Read();
    // Has to come before the search, since erasing would invalidate the iterator it returns. The
    // dropped icons leave the file if the call gets as far as Write.
    std::erase_if(tray.records, [](const TrayRecord& r) { return !WindowExists(r); });
    auto it = std::find_if(tray.records.begin(), tray.records.end(), [&](const TrayRecord& r) {
        return reinterpret_cast<HWND>(r.hwnd) == data->hWnd && r.iconId == data->uID;
    });
    switch (message) {
    case NIM_ADD: {
        if (it != tray.records.end()) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        TrayRecord record {};
        // Deleting an icon does not give its id back, so an id noted earlier does not come to mean
        // a later icon.
        record.id = tray.header.nextId++;
        record.processId = GetCurrentProcessId();
        record.hwnd = reinterpret_cast<std::uint64_t>(data->hWnd);
        record.iconId = data->uID;
        Apply(record, *data);
        tray.records.push_back(record);
        break;
    }
    case NIM_MODIFY:
        if (it == tray.records.end()) {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        Apply(*it, *data);
        break;
    case NIM_DELETE:
        if (it == tray.records.end()) {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        tray.records.erase(it);
        break;
    }
    // The process's own set follows after the file is written, so a failed write leaves both as
    // they were.
    if (!lock.Write(tray)) return FALSE;
    RememberOwn(tray.records, data->hWnd, data->uID);
    return TRUE;
}

namespace zep {

std::vector<TrayIcon> ListTrayIcons() {
    std::vector<TrayIcon> icons;
    CTrayLock lock;
    if (!lock.Held()) return icons;
    // The loop's range reference keeps the temporary tray alive until the loop ends. Icons of lost
    // windows are left out of the result; the file is not rewritten.
    for (auto& record : lock.Read().records)
        if (WindowExists(record)) icons.push_back(ToIcon(record));
    return icons;
}

// Works on the copied list, after ListTrayIcons has returned. An icon without a callback message
// has nobody to tell and ends in ERROR_NOT_FOUND, like an unknown id.
bool TapTrayIcon(DWORD id) {
    for (auto& icon : ListTrayIcons()) {
        if (icon.id != id) continue;
        if (!(icon.callbackMessage)) break;
        // A window of this process gets the message posted directly; for another process the same
        // window, message, icon id and WM_LBUTTONDOWN travel as a wire message.
        if (IsOwnHandle(icon.hwnd))
            return PostMessageW(icon.hwnd, icon.callbackMessage, icon.iconId, WM_LBUTTONDOWN) != FALSE;
        WireMessage wire {kWireMagic, static_cast<std::uint32_t>(WireKind::TrayTap),
                          reinterpret_cast<std::uint64_t>(icon.hwnd), icon.callbackMessage, 0, icon.iconId,
                          static_cast<std::uint64_t>(WM_LBUTTONDOWN), 0, 0};
        return SendToProcess(icon.processId, wire);
    }
    SetLastError(ERROR_NOT_FOUND);
    return false;
}

}  // namespace zep
