// The device's keys, hot keys and taps: routed across processes to the window that takes them.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device_windows.h"
#include "display_hooks.h"
#include "file_lock.h"
#include "window_table.h"
#include "zep/device.h"
#include "zep/input.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// "\.zep\hotkeys": the device's hot keys, replaced whole under "\.zep\hotkeys.lock".
struct HotKeyRecord {
    // The handle is widened to a fixed 64 bits because records go to the file as raw bytes and are
    // read back by other processes.
    std::uint64_t hwnd;
    std::int32_t id;
    std::uint32_t modifiers;
    std::uint32_t vk;
    std::uint32_t processId;
};
// Eight bytes and four times four leave no padding. The file is a bare array of these records
// without a header or version, so a changed size makes existing files unreadable.
static_assert(sizeof(HotKeyRecord) == 24);

// An existing folder is the normal case, so the result of mkdir is not looked at; a folder that
// could not be made shows up when the lock or the files in it are opened.
std::string Hidden() {
    std::string folder = DeviceRoot() + "/.zep";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

// A missing file reads as an empty list. Reading stops at the first short record, so a cut-off
// tail is dropped. Dead windows are filtered from the result only; they leave the file with the
// next WriteHotKeys.
std::vector<HotKeyRecord> ReadHotKeys(const std::string& folder) {
    std::vector<HotKeyRecord> records;
    int fd = ::open((folder + "/hotkeys").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return records;
    HotKeyRecord record;
    while (::read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record)) records.push_back(record);
    ::close(fd);
    // Hot keys of windows that are gone (their process died) no longer count.
    std::erase_if(records, [](const HotKeyRecord& r) { return !IsWindow(reinterpret_cast<HWND>(r.hwnd)); });
    return records;
}

// Writes a temporary file and renames it over the old one, so that a reader finds either the old
// list or the new one. The temporary name is fixed, which is why the callers take the lock before
// the read and keep it through this write.
bool WriteHotKeys(const std::string& folder, const std::vector<HotKeyRecord>& records) {
    std::string temp = folder + "/hotkeys.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t bytes = records.size() * sizeof(HotKeyRecord);
    // An empty list skips the write and still replaces the file, leaving one of zero bytes that
    // reads back as no hot keys.
    bool ok = bytes == 0 || ::write(fd, records.data(), bytes) == static_cast<ssize_t>(bytes);
    ::close(fd);
    return ok && ::rename(temp.c_str(), (folder + "/hotkeys").c_str()) == 0;
}

// Registering the same name yields the same message number in every process, so sender and
// receiver agree without a shared constant.
UINT InputMessage(const char16_t* name) {
    return RegisterWindowMessageW(name);
}
UINT KeyMessage() { return InputMessage(u"ZepDeviceKey"); }
constexpr WPARAM kStylusDown = 0, kStylusMove = 1, kStylusUp = 2;
UINT TapMessage() { return InputMessage(u"ZepDeviceTap"); }

// The visible top-level windows of the device, front first.
std::vector<WindowRecord> FrontToBack() {
    std::vector<WindowRecord> windows = DeviceWindowRecords();
    std::erase_if(windows, [](const WindowRecord& r) { return !(r.style & WS_VISIBLE); });
    // Topmost windows come first whatever their zOrder, then the higher zOrder: a topmost window
    // at 2 sorts before an ordinary one at 9.
    std::sort(windows.begin(), windows.end(), [](const WindowRecord& a, const WindowRecord& b) {
        bool aTop = (a.exStyle & WS_EX_TOPMOST) != 0, bTop = (b.exStyle & WS_EX_TOPMOST) != 0;
        if (aTop != bTop) return aTop;
        return a.zOrder > b.zOrder;
    });
    return windows;
}

// The deepest visible child of hwnd under a point of hwnd's client area; the point becomes the
// child's.
HWND ChildAt(HWND hwnd, POINT* point) {
    auto& table = CWindowTable::Instance();
    for (;;) {
        std::vector<HWND> children;
        {
            std::lock_guard lock(table.Mutex());
            CWindowObject* window = table.Find(hwnd);
            if (!window) return hwnd;
            // The list is copied so that the mutex is free during the SendMessageW below, whose
            // window procedure may need the table itself.
            children = window->children;
        }
        HWND found = nullptr;
        // Later children lie above earlier ones; one that answers HTTRANSPARENT (a group box)
        // lets the tap through to those below.
        for (auto it = children.rbegin(); it != children.rend() && !found; ++it) {
            RECT rect;
            {
                std::lock_guard lock(table.Mutex());
                // A child may have gone since the list was copied, so it is looked up again and
                // skipped when missing.
                CWindowObject* child = table.Find(*it);
                if (!child || !(child->style & WS_VISIBLE)) continue;
                rect = child->rect;
            }
            if (point->x < rect.left || point->x >= rect.right || point->y < rect.top || point->y >= rect.bottom) continue;
            if (SendMessageW(*it, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(point->x), static_cast<WORD>(point->y))) ==
                HTTRANSPARENT)
                continue;
            // Child rectangles are in the parent's client coordinates: with a child at (20, 10),
            // the point (50, 40) becomes (30, 30), and the next round searches that child's own
            // children.
            point->x -= rect.left;
            point->y -= rect.top;
            found = *it;
        }
        if (!found) return hwnd;
        hwnd = found;
    }
}

}  // namespace

