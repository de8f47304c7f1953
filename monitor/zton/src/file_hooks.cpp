/*
 * Catches opens, writes and closes in the file-system server and asks for a scan before a file is
 * opened and after a changed one is closed. HookCreateFileW requests the first scan, opens the
 * file, and points a writable handle at a hooked copy of its method record. The write hooks call
 * the original method and mark the handle's record; HookCloseHandle restores the original methods,
 * closes, and scans if the mark is set. The two maps that link these steps are used under
 * g_hookLock, so PrepareHooks must succeed before the first hook runs.
 */
#include "file_hooks.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "file_patterns.h"
#include "monitor_state.h"
#include "request_scan.h"
#include "zep/apiset.h"
#include "zep/filehandles.h"
#include "zep/text.h"

namespace zton {
namespace {

using CreateFileMethod = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

CreateFileMethod g_ownCreateFileW = nullptr;
HANDLE g_hookLock = nullptr;  // unnamed auto-reset event, initially set; for the server's life

// A copy of a handle kind's method-table record with the write and close entries hooked; kept
// for the life of the server, one for every handle of that kind.
struct MethodCopy {
    // Hooked handles point at this member, and its methods field refers to the array below, so a
    // copy must stay at its address once it is in use.
    FileMethodRecord record;
    const FileMethodRecord* original;
    FARPROC methods[FILE_METHOD_COUNT];
};

// One hooked open. It is made by HookHandle, owns its path, and is freed by HookCloseHandle after
// a successful close; the shared copy is not freed with it.
struct HandleRecord {
    HANDLE handle;
    MethodCopy* copy;
    BYTE written;
    WCHAR* path;
};

// Keyed by the original record. The map is allocated once and not deleted, so no static destructor
// can remove it while hooks still run.
std::unordered_map<const FileMethodRecord*, MethodCopy*>& MethodCopies() {
    static auto* copies = new std::unordered_map<const FileMethodRecord*, MethodCopy*>();
    return *copies;
}
std::unordered_map<const void*, HandleRecord*>& HookedHandles() {
    static auto* handles = new std::unordered_map<const void*, HandleRecord*>();
    return *handles;
}

// The wait consumes the event's signal and the destructor gives it back. It is not recursive: a
// thread that takes it twice waits for itself, which is why CopyOf relies on its caller's lock.
class CHookLock {
public:
    CHookLock() { WaitForSingleObject(g_hookLock, INFINITE); }
    ~CHookLock() { SetEvent(g_hookLock); }
    CHookLock(const CHookLock&) = delete;
    CHookLock& operator=(const CHookLock&) = delete;
};

// Kernel mode with every process for the hook's duration: it works on kernel handle data.
class CKernelScope {
public:
    CKernelScope() : mode_(SetKMode(TRUE)), permissions_(SetProcPermissions(PROC_PERMISSIONS_ALL)) {}
    ~CKernelScope() {
        // Undone in reverse order, so the permissions are restored while still in kernel mode.
        SetProcPermissions(permissions_);
        SetKMode(mode_);
    }
    CKernelScope(const CKernelScope&) = delete;
    CKernelScope& operator=(const CKernelScope&) = delete;

private:
    BOOL mode_;
    DWORD permissions_;
};

constexpr std::u16string_view kExcludedPaths[] = {
    u"\\cemail.vol", u"\\mxip_initdb.vol", u"\\mxip_lang.vol", u"\\mxip_notify.vol",
    u"\\mxip_system.vol", u"\\pim.vol", u"\\zton-report.txt"};
constexpr std::u16string_view kExcludedNames[] = {u"daskel_ee.dll", u"qrtwall.dll"};

// Folds A to Z only; other letters must be equal as they stand.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// A regular file of the device, not in ROM, of at least 64 bytes.
bool WorthTesting(LPCWSTR path, bool sizeMatters) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_INROM)) return false;
    // A nonzero high word means 4 GiB or more, whatever the low word says. The limit matches the
    // 64 bytes that MatchFilePatterns must read; HookCreateFileW leaves it out because a file
    // opened for writing may still grow.
    return !sizeMatters || data.nFileSizeHigh != 0 || data.nFileSizeLow >= 64;
}


