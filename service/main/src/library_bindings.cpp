// Loading, binding and releasing zepe and the quarantine by name.
#include "library_bindings.h"

#include <string>

#include "zep/debug.h"
#include "zep/module.h"

namespace zep::service {
namespace {

HRESULT StubInitialize(const WCHAR*, const WCHAR*, ReportCallback, int) { return E_NOTIMPL; }
HRESULT StubRemoveMonitor(int) { return E_NOTIMPL; }
HRESULT StubScanFile(const WCHAR*, int, std::uint32_t, int, std::uint32_t, int, int*) { return E_NOTIMPL; }
HRESULT StubScanSystemMemory(int, std::uint32_t, int, std::uint32_t, int, int*) { return E_NOTIMPL; }
HRESULT StubGetBasesInfo(BasesInfo*) { return E_NOTIMPL; }
HRESULT StubReloadBases() { return E_NOTIMPL; }
HRESULT StubAddMonitor(int, const WCHAR*, std::uint32_t, int, std::uint32_t) { return E_NOTIMPL; }

// Puts back the function slots only; the two flags keep their values, which BindZepe relies on
// when an export is missing.
void ResetZepeExports() {
    ZepeFunctionTable& t = Zepe();
    t.initialize = &StubInitialize;
    t.removeMonitor = &StubRemoveMonitor;
    t.scanFile = &StubScanFile;
    t.scanSystemMemory = &StubScanSystemMemory;
    t.getBasesInfo = &StubGetBasesInfo;
    t.reloadBases = &StubReloadBases;
    t.addMonitor = &StubAddMonitor;
}

// The unbind step of zepe: it runs before FreeLibrary, so the table holds no pointer into a
// library that is gone.
void ResetZepeTable() {
    ResetZepeExports();
    Zepe().components = false;
    Zepe().initialised = false;
}

template <class Proc>
Proc Resolve(HMODULE module, const char16_t* name) {
    return reinterpret_cast<Proc>(GetProcAddressW(module, name));
}

// Looks up every name before storing one, so the table is never left half bound. A missing export
// fails the load but leaves components true: the monitor then answers E_NOTIMPL, while the
// firewall and anti-spam can still be started.
bool BindZepe(HMODULE module) {
    Zepe().components = true;
    for (const char16_t* name : kZepeExports) {
        if (!GetProcAddressW(module, name)) {
            ResetZepeExports();
            return false;
        }
    }
    ZepeFunctionTable& t = Zepe();
    t.initialize = Resolve<ZepeInitializeProc>(module, u"zepef02");
    t.removeMonitor = Resolve<ZepeRemoveMonitorProc>(module, u"zepef06");
    t.scanFile = Resolve<ZepeScanFileProc>(module, u"zepef08");
    t.scanSystemMemory = Resolve<ZepeScanSystemMemoryProc>(module, u"zepef37");
    t.getBasesInfo = Resolve<ZepeGetBasesInfoProc>(module, u"zepef15");
    t.reloadBases = Resolve<ZepeReloadBasesProc>(module, u"zepef16");
    t.addMonitor = Resolve<ZepeAddMonitorProc>(module, u"zepef33");
    return true;
}

// Holds the one reference that BindQuarantine received and UnbindQuarantine releases; both run
// under the binding lock.
IQuarantine* g_quarantine = nullptr;

bool BindQuarantine(HMODULE module) {
    auto create = Resolve<CreateQuarantineObjectProc>(module, u"CreateQuarantineObject");
    if (!create) return false;
    // The result of create is not looked at: the pointer staying null is what tells a failure.
    IQuarantine* object = nullptr;
    create(&object);
    if (!object) return false;
    g_quarantine = object;
    return true;
}

// Looked up at each call rather than kept, because zepe can be loaded and released independently
// of the quarantine; null while zepe has no module.
ZepeSetQuarantineProc SetQuarantineExport() {
    HMODULE zepe = ZepeLibrary().Module();
    return zepe ? Resolve<ZepeSetQuarantineProc>(zepe, u"zepef38") : nullptr;
}

void UnbindQuarantine() {
    if (!g_quarantine) return;
    // The engine must let go of the object before the reference is released, or it would keep a
    // dangling pointer.
    if (auto lend = SetQuarantineExport()) lend(nullptr);
    g_quarantine->Release();
    g_quarantine = nullptr;
}

}  // namespace

// Recursive, so a thread that holds the lock can call other functions that take it, such as Load
// or QuarantineObject.
std::recursive_mutex& BindingLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Stubs from the start, before any code runs.
constinit ZepeFunctionTable g_zepe{&StubInitialize, &StubRemoveMonitor, &StubScanFile, &StubScanSystemMemory,
                                   &StubGetBasesInfo, &StubReloadBases, &StubAddMonitor, false, false};

ZepeFunctionTable& Zepe() { return g_zepe; }

CBoundLibrary& ZepeLibrary() {
    static CBoundLibrary library(kZepeFile, &BindZepe, &ResetZepeTable);
    return library;
}

CBoundLibrary& QuarantineLibrary() {
    static CBoundLibrary library(kQuarantineFile, &BindQuarantine, &UnbindQuarantine);
    return library;
}

// Keeps the closing separator: "\\App\\main.exe" gives "\\App\\". A path that fills the buffer may
// be cut short, so it counts as a failure and gives an empty string.
std::u16string ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::u16string folder(path, length);
    auto cut = folder.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return {};
    folder.resize(cut + 1);
    return folder;
}

