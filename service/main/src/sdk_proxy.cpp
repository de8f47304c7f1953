// Scanner, anti-spam and quarantine references; each release gives back one successful load.
#include "sdk_proxy.h"

#include <cstdio>

#include "antispam_binding.h"
#include "zep/debug.h"
#include "zep/store/path_settings.h"
#include "zep/store/settings_store.h"

namespace zep::service {
namespace {

// The counts change only under BindingLock; they are atomic so that the Uses getters can read them
// without taking it.
std::atomic<DWORD> g_scannerUses{0};
std::atomic<DWORD> g_antispamUses{0};
std::atomic<DWORD> g_quarantineUses{0};
// The two lists opened by the first anti-spam load, held until its last release.
IAntispamList* g_blackList = nullptr;
// May stay null after a successful first load, because a list that fails to open does not undo the
// load.
IAntispamList* g_whiteList = nullptr;

constexpr WCHAR kTempFolder[] = u"\\Temp";

PathSettings ReadPaths() {
    PathSettings paths{};
    GetSettingsStore()->Get(SECTION_PATHS, &paths);
    return paths;
}

// Initialises the engine with the temp folder and the stored bases path. E_UNEXPECTED counts as
// success, so the scanner and anti-spam loads can both call this in either order; the callback and
// context of a repeated call come with an engine that is already set up.
HRESULT InitializeZepe(ReportCallback callback, int context) {
    PathSettings paths = ReadPaths();
    HRESULT hr = Zepe().initialize.load()(kTempFolder, paths.paths[PATH_BASES_FILE].path, callback, context);
    if (hr == E_UNEXPECTED) hr = S_OK;  // already initialised by an earlier load
    if (hr == S_OK) Zepe().initialised = true;
    return hr;
}

}  // namespace

// Takes one scanner use, initialising the engine only when the count is 0. The lock is held while
// LoadQuarantine takes it again on the same thread, so BindingLock has to be a recursive mutex.
HRESULT CZEPSdkProxy::LoadScanner(const WCHAR* folder, ReportCallback callback, int context) {
    std::lock_guard lock(BindingLock());
    if (!LoadZepe(folder)) {
        OutputDebugStringA("   Failed to load zepe.dll\n");
        return E_FAIL;
    }
    if (g_scannerUses == 0) {
        HRESULT hr = InitializeZepe(callback, context);
        if (hr != S_OK) {
            OutputDebugStringA("   Failed to initialize SDK\n");
            UnloadZepe();
            return hr;
        }
    }
    ++g_scannerUses;
    PathSettings paths = ReadPaths();
    // The result is not passed on: the scanner load reports S_OK even when the quarantine could
    // not be loaded.
    LoadQuarantine(folder, paths.paths[PATH_BACKUP_FOLDER].path);
    return S_OK;
}

// Gives the quarantine reference back first, while zepe is still loaded, then the scanner use.
// With 3 uses it returns 2; with 1 it unloads zepe and returns 0.
DWORD CZEPSdkProxy::ReleaseScanner() {
    std::lock_guard lock(BindingLock());
    ReleaseQuarantine();
    // Testing for more than 1 before the decrement keeps the unsigned count from wrapping below 0.
    if (g_scannerUses > 1) return --g_scannerUses;
    OutputDebugStringA("   Unloading ZEPE");
    UnloadZepe();
    g_scannerUses = 0;
    return 0;
}

// The first load does all the work; later ones only raise the count and ignore folder, callback
// and context. The result can be a failure although a use was taken, so a caller must decide by
// taken, not by the result, whether it owes a ReleaseAntispam.
HRESULT CZEPSdkProxy::LoadAntispam(const WCHAR* folder, ReportCallback callback, int context, bool* taken) {
    std::lock_guard lock(BindingLock());
    if (taken) *taken = false;
    if (g_antispamUses > 0) {
        ++g_antispamUses;
        if (taken) *taken = true;
        return S_OK;
    }
    if (!LoadZepe(folder)) {
        OutputDebugStringA("   Failed to load zepe.dll\n");
        return E_FAIL;
    }
    HRESULT hr = InitializeZepe(callback, context);
    if (hr != S_OK) {
        OutputDebugStringA("   Failed to initialize SDK\n");
        UnloadZepe();
        return hr;
    }
    if (!LoadAntispamLibrary(folder)) {
        OutputDebugStringA("   Failed to load antispam.dll\n");
        return E_ANTISPAM_NOT_LOADED;
    }
    // The lists live in the folder the library came from.
    const std::u16string listFolder = folder && *folder ? std::u16string(folder) : ProgramFolder();
    // The library must be initialised before a list is opened; if this fails, it is freed again
    // and no use is counted.
    hr = Antispam().init.load()(listFolder.c_str());
    if (hr < 0) {
        OutputDebugStringA("   antispamInit() failed\n");
        FreeAntispamLibrary();
        return hr;
    }
    char line[64];
    // A list that fails to open is only reported, and the load goes on. hr is set again by the
    // white list below, so the returned value is that of the white list.
    hr = Antispam().openList.load()(AS_LIST_BLACK, FALSE, &g_blackList);
    if (hr < 0) {
        std::snprintf(line, sizeof line, "   Failed to open BlackList, hr = 0x%X\n", static_cast<unsigned>(hr));
        OutputDebugStringA(line);
    }
    hr = Antispam().openList.load()(AS_LIST_WHITE, FALSE, &g_whiteList);
    if (hr < 0) {
        std::snprintf(line, sizeof line, "   Failed to open WhiteList, hr = 0x%X\n", static_cast<unsigned>(hr));
        OutputDebugStringA(line);
    }
    ++g_antispamUses;
    if (taken) *taken = true;
    return hr;
}

// Only the release that takes the count from 1 to 0 closes the lists and frees the library; a call
// at 0 does nothing, which keeps the count from wrapping.
DWORD CZEPSdkProxy::ReleaseAntispam() {
    std::lock_guard lock(BindingLock());
    if (g_antispamUses == 0) return 0;
    if (--g_antispamUses > 0) return g_antispamUses;
    OutputDebugStringA("   Unloading Antispam");
    // The lists are closed before the library is freed, because closeList is a function of that
    // library. A handle is null when its list did not open.
    for (IAntispamList** handle : {&g_whiteList, &g_blackList}) {
        if (*handle) Antispam().closeList.load()(*handle);
        *handle = nullptr;
    }
    FreeAntispamLibrary();
    return 0;
}

// Takes no lock itself: the handle is valid only while the caller holds the binding lock, as the
// last release closes it.
IAntispamList* CZEPSdkProxy::ListHandle(int list) {
    if (list == AS_LIST_BLACK) return g_blackList;
    if (list == AS_LIST_WHITE) return g_whiteList;
    return nullptr;
}

// Loads and initialises the quarantine on the first use; later calls only count, and their
// backupFolder has no effect. The use is counted only after InitQuarantine succeeded, so a failed
// first load leaves the count at 0.
HRESULT CZEPSdkProxy::LoadQuarantine(const WCHAR* folder, const WCHAR* backupFolder) {
    std::lock_guard lock(BindingLock());
    if (g_quarantineUses > 0) {
        ++g_quarantineUses;
        return S_OK;
    }
    if (!LoadZepe(folder)) {
        OutputDebugStringA("CZEPSdkProxy::LoadQuarantine():   Failed to load zepe.dll\n");
        return E_FAIL;
    }
    if (!LoadQuarantineLibrary(folder)) {
        OutputDebugStringA("CZEPSdkProxy::LoadQuarantine():   Failed to load quarantine.dll\n");
        return E_FAIL;
    }
    HRESULT hr = InitQuarantine(backupFolder);
    if (hr != S_OK) {
        OutputDebugStringA("CZEPSdkProxy::LoadQuarantine():   Failed to initialize quarantine\n");
        FreeQuarantineLibrary();
        return hr;
    }
    g_quarantineUses = 1;
    return S_OK;
}

DWORD CZEPSdkProxy::ReleaseQuarantine() {
    std::lock_guard lock(BindingLock());
    if (g_quarantineUses > 1) return --g_quarantineUses;
    FreeQuarantineLibrary();
    g_quarantineUses = 0;
    return 0;
}

DWORD CZEPSdkProxy::ScannerUses() { return g_scannerUses; }
DWORD CZEPSdkProxy::AntispamUses() { return g_antispamUses; }
DWORD CZEPSdkProxy::QuarantineUses() { return g_quarantineUses; }

}  // namespace zep::service
