// Pocket Outlook's in-process server: the application object over the device's items, its
// folders and item collections; DllRegisterServer registers it in the device.
#include <atomic>
#include <new>

#include "zep/com_object.h"
#include "zep/module.h"
#include "zep/phone.h"
#include "zep/pimstore.h"
#include "zep/winreg.h"

// C linkage keeps the entry points' names unmangled and default visibility keeps them exported, so
// that a loader can find them by name.
#define PIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// DllCanUnloadNow needs both counts at zero: this one follows the live objects, g_locks the
// LockServer calls.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

// Counted, so that the server can tell when it may be unloaded.
template <typename Interface>
class CPimObject : public zep::CComObject<Interface> {
protected:
    // Counting in the base's constructor and destructor covers the factory, the application, the
    // folders and the collections alike, so one still referenced by a client keeps the module from
    // reporting that it can go.
    CPimObject() { ++g_objects; }
    ~CPimObject() override { --g_objects; }
};

// The collection reads the store at each call, so a count is the folder's count at that moment.
class CItemCollection final : public CPimObject<IPOutlookItemCollection> {
public:
    explicit CItemCollection(int folder) : folder_(folder) {}
    // The list is empty because pimstore.h defines no IID for this interface; callers get a
    // collection from get_Items, not by asking for its IID.
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->Query(iid, object, {}); }
    HRESULT get_Count(int* count) override {
        if (count == nullptr) return E_POINTER;
        std::vector<std::u16string> items;
        // When the listing fails, *count becomes 0 and the failure is returned, so the caller's
        // variable never keeps a stale number.
        HRESULT hr = zep::phone::ListPimItems(static_cast<DWORD>(folder_), &items);
        *count = SUCCEEDED(hr) ? static_cast<int>(items.size()) : 0;
        return hr;
    }
    HRESULT Remove(int position) override {
        // Checked before the cast: as a DWORD, -1 would turn into 4294967295. The upper bound is
        // left to RemovePimItemAt, which knows how many items the folder has.
        if (position < 1) return E_INVALIDARG;
        return zep::phone::RemovePimItemAt(static_cast<DWORD>(folder_), static_cast<DWORD>(position));
    }

private:
    int folder_;
};

class CFolder final : public CPimObject<IFolder> {
public:
    explicit CFolder(int folder) : folder_(folder) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->Query(iid, object, {}); }
    // The collection gets the folder's number, not a pointer to this folder, so it goes on working
    // after the folder is released.
    HRESULT get_Items(IPOutlookItemCollection** items) override {
        if (items == nullptr) return E_POINTER;
        *items = new (std::nothrow) CItemCollection(folder_);
        return *items ? S_OK : E_OUTOFMEMORY;
    }

private:
    int folder_;
};

class CApplication final : public CPimObject<IPOutlookApp> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->Query(iid, object, {&IID_IPOutlookApp}); }
    // The window is ignored, and logging on again while logged on also succeeds; logons aren't
    // counted, so one Logoff ends them.
    HRESULT Logon(LONG_PTR) override {
        loggedOn_ = true;
        return S_OK;
    }
    HRESULT Logoff() override {
        if (!loggedOn_) return E_FAIL;
        loggedOn_ = false;
        return S_OK;
    }
    HRESULT GetDefaultFolder(int folder, IFolder** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        // Logon is tested before the folder number, so an unknown folder asked for before logon
        // gives E_FAIL, not E_INVALIDARG. Folders handed out earlier don't look at this flag and
        // outlast a Logoff.
        if (!loggedOn_) return E_FAIL;
        if (!zep::phone::IsPimFolder(static_cast<DWORD>(folder))) return E_INVALIDARG;
        *result = new (std::nothrow) CFolder(folder);
        return *result ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::atomic<bool> loggedOn_{false};
};

class CFactory final : public CPimObject<IClassFactory> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->Query(iid, object, {&IID_IClassFactory}); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) CApplication;
        if (!created) return E_OUTOFMEMORY;
        // A new object starts with one reference. QueryInterface adds the caller's, and the
        // Release below drops the first, which also destroys the object when the interface isn't
        // supported. DllGetClassObject treats the factory the same way.
        HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};

// StringFromGUID2 writes the braces too, so the key reads
// CLSID\{05058F23-20BE-11D2-8F18-0000F87A4335}. Registering and unregistering both build it here
// and so agree on the place.
std::u16string ClassKey() {
    WCHAR text[ZEP_GUID_STRING_SIZE];
    StringFromGUID2(CLSID_Application, text, ZEP_GUID_STRING_SIZE);
    return u"CLSID\\" + std::u16string(text);
}

}  // namespace

PIM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Application) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CFactory;
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

PIM_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

PIM_EXPORT HRESULT DllRegisterServer() {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(zep::CurrentModule(), path, MAX_PATH);
    // Zero means the call failed and MAX_PATH means the path was cut off; registering either would
    // point the class at a module that can't be loaded.
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    zep::UniqueKey key;
    std::u16string server = ClassKey() + u"\\InprocServer32";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, 0, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The null value name selects the key's default value, where COM looks for the server's path.
    // The size is in bytes and includes the terminator: a path of 20 characters gives (20 + 1) * 2
    // = 42.
    if (RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       (length + 1) * sizeof(WCHAR)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

PIM_EXPORT HRESULT DllUnregisterServer() {
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey().c_str()) == ERROR_SUCCESS ? S_OK : E_FAIL;
}
