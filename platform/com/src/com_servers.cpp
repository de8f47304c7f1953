// In-process servers: the class's registration names the module, which stays loaded (one
// counted load per process) until CoFreeUnusedLibraries finds that it can go.
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com_internal.h"
#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace {

// The table owns one load of handle. A pointer to an entry holds only while the table's mutex is
// held, since a push_back or erase by another thread can move the entries.
struct LoadedServer {
    std::u16string module;  // as registered, compared without case
    HMODULE handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;  // NULL: the module stays
    int callsInside = 0;  // creations running now; a server is never unloaded under them
};

struct ServerTable {
    std::mutex mutex;
    std::vector<LoadedServer> servers;
};

ServerTable& Table() {
    static ServerTable* table = new ServerTable;  // lives until exit, after every static
    return *table;
}

// The module of HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (its default value).
HRESULT RegisteredModule(REFCLSID clsid, std::u16string* module) {
    WCHAR text[ZEP_GUID_STRING_SIZE];
    StringFromGUID2(clsid, text, ZEP_GUID_STRING_SIZE);
    std::u16string path = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    zep::UniqueKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0;
    DWORD size = 0;
    // The first query gets only type and size, so that a value of another type or an overlong one
    // is refused before any buffer is made.
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > (MAX_PATH + 1) * sizeof(WCHAR))
        return REGDB_E_CLASSNOTREG;
    // One element beyond the data stays zero, so a value stored without a terminator still ends:
    // 34 bytes give 17 characters and an 18th element.
    std::vector<WCHAR> value(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    module->assign(value.data(), zep::WideLengthBounded(value.data(), value.size()));
    return module->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

LoadedServer* FindLocked(ServerTable& table, const std::u16string& module) {
    for (auto& server : table.servers)
        if (zep::WideEqualNoCase(server.module, module)) return &server;
    return nullptr;
}

// Finds or loads the server and marks a call inside it; the caller ends the call with Leave.
HRESULT Enter(const std::u16string& module, LPFNGETCLASSOBJECT* getClassObject) {
    auto& table = Table();
    {
        std::lock_guard lock(table.mutex);
        if (LoadedServer* server = FindLocked(table, module)) {
            // Counted under the same lock as the lookup, so CoFreeUnusedLibraries cannot unload
            // the module between finding it and calling it.
            ++server->callsInside;
            *getClassObject = server->getClassObject;
            return S_OK;
        }
    }
    // No lock while the loader runs: the module's constructors may use COM themselves.
    HMODULE handle = LoadLibraryW(module.c_str());
    if (!handle) return HRESULT_FROM_WIN32(GetLastError());
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(handle, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(handle, "DllCanUnloadNow"));
    if (!get) {
        FreeLibrary(handle);
        return CO_E_ERRORINDLL;
    }
    bool loadedTwice = false;
    {
        std::lock_guard lock(table.mutex);
        // The table was open during the load, so the search is repeated; without it two racing
        // threads would add two entries for one module.
        LoadedServer* server = FindLocked(table, module);
        if (server) {
            loadedTwice = true;  // another thread loaded it meanwhile
        } else {
            table.servers.push_back(LoadedServer{module, handle, get, canUnload, 0});
            server = &table.servers.back();
        }
        ++server->callsInside;
        *getClassObject = server->getClassObject;
    }
    // The entry already holds a load of its own, so this returns the extra one: two racing loads,
    // one entry, one load left.
    if (loadedTwice) FreeLibrary(handle);
    return S_OK;
}

void Leave(const std::u16string& module) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Searched again by name, as the entry may have moved; it cannot have been erased while
    // callsInside was above 0.
    if (LoadedServer* server = FindLocked(table, module)) --server->callsInside;
}

HRESULT CreateFromServer(REFCLSID clsid, IUnknown* outer, REFIID iid, LPVOID* object) {
    std::u16string module;
    if (HRESULT hr = RegisteredModule(clsid, &module); FAILED(hr)) return hr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    if (HRESULT hr = Enter(module, &getClassObject); FAILED(hr)) return hr;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A server that reports success without a factory would otherwise lead to a call through NULL.
    if (SUCCEEDED(hr) && !factory) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(outer, iid, object);
        // The factory's code lies in the module, so it is released before Leave allows an unload.
        factory->Release();
    }
    Leave(module);
    return hr;
}

}  // namespace

extern "C" {

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!zep::com::ThreadMayCreate()) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    HRESULT hr;
    try {
        hr = CreateFromServer(clsid, outer, iid, object);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Clears whatever a failing server may have stored, so that a failure result does not come
    // with an object.
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    auto& table = Table();
    std::vector<HMODULE> unload;
    {
        std::lock_guard lock(table.mutex);
        auto& servers = table.servers;
        for (auto it = servers.begin(); it != servers.end();) {
            // DllCanUnloadNow runs with the table locked, so it must not create objects itself:
            // the mutex is not recursive.
            if (it->callsInside == 0 && it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unload.push_back(it->handle);
                it = servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Unloading runs the modules' destructors, so it waits until the lock is gone. The entries are
    // already erased, so a creation meanwhile loads the module afresh.
    for (HMODULE handle : unload) FreeLibrary(handle);
}
}
