/*
 * Holds this process's windows and window classes, and makes handles that show which process they
 * belong to. Find and Get turn away a foreign handle by its upper half before they search the
 * list. Get takes the lock and returns a shared pointer; the other list methods take none, so
 * callers hold Mutex() around them, and around the use of Find's bare pointer. NextZOrder stands
 * apart and needs no lock.
 */
#include "window_table.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "zep/text.h"

namespace zep::ui {

namespace {

constexpr int kPidShift = 32;
constexpr std::uint64_t kPidMask = (1ull << 22) - 1;
constexpr int kTagShift = 54;

// The upper half of the handles: the process id in bits 32 to 53 and a random tag from 1 to 1023
// in bits 54 to 63. The tag tells apart two processes that got the same id one after the other. It
// is drawn once, so the value holds for the whole run.
std::uint64_t ProcessPart() {
    static const std::uint64_t part = [] {
        std::random_device random;
        std::uint64_t tag = 1 + random() % 1023;
        return tag << kTagShift | (static_cast<std::uint64_t>(::getpid()) & kPidMask) << kPidShift;
    }();
    return part;
}

}  // namespace

std::uint32_t HandleProcess(HWND hwnd) {
    return static_cast<std::uint32_t>((reinterpret_cast<std::uint64_t>(hwnd) >> kPidShift) & kPidMask);
}

bool IsOwnHandle(HWND hwnd) {
    return (reinterpret_cast<std::uint64_t>(hwnd) & ~0xFFFFFFFFull) == ProcessPart();
}

CWindowTable& CWindowTable::Instance() {
    static auto* table = new CWindowTable;  // lives until exit: windows may be used by late destructors
    return *table;
}

// The shift leaves the lowest bit clear: serial 3 gives a lower half of 6.
HWND CWindowTable::NewHandle() {
    std::uint64_t serial = nextSerial_++ & 0x7FFFFFFF;
    if (serial == 0) serial = nextSerial_++;
    return reinterpret_cast<HWND>(ProcessPart() | serial << 1);
}

void CWindowTable::Insert(std::shared_ptr<CWindowObject> window) { windows_.push_back(std::move(window)); }

void CWindowTable::Remove(HWND hwnd) {
    std::erase_if(windows_, [&](const auto& w) { return w->hwnd == hwnd; });
}

CWindowObject* CWindowTable::Find(HWND hwnd) {
    if (!hwnd || !IsOwnHandle(hwnd)) return nullptr;
    for (auto& window : windows_)
        if (window->hwnd == hwnd) return window.get();
    return nullptr;
}

// Leaves out child windows and windows already being destroyed; the shared pointers keep the rest
// alive after the lock is released.
std::vector<std::shared_ptr<CWindowObject>> CWindowTable::TopLevel() {
    std::vector<std::shared_ptr<CWindowObject>> out;
    for (auto& window : windows_)
        if (!(window->style & WS_CHILD) && !window->destroying) out.push_back(window);
    return out;
}

std::vector<HWND> CWindowTable::WindowsOfThread(DWORD threadId) {
    std::vector<HWND> out;
    for (auto& window : windows_)
        if (window->threadId == threadId) out.push_back(window->hwnd);
    return out;
}

std::shared_ptr<CWindowClass> CWindowTable::FindClass(std::u16string_view name) {
    for (auto& c : classes_)
        if (WideEqualNoCase(c->name, name)) return c;
    return nullptr;
}

// Does not look for an existing class of the same name; FindClass would return the older one.
ATOM CWindowTable::AddClass(std::shared_ptr<CWindowClass> windowClass) {
    windowClass->atom = nextAtom_++;
    classes_.push_back(windowClass);
    return windowClass->atom;
}

bool CWindowTable::RemoveClass(std::u16string_view name) {
    auto before = classes_.size();
    std::erase_if(classes_, [&](const auto& c) { return WideEqualNoCase(c->name, name); });
    return classes_.size() != before;
}

std::shared_ptr<CWindowObject> CWindowTable::Get(HWND hwnd) {
    std::lock_guard lock(mutex_);
    if (!hwnd || !IsOwnHandle(hwnd)) return nullptr;
    for (auto& window : windows_)
        if (window->hwnd == hwnd) return window;
    return nullptr;
}

std::uint64_t NextZOrder() {
    // The host's monotonic clock orders the stamps of every process of the device.
    static std::atomic<std::uint64_t> last {0};
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t stamp = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
    std::uint64_t previous = last.load();
    while (true) {
        // Stamps rise even when the clock has not moved: after 500, a clock still at 500 gives
        // 501.
        std::uint64_t next = std::max(stamp, previous + 1);
        // A failed exchange loads the other thread's stamp into previous, and the next round goes
        // above it.
        if (last.compare_exchange_weak(previous, next)) return next;
    }
}

}  // namespace zep::ui