// Loads are counted: when the library is already in, folder is ignored and only the count rises. A
// null or empty folder means the program folder.
BOOL CBoundLibrary::Load(const WCHAR* folder) {
    std::lock_guard lock(BindingLock());
    if (count_ > 0) {
        ++count_;
        return TRUE;
    }
    std::u16string path = folder && *folder ? std::u16string(folder) : ProgramFolder();
    if (path.empty()) return FALSE;
    if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
    path += fileName_;
    if (path.size() >= MAX_PATH) return FALSE;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
    if (!module) return FALSE;
    module_ = module;
    // A failed bind leaves count_ at 0, so a later Load starts afresh.
    if (!bind_(module)) {
        module_ = nullptr;
        FreeLibrary(module);
        return FALSE;
    }
    count_ = 1;
    return TRUE;
}

// Each successful Load needs its own Release: after two loads the first call only lowers the count
// to 1, and the second unbinds and frees. With nothing loaded it returns FALSE.
BOOL CBoundLibrary::Release() {
    std::lock_guard lock(BindingLock());
    if (count_ == 0) return FALSE;
    if (count_ > 1) {
        --count_;
        return TRUE;
    }
    // Must come before FreeLibrary, since unbinding the quarantine still calls into the object's
    // code.
    unbind_();
    if (!FreeLibrary(module_)) return FALSE;
    module_ = nullptr;
    count_ = 0;
    return TRUE;
}

BOOL LoadZepe(const WCHAR* folder) { return ZepeLibrary().Load(folder); }
BOOL UnloadZepe() { return ZepeLibrary().Release(); }
BOOL LoadQuarantineLibrary(const WCHAR* folder) { return QuarantineLibrary().Load(folder); }
BOOL FreeQuarantineLibrary() { return QuarantineLibrary().Release(); }

// The pointer carries no reference of its own, so it is good only while the caller keeps the
// quarantine library loaded.
IQuarantine* QuarantineObject() {
    std::lock_guard lock(BindingLock());
    return g_quarantine;
}

// Needs both libraries loaded. The folder is set before the object is lent, so the engine is never
// handed one whose folder was refused.
HRESULT InitQuarantine(const WCHAR* folder) {
    std::lock_guard lock(BindingLock());
    auto lend = SetQuarantineExport();
    if (!lend || !g_quarantine) return E_FAIL;
    if (g_quarantine->SetFolder(folder) != 0) return E_FAIL;
    return lend(g_quarantine);
}

}  // namespace zep::service
