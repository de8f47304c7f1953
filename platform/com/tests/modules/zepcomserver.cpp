// An in-process server for the COM tests: one class with one interface, a class factory with
// server locks, and the registration exports a device command calls.
#include <atomic>
#include <new>

#include "../com_test_server.h"
#include "zep/module.h"
#include "zep/winreg.h"

// Hands out one COM class through a class factory and writes its registry entry. A caller gets the
// factory from DllGetClassObject, and the factory's CreateInstance makes the objects. Two
// module-wide atomic counters, live objects and server locks, feed DllCanUnloadNow.
// DllRegisterServer stands apart from that path and records where this module's file lies.
#define ZEP_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

class CTestObject final : public IZepTestValue {
public:
    CTestObject() { ++g_objects; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IZepTestValue) {
            *object = static_cast<IZepTestValue*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ is gone once delete this has run.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetValue(DWORD* value) override {
        *value = kZepTestValue;
        return S_OK;
    }

private:
    ~CTestObject() { --g_objects; }
    // Starts at 1, the creator's own reference, which the creator must release after
    // QueryInterface has added the caller's.
    std::atomic<ULONG> refs_{1};
};

class CFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) CTestObject;
        if (!created) return E_OUTOFMEMORY;
        HRESULT hr = created->QueryInterface(iid, object);
        // Drops the creation reference. On success the count goes 1, 2, 1 and the caller owns the
        // object; for an unsupported iid it goes 1, 0 and the object is deleted here.
        created->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Locks nest: two TRUE calls need two FALSE calls before the count is back at 0.
        g_locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    ~CFactory() = default;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

ZEP_TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!(clsid == CLSID_ZepTestObject)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CFactory;
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

ZEP_TEST_EXPORT HRESULT DllCanUnloadNow() {
    return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

ZEP_TEST_EXPORT HRESULT DllRegisterServer() {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(zep::CurrentModule(), path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so only 1 to MAX_PATH - 1 characters go on.
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    WCHAR clsid[ZEP_GUID_STRING_SIZE];
    StringFromGUID2(CLSID_ZepTestObject, clsid, ZEP_GUID_STRING_SIZE);
    std::u16string keyPath = u"\\CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
    zep::UniqueKey key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, 0, 0, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return E_FAIL;
    // The null name sets the key's default value. The size is in bytes and includes the
    // terminator: a path of 20 characters gives 21 * 2 = 42.
    if (RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       (length + 1) * sizeof(WCHAR)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}