WCHAR* CopyPath(LPCWSTR path) {
    std::size_t length = std::char_traits<char16_t>::length(path);
    auto* copy = static_cast<WCHAR*>(CeVirtualSharedAlloc(nullptr, static_cast<DWORD>((length + 1) * sizeof(WCHAR)), MEM_COMMIT));
    if (copy != nullptr) std::memcpy(copy, path, (length + 1) * sizeof(WCHAR));
    return copy;
}

// Returns the hooked copy for an original record, made on first use; the caller holds the hook
// lock. Null if memory runs out or the table has another number of methods, since the fixed array
// takes exactly FILE_METHOD_COUNT entries.
MethodCopy* CopyOf(const FileMethodRecord* original) {
    auto& copies = MethodCopies();
    auto found = copies.find(original);
    if (found != copies.end()) return found->second;
    if (original->count != FILE_METHOD_COUNT) return nullptr;
    auto* copy = static_cast<MethodCopy*>(CeVirtualSharedAlloc(nullptr, sizeof(MethodCopy), MEM_COMMIT));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->methods, original->methods, sizeof(copy->methods));
    copy->methods[FILE_METHOD_CLOSE] = reinterpret_cast<FARPROC>(&HookCloseHandle);
    copy->methods[FILE_METHOD_WRITE] = reinterpret_cast<FARPROC>(&HookWriteFile);
    copy->methods[FILE_METHOD_WRITE_WITH_SEEK] = reinterpret_cast<FARPROC>(&HookWriteFileWithSeek);
    copy->record = *original;
    copy->record.methods = static_cast<const FARPROC*>(MapPtrToProcess(copy->methods, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId()))));
    copy->original = original;
    try {
        copies.emplace(original, copy);
    } catch (const std::bad_alloc&) {
        // A copy that is not in the map could not be found again, so it is released and the handle
        // stays unhooked.
        VirtualFree(copy, 0, MEM_RELEASE);
        return nullptr;
    }
    return copy;
}

void FreeRecord(HandleRecord* record) {
    if (record->path != nullptr) VirtualFree(record->path, 0, MEM_RELEASE);
    VirtualFree(record, 0, MEM_RELEASE);
}

// Gives a handle opened for writing its hooked write and close methods; on any failure the
// handle stays as it is.
void HookHandle(HANDLE handle, LPCWSTR path) {
    // The record and its path are allocated before the lock is taken, which keeps the locked part
    // short.
    zep::FileHandleData data;
    if (!zep::ResolveFileHandle(handle, &data)) return;
    auto* record = static_cast<HandleRecord*>(CeVirtualSharedAlloc(nullptr, sizeof(HandleRecord), MEM_COMMIT));
    if (record == nullptr) return;
    record->handle = handle;
    record->written = 0;
    record->path = CopyPath(path);
    CHookLock lock;
    record->copy = CopyOf(data.record->load());
    if (record->copy == nullptr || record->path == nullptr) {
        FreeRecord(record);
        return;
    }
    try {
        HookedHandles()[data.object] = record;  // a key left by a closed open is taken over
    } catch (const std::bad_alloc&) {
        FreeRecord(record);
        return;
    }
    // Last step: from here on writes and closes reach the hooks, which fail with
    // ERROR_INVALID_HANDLE if the map has no entry for the handle.
    data.record->store(&record->copy->record);
}

// Finds the record by the object behind the handle, not by the handle value, and fills data on the
// way. Null if the handle does not resolve or has no entry.
HandleRecord* RecordOf(HANDLE object, zep::FileHandleData* data) {
    if (!zep::ResolveFileHandle(object, data)) return nullptr;
    CHookLock lock;
    auto& handles = HookedHandles();
    auto found = handles.find(data->object);
    return found != handles.end() ? found->second : nullptr;
}

// Common part of both write hooks. The callback gets the original method table, so the write does
// not come back into the hook.
template <class Call>
BOOL HookedWrite(HANDLE object, Call call) {
    CKernelScope kernel;
    zep::FileHandleData data;
    HandleRecord* record = RecordOf(object, &data);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL done = call(record->copy->original->methods);
    DWORD error = GetLastError();
    // A failed write leaves the mark as it was, so one earlier success is enough for the scan at
    // close.
    if (done) record->written = 1;
    SetLastError(error);
    return done;
}

}  // namespace

// The attribute test comes first because it spares opening and reading files that cannot qualify.
bool WorthScanning(LPCWSTR path) { return WorthTesting(path, true) && MatchFilePatterns(path); }