// True means the message was one of the two device messages and is done with, even when a tap was
// dropped; false leaves it to the caller.
bool DefaultInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != KeyMessage() && message != TapMessage()) return false;
    if (message == KeyMessage()) {
        // The thread's focused window takes the key, else the window it was sent to.
        HWND focus = GetFocus();
        HWND target = focus ? focus : hwnd;
        PostMessageW(target, WM_KEYDOWN, wParam, 1);
        // Bits 30 and 31 say that the key was down and is being released; the low 1 is the repeat
        // count.
        PostMessageW(target, WM_KEYUP, wParam, static_cast<LPARAM>(0xC0000001u));
        return true;
    }
    // The stylus: down finds the window under it, which keeps the moves and the up.
    thread_local HWND capture = nullptr;
    thread_local POINT captureOrigin{0, 0};
    // The halves are read as signed, because a drag may leave the window to the left or top:
    // 0xFFFB is -5, not 65531.
    POINT point{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
    if (wParam == kStylusDown) {
        // A window disabled under a modal dialog takes no taps.
        if (!IsWindowEnabled(hwnd)) {
            capture = nullptr;
            return true;
        }
        SetForegroundWindow(hwnd);
        POINT local = point;
        capture = ChildAt(hwnd, &local);
        // The offset from hwnd to the captured child is kept for the whole stroke. Point (50, 40)
        // with local (30, 30) gives (20, 10), so a later move to (60, 45) reaches the child as
        // (40, 35).
        captureOrigin = {point.x - local.x, point.y - local.y};
    }
    // Moves and ups without an accepted down end here, among them the rest of a stroke that began
    // on a disabled window.
    if (!capture) return true;
    LPARAM where =
        MAKELPARAM(static_cast<WORD>(point.x - captureOrigin.x), static_cast<WORD>(point.y - captureOrigin.y));
    if (wParam == kStylusDown) PostMessageW(capture, WM_LBUTTONDOWN, MK_LBUTTON, where);
    if (wParam == kStylusMove) PostMessageW(capture, WM_MOUSEMOVE, MK_LBUTTON, where);
    if (wParam == kStylusUp) {
        PostMessageW(capture, WM_LBUTTONUP, 0, where);
        capture = nullptr;
    }
    return true;
}

}  // namespace zep::ui

using namespace zep::ui;

