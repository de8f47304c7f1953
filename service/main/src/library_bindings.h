// The libraries the service loads by name from the program folder, each counted by its users and
// freed at its last release. Every table entry of a library that is not bound answers E_NOTIMPL,
// so callers only look at results. Counts and tables change under one lock: the main, event and
// update threads load and release.
#pragma once

#include <atomic>
#include <mutex>

#include "zep/engine/scan_object.h"
#include "zep/engine/zep_codes.h"
#include "zep/quarantine/quarantine.h"
#include "zep/windows.h"

namespace zep::service {

inline constexpr WCHAR kZepeFile[] = u"zepe.dll";
inline constexpr WCHAR kQuarantineFile[] = u"quarantine.dll";
inline constexpr WCHAR kAntispamFile[] = u"antispam.dll";

// The SDK front's entries the service calls; the other exports are bound and never called.
using ZepeInitializeProc = HRESULT (*)(const WCHAR* tempFolder, const WCHAR* basesPath, ReportCallback callback,
                                       int context);  // zepef02
using ZepeRemoveMonitorProc = HRESULT (*)(int id);    // zepef06
using ZepeScanFileProc = HRESULT (*)(const WCHAR* path, int priority, std::uint32_t flags, int action,
                                     std::uint32_t timeoutMs, int id, int* result);  // zepef08
using ZepeScanSystemMemoryProc = HRESULT (*)(int priority, std::uint32_t flags, int action, std::uint32_t timeoutMs,
                                             int id, int* result);  // zepef37
using ZepeGetBasesInfoProc = HRESULT (*)(BasesInfo* out);           // zepef15
using ZepeReloadBasesProc = HRESULT (*)();                          // zepef16
using ZepeAddMonitorProc = HRESULT (*)(int id, const WCHAR* path, std::uint32_t flags, int action,
                                       std::uint32_t timeoutMs);  // zepef33
using ZepeSetQuarantineProc = HRESULT (*)(IQuarantine* quarantine);  // zepef38, looked up each time

// The export names that must all resolve for zepe to count as bound.
inline constexpr const char16_t* kZepeExports[] = {
    u"zepef05", u"zepef33", u"zepef06", u"zepef02", u"zepef03", u"zepef08", u"zepef09", u"zepef37",
    u"zepef10", u"zepef12", u"zepef13", u"zepef14", u"zepef15", u"zepef16", u"zepef18", u"zepef20",
    u"zepef22", u"zepef24", u"zepef25", u"zepef26", u"zepef27", u"zepef28", u"zepef29", u"zepef30",
    u"zepef31", u"zepef34", u"zepef35", u"zepef36", u"zepef39", u"zepef40"};
static_assert(sizeof(kZepeExports) / sizeof(kZepeExports[0]) == 30);

struct ZepeFunctionTable {
    std::atomic<ZepeInitializeProc> initialize;
    std::atomic<ZepeRemoveMonitorProc> removeMonitor;
    std::atomic<ZepeScanFileProc> scanFile;
    std::atomic<ZepeScanSystemMemoryProc> scanSystemMemory;
    std::atomic<ZepeGetBasesInfoProc> getBasesInfo;
    std::atomic<ZepeReloadBasesProc> reloadBases;
    std::atomic<ZepeAddMonitorProc> addMonitor;
    // Entries 5-7: the service's own component functions, in place from the first binding on
    // (also a failed one) until the last release.
    std::atomic<bool> components;
    // zepef02 succeeded since the library was bound.
    std::atomic<bool> initialised;
};

// One library of the program folder with its use count.
class CBoundLibrary {
public:
    using BindFn = bool (*)(HMODULE module);
    using UnbindFn = void (*)();
    CBoundLibrary(const WCHAR* fileName, BindFn bind, UnbindFn unbind)
        : fileName_(fileName), bind_(bind), unbind_(unbind) {}

    // Count + 1 when loaded; otherwise loads folder\file (NULL or empty: the executable's folder)
    // and binds it. FALSE when the path is too long, the load or the binding fails.
    BOOL Load(const WCHAR* folder);
    // Count 0: FALSE. Count 1: unbind and free (FALSE, count kept, when the free fails).
    BOOL Release();
    HMODULE Module() const { return module_.load(); }
    DWORD Count() const { return count_.load(); }

private:
    const WCHAR* fileName_;
    BindFn bind_;
    UnbindFn unbind_;
    std::atomic<DWORD> count_{0};
    std::atomic<HMODULE> module_{nullptr};
};

// The one lock of the binding state (recursive: a scanner load takes the quarantine's).
std::recursive_mutex& BindingLock();

ZepeFunctionTable& Zepe();
CBoundLibrary& ZepeLibrary();
CBoundLibrary& QuarantineLibrary();

BOOL LoadZepe(const WCHAR* folder);
BOOL UnloadZepe();
BOOL LoadQuarantineLibrary(const WCHAR* folder);
BOOL FreeQuarantineLibrary();
// The quarantine object of the bound library; NULL while none.
IQuarantine* QuarantineObject();
// InitQuarantine: the folder set and the object lent to zepe.
HRESULT InitQuarantine(const WCHAR* folder);

// The folder of the running executable with its final separator; empty on failure.
std::u16string ProgramFolder();

}  // namespace zep::service
