// Loading, binding and releasing the anti-spam library by name.
#include "antispam_binding.h"

#include <mutex>

#include "zep/module.h"

namespace zep::service {
namespace {

using CreateAntispamObjectProc = void (*)(IAntispam** out);

// Holds the reference that CreateAntispamObject hands out, from BindAntispam until UnbindAntispam
// releases it.
IAntispam* g_antispam = nullptr;

// The stubs fill the table while nothing is bound, so callers can call through an entry without
// testing it for null.
HRESULT StubFlags(DWORD) { return E_NOTIMPL; }
HRESULT StubOpen(int, BOOL, IAntispamList**) { return E_NOTIMPL; }
HRESULT StubList(IAntispamList*) { return E_NOTIMPL; }
HRESULT StubEntry(IAntispamList*, const AntispamEntry*) { return E_NOTIMPL; }
HRESULT StubReplace(IAntispamList*, const AntispamEntry*, const AntispamEntry*) { return E_NOTIMPL; }
HRESULT StubOut(IAntispamList*, AntispamEntry*) { return E_NOTIMPL; }
HRESULT StubFolder(const WCHAR*) { return E_NOTIMPL; }

// E_FAIL tells a missing object from an unbound library, which answers E_NOTIMPL; the list calls
// below answer E_INVALIDARG for a null handle.
HRESULT CallSetFlags(DWORD flags) { return g_antispam ? g_antispam->SetFlags(flags) : E_FAIL; }
HRESULT CallOpenList(int list, BOOL dropExpired, IAntispamList** out) {
    return g_antispam ? g_antispam->OpenList(list, dropExpired, out) : E_FAIL;
}
HRESULT CallCloseList(IAntispamList* list) {
    if (!list) return E_INVALIDARG;
    // Closing gives up the caller's reference, so the handle must not be used afterwards.
    list->Release();
    return S_OK;
}
HRESULT CallAdd(IAntispamList* list, const AntispamEntry* entry) { return list ? list->Add(entry) : E_INVALIDARG; }
HRESULT CallDelete(IAntispamList* list, const AntispamEntry* entry) {
    return list ? list->Delete(entry) : E_INVALIDARG;
}
HRESULT CallClear(IAntispamList* list) { return list ? list->Clear() : E_INVALIDARG; }
HRESULT CallReplace(IAntispamList* list, const AntispamEntry* oldEntry, const AntispamEntry* newEntry) {
    return list ? list->Replace(oldEntry, newEntry) : E_INVALIDARG;
}
HRESULT CallGetFirst(IAntispamList* list, AntispamEntry* out) { return list ? list->GetFirst(out) : E_INVALIDARG; }
HRESULT CallGetNext(IAntispamList* list, AntispamEntry* out) { return list ? list->GetNext(out) : E_INVALIDARG; }
HRESULT CallSave(IAntispamList* list) { return list ? list->Save() : E_INVALIDARG; }
HRESULT CallInit(const WCHAR* folder) { return g_antispam ? g_antispam->SetFolder(folder) : E_FAIL; }

// The entries are stored one by one, not as a unit. The binding lock keeps a caller from seeing a
// half-changed table. An entry added to the struct needs a line here and a stub in the initialiser
// below.
void SetTable(bool bound) {
    AntispamFunctionTable& t = Antispam();
    t.setFlags = bound ? &CallSetFlags : &StubFlags;
    t.openList = bound ? &CallOpenList : &StubOpen;
    t.closeList = bound ? &CallCloseList : &StubList;
    t.add = bound ? &CallAdd : &StubEntry;
    t.remove = bound ? &CallDelete : &StubEntry;
    t.clear = bound ? &CallClear : &StubList;
    t.replace = bound ? &CallReplace : &StubReplace;
    t.getFirst = bound ? &CallGetFirst : &StubOut;
    t.getNext = bound ? &CallGetNext : &StubOut;
    t.save = bound ? &CallSave : &StubList;
    t.init = bound ? &CallInit : &StubFolder;
}

bool BindAntispam(HMODULE module) {
    auto create = reinterpret_cast<CreateAntispamObjectProc>(GetProcAddressW(module, u"CreateAntispamObject"));
    if (!create) {
        SetTable(false);
        return false;
    }
    IAntispam* object = nullptr;
    create(&object);
    if (!object) return false;
    // The object is set before the table, so the Call functions find it as soon as they can be
    // reached.
    g_antispam = object;
    SetTable(true);
    return true;
}

void UnbindAntispam() {
    // Makes a repeated unbind, or one after a failed bind, do nothing.
    if (!g_antispam) return;
    // Stop needs a live object, so it comes before the reference is given up.
    g_antispam->Stop();
    g_antispam->Release();
    SetTable(false);
    g_antispam = nullptr;
}

}  // namespace

// constinit fills the table at compile time, so static constructors elsewhere already find the
// stubs. The order must follow the fields of the struct.
constinit AntispamFunctionTable g_antispamTable{&StubFlags, &StubOpen,  &StubList,    &StubEntry,
                                                &StubEntry, &StubList,  &StubReplace, &StubOut,
                                                &StubOut,   &StubList,  &StubFolder};

AntispamFunctionTable& Antispam() { return g_antispamTable; }

CBoundLibrary& AntispamLibrary() {
    // Made on first use, so it does not depend on the order in which static objects are
    // constructed.
    static CBoundLibrary library(kAntispamFile, &BindAntispam, &UnbindAntispam);
    return library;
}

BOOL LoadAntispamLibrary(const WCHAR* folder) { return AntispamLibrary().Load(folder); }
BOOL FreeAntispamLibrary() { return AntispamLibrary().Release(); }

IAntispam* AntispamObjectRef() {
    std::lock_guard lock(BindingLock());
    // The test and AddRef share one lock, so the object cannot be unbound between them.
    if (g_antispam) g_antispam->AddRef();
    return g_antispam;
}

}  // namespace zep::service
