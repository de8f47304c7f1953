// ToolHelp snapshots: the device's process table, and the executable image of one process as
// its module entry (where the image lies in that process's memory, from its maps).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <type_traits>
#include <sstream>
#include <string>
#include <vector>

#include "zep/handle.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/text.h"
#include "zep/tlhelp32.h"

namespace {

// Takes snapshots of the device's processes and of one process's executable, and hands them out
// entry by entry. CreateToolhelp32Snapshot fills a CSnapshot from the process table and from the
// mappings under /proc, then puts it behind a handle. The First and Next calls share one template,
// which copies from the stored lists and moves a cursor kept in the snapshot. A walk therefore
// shows the state at creation, and callers that share a handle also share its position.
struct ImageSpan {
    std::uintptr_t base = 0;
    std::uintptr_t size = 0;
};

// The span of the mappings of the process's executable file.
std::optional<ImageSpan> ExecutableSpan(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    char exe[PATH_MAX];
    ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    // The link cannot be read when the process is gone or the host denies access to it. readlink
    // adds no terminator, so the string below is built from the returned length.
    if (n <= 0) return std::nullopt;
    std::string exePath(exe, static_cast<std::size_t>(n));
    std::ifstream maps(proc + "/maps");
    std::string line;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode path
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(fields >> range >> perms >> offset >> dev >> inode)) continue;
        std::getline(fields >> std::ws, path);
        // Mappings of libraries, heap and stack have other paths or none, and do not widen the
        // span.
        if (path != exePath) continue;
        auto dash = range.find('-');
        if (dash == std::string::npos) continue;
        std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The file is mapped in several pieces, so the span runs from the lowest start to the
        // highest end, gaps included: 1000-3000 and 5000-6000 (hex) give base 1000 and size 5000.
        if (start < low) low = start;
        if (end > high) high = end;
    }
    // Without a matching mapping, low is still the maximum and high still 0.
    if (high <= low) return std::nullopt;
    return ImageSpan{low, high - low};
}

// Cuts at the last separator of either kind; a path without one comes back whole.
std::u16string FileNameOf(const std::u16string& path) {
    auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The object behind a snapshot handle. Processes and modules have separate cursors, so walking one
// list leaves the position in the other alone.
class CSnapshot : public zep::CKernelObject {
public:
    zep::HandleKind Kind() const override { return zep::HandleKind::Other; }
    std::vector<PROCESSENTRY32W> processes;
    std::vector<MODULEENTRY32W> modules;
    std::size_t nextProcess = 0;
    std::size_t nextModule = 0;
};

// A handle to another kind of object fails the cast and is reported like an unknown handle. The
// returned shared pointer keeps the snapshot alive for the rest of the call.
std::shared_ptr<CSnapshot> LookupSnapshot(HANDLE handle) {
    auto object = zep::LookupHandle(handle);
    auto snapshot = std::dynamic_pointer_cast<CSnapshot>(object);
    if (!snapshot) SetLastError(ERROR_INVALID_HANDLE);
    return snapshot;
}

PROCESSENTRY32W ProcessEntry(const zep::DeviceProcess& process) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.cntUsage = 1;
    entry.th32ProcessID = process.id;
    entry.cntThreads = 1;
    entry.th32ParentProcessID = process.parentId;
    zep::WideCopy(entry.szExeFile, MAX_PATH, FileNameOf(process.image));
    // The base is stored lowered by kProcessImageOffset, so a reader adds that offset to reach the
    // image. Without a readable span it stays 0, and the process is listed all the same.
    if (auto span = ExecutableSpan(static_cast<pid_t>(process.id)))
        entry.th32MemoryBase = span->base - kProcessImageOffset;
    return entry;
}

std::optional<MODULEENTRY32W> ModuleEntry(DWORD id, const std::u16string& image) {
    auto span = ExecutableSpan(static_cast<pid_t>(id));
    if (!span) return std::nullopt;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ModuleID = 1;
    entry.th32ProcessID = id;
    entry.GlblcntUsage = 1;
    entry.ProccntUsage = 1;
    entry.modBaseAddr = reinterpret_cast<BYTE*>(span->base);
    // The field holds 32 bits, so a larger span is capped rather than cut to its low bits.
    entry.modBaseSize = span->size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(span->size);
    zep::WideCopy(entry.szModule, 256, FileNameOf(image));
    zep::WideCopy(entry.szExePath, MAX_PATH, image);
    return entry;
}

// "modules" picks the cursor while Entry picks the list, so the two must agree, as they do in the
// four callers below.
template <class Entry>
BOOL Next(HANDLE snapshot, Entry* entry, bool first, bool modules) {
    auto object = LookupSnapshot(snapshot);
    if (!object) return FALSE;
    // The caller sets dwSize before the call; a smaller size means a structure that the copy below
    // would overrun.
    if (!entry || entry->dwSize < sizeof(Entry)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The choice is made at compile time because the two vectors have different types, and just
    // one of them fits the return type.
    const auto& list = [&]() -> const std::vector<Entry>& {
        if constexpr (std::is_same_v<Entry, PROCESSENTRY32W>) return object->processes;
        else return object->modules;
    }();
    std::size_t& cursor = modules ? object->nextModule : object->nextProcess;
    if (first) cursor = 0;
    // The cursor stays at the end, so further Next calls keep failing with the same error until a
    // First call resets it.
    if (cursor >= list.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = list[cursor++];
    return TRUE;
}

}  // namespace

extern "C" HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    // At least one of the two flags must be set, and no other bit.
    if ((flags & (TH32CS_SNAPPROCESS | TH32CS_SNAPMODULE)) == 0 ||
        (flags & ~(TH32CS_SNAPPROCESS | TH32CS_SNAPMODULE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<CSnapshot>();
    auto processes = zep::ListDeviceProcesses();
    if (flags & TH32CS_SNAPPROCESS)
        for (const auto& process : processes) snapshot->processes.push_back(ProcessEntry(process));
    if (flags & TH32CS_SNAPMODULE) {
        DWORD id = processId == 0 ? GetCurrentProcessId() : processId;
        std::optional<std::u16string> image;
        for (const auto& process : processes)
            if (process.id == id) image = process.image;
        // The caller may be a host program that is not in the table; its image name then comes
        // from its own module.
        if (!image && id == GetCurrentProcessId()) {
            WCHAR own[MAX_PATH];
            GetModuleFileNameW(nullptr, own, MAX_PATH);
            image = own;
        }
        auto module = image ? ModuleEntry(id, *image) : std::nullopt;
        // Reached for a process outside the table as well as for one whose mappings cannot be
        // read.
        if (!module) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        snapshot->modules.push_back(*module);
    }
    return zep::InsertHandle(std::move(snapshot));
}

extern "C" BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Next(snapshot, entry, true, false); }
extern "C" BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Next(snapshot, entry, false, false); }
extern "C" BOOL Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry) { return Next(snapshot, entry, true, true); }
extern "C" BOOL Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry) { return Next(snapshot, entry, false, true); }
extern "C" BOOL CloseToolhelp32Snapshot(HANDLE snapshot) { return CloseHandle(snapshot); }