extern "C" BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
    if (!hwnd || !CWindowTable::Instance().Get(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::string folder = Hidden();
    CFileLock lock(folder + "/hotkeys.lock");
    if (!lock.Held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto records = ReadHotKeys(folder);
    const auto key = reinterpret_cast<std::uint64_t>(hwnd);
    // The window's own entry under this id goes first, so that registering again replaces it and
    // does not collide with itself. On a conflict below nothing has been written, and the old
    // entry stays in the file.
    std::erase_if(records, [&](const HotKeyRecord& r) { return r.hwnd == key && r.id == id; });
    for (const HotKeyRecord& r : records)
        if (r.vk == vk && r.modifiers == modifiers) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    records.push_back({key, id, modifiers, vk, static_cast<std::uint32_t>(::getpid())});
    if (!WriteHotKeys(folder, records)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL UnregisterHotKey(HWND hwnd, int id) {
    std::string folder = Hidden();
    CFileLock lock(folder + "/hotkeys.lock");
    auto records = ReadHotKeys(folder);
    const auto key = reinterpret_cast<std::uint64_t>(hwnd);
    // ReadHotKeys has already dropped windows that are gone, so their hot keys count as not
    // registered here. With nothing removed the file is left as it was.
    std::size_t removed = std::erase_if(records, [&](const HotKeyRecord& r) { return r.hwnd == key && r.id == id; });
    if (!removed) {
        SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    return WriteHotKeys(folder, records) ? TRUE : FALSE;
}

namespace zep {

std::optional<UINT> KeyOfName(std::string_view name) {
    struct Named {
        const char* name;
        UINT vk;
    };
    static constexpr Named kKeys[] = {
        {"soft1", VK_TSOFT1}, {"soft2", VK_TSOFT2}, {"up", VK_TUP},       {"down", VK_TDOWN},
        {"left", VK_TLEFT},   {"right", VK_TRIGHT}, {"action", VK_TACTION}, {"star", VK_TSTAR},
        {"pound", VK_TPOUND}, {"back", VK_TBACK},   {"home", VK_THOME},   {"talk", VK_TTALK},
        {"end", VK_TEND},
    };
    for (const Named& k : kKeys)
        if (name == k.name) return k.vk;
    // A digit's key code is its character code, so "5" gives 0x35. Names are compared exactly,
    // including case.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<UINT>(name[0]);
    return std::nullopt;
}

bool PressKey(UINT vk) {
    std::string folder = ui::Hidden();
    std::vector<ui::HotKeyRecord> hotKeys;
    {
        // The lock covers just the read and is released before a message is posted.
        ui::CFileLock lock(folder + "/hotkeys.lock");
        hotKeys = ui::ReadHotKeys(folder);
    }
    // A hot key matches a bare press when it asks for no modifier besides MOD_KEYUP and MOD_WIN.
    // The first match decides: if its post fails, the key is not offered to the windows.
    for (const auto& r : hotKeys)
        if (r.vk == vk && (r.modifiers & ~MOD_KEYUP & ~MOD_WIN) == 0)
            return PostMessageW(reinterpret_cast<HWND>(r.hwnd), WM_HOTKEY, static_cast<WPARAM>(r.id),
                                MAKELPARAM(static_cast<WORD>(r.modifiers), static_cast<WORD>(vk))) != FALSE;
    // The key goes to the frontmost window that accepts the post; DefaultInput there passes it on
    // to the focused window.
    for (const auto& window : ui::FrontToBack())
        if (PostMessageW(reinterpret_cast<HWND>(window.hwnd), ui::KeyMessage(), vk, 0)) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

namespace {

HWND g_stylusWindow = nullptr;  // the top-level window the stylus went down on
// Taken at the down and kept until the next one, so a stroke is measured from where the window
// stood when it began.
POINT g_stylusOrigin{0, 0};

// Turns screen coordinates into window ones: with the window at (10, 26), the point (60, 66) is
// sent as (50, 40). Negative results survive the WORD casts because DefaultInput reads them back
// as signed.
bool Stylus(HWND hwnd, WPARAM phase, int x, int y) {
    LPARAM where = MAKELPARAM(static_cast<WORD>(x - g_stylusOrigin.x), static_cast<WORD>(y - g_stylusOrigin.y));
    return PostMessageW(hwnd, ui::TapMessage(), phase, where) != FALSE;
}

}  // namespace

bool StylusDown(int x, int y) {
    for (const auto& window : ui::FrontToBack()) {
        if (x < window.left || x >= window.right || y < window.top || y >= window.bottom) continue;
        g_stylusWindow = reinterpret_cast<HWND>(window.hwnd);
        g_stylusOrigin = {window.left, window.top};
        // The first window under the point gets the stylus; a failed post is reported and not
        // retried on the window behind it.
        return Stylus(g_stylusWindow, ui::kStylusDown, x, y);
    }
    g_stylusWindow = nullptr;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

bool StylusMove(int x, int y) { return g_stylusWindow && Stylus(g_stylusWindow, ui::kStylusMove, x, y); }

bool StylusUp(int x, int y) {
    // Cleared before the post, so the stroke is over even if the post fails.
    HWND hwnd = g_stylusWindow;
    g_stylusWindow = nullptr;
    return hwnd && Stylus(hwnd, ui::kStylusUp, x, y);
}

bool TapScreen(int x, int y) { return StylusDown(x, y) && StylusUp(x, y); }

}  // namespace zep