bool PrepareHooks(FARPROC ownCreateFileW) {
    g_ownCreateFileW = reinterpret_cast<CreateFileMethod>(ownCreateFileW);
    // Created signalled so that the first CHookLock gets through; a repeated call keeps the
    // existing event.
    if (g_hookLock == nullptr) g_hookLock = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    return g_ownCreateFileW != nullptr && g_hookLock != nullptr;
}

bool IsExcludedPath(LPCWSTR path) {
    std::u16string_view whole(path);
    for (auto excluded : kExcludedPaths)
        if (SameNoCase(whole, excluded)) return true;
    auto separator = whole.find_last_of(u"\\/");
    // Only the part after the last separator is compared, so these names are excluded in any
    // folder, while the entries of kExcludedPaths must equal the whole path.
    std::u16string_view base = separator == std::u16string_view::npos ? whole : whole.substr(separator + 1);
    for (auto excluded : kExcludedNames)
        if (SameNoCase(base, excluded)) return true;
    return false;
}

HANDLE HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD creation, DWORD attributes, HANDLE templ) {
    CKernelScope kernel;
    const auto caller = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(GetCallerProcess()));
    auto& settings = Settings();
    const DWORD excluded = settings.excludedProcess.load();
    // These calls go straight to the original function: a null name, an excluded path or process,
    // the server's own opens, and everything while the monitor is not enabled.
    if (name == nullptr || IsExcludedPath(name) || (excluded != 0 && caller == excluded) ||
        caller == GetCurrentProcessId() || settings.enabled.load() != 1)
        return g_ownCreateFileW(name, access, share, security, creation, attributes, templ);

    // Done before the open, so that the caller's handle refers to the file as the service left it.
    if (WorthScanning(name)) {
        int result = 0;
        RequestScan(name, &result);  // the verdict acts through what the service did to the file
    }
    HANDLE handle = g_ownCreateFileW(name, access, share, security, creation, attributes, templ);
    DWORD error = GetLastError();
    // Tested after the open, when a file that this call created already exists. The saved error
    // code hides what the calls in between may set.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && (access & GENERIC_WRITE) != 0 &&
        WorthTesting(name, false))
        HookHandle(handle, name);
    SetLastError(error);
    return handle;
}

BOOL HookWriteFile(HANDLE object, LPCVOID buffer, DWORD length, LPDWORD written, void* overlapped) {
    return HookedWrite(object, [&](const FARPROC* methods) {
        return reinterpret_cast<FileWriteMethod>(methods[FILE_METHOD_WRITE])(object, buffer, length, written, overlapped);
    });
}

BOOL HookWriteFileWithSeek(HANDLE object, LPCVOID buffer, DWORD length, LPDWORD written, void* overlapped,
                           DWORD offsetLow, DWORD offsetHigh) {
    return HookedWrite(object, [&](const FARPROC* methods) {
        return reinterpret_cast<FileWriteWithSeekMethod>(methods[FILE_METHOD_WRITE_WITH_SEEK])(
            object, buffer, length, written, overlapped, offsetLow, offsetHigh);
    });
}

BOOL HookCloseHandle(HANDLE object) {
    CKernelScope kernel;
    zep::FileHandleData data;
    HandleRecord* record = RecordOf(object, &data);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    zep::FileHandleData again;
    if (!zep::ResolveFileHandle(object, &again)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FileMethodRecord* original = record->copy->original;
    // The original methods go back before the close, so the original close method works on a
    // handle in its own state.
    again.record->store(original);
    BOOL closed = reinterpret_cast<FileCloseMethod>(original->methods[FILE_METHOD_CLOSE])(object);
    DWORD error = GetLastError();
    // Must follow the close: MatchFilePatterns opens the file without sharing, which fails while a
    // writable handle is still open.
    if (record->written != 0 && WorthScanning(record->path)) {
        int result = 0;
        RequestScan(record->path, &result);
    }
    if (closed) {
        {
            CHookLock lock;
            auto& handles = HookedHandles();
            auto found = handles.find(again.object);
            // The object's address may have been reused by a new open during the scan, and
            // HookHandle then put its own record under this key; that entry must stay.
            if (found != handles.end() && found->second == record) handles.erase(found);
        }
        // Freed only now because the scan above still used its path.
        FreeRecord(record);
    }
    SetLastError(error);
    return closed;
}

}  // namespace zton
