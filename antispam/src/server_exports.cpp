// The exports of the rule client's in-process server: its class object, the unload test, and
// its registration with COM and with the SMS inbox.
#include <new>
#include <string>

#include "c_factory.h"
#include "server_state.h"
#include "zep/antispam/antispam.h"
#include "zep/debug.h"
#include "zep/module.h"
#include "zep/winreg.h"

#define ANTISPAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr WCHAR kRulesKey[] = u"\\Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules";

std::u16string ClassKey() { return std::u16string(u"\\CLSID\\") + CLSID_SmsRuleClient_String; }

}  // namespace

// Serves one class and refuses other CLSIDs before a factory is made. The factory starts with one
// reference, QueryInterface adds the caller's and Release drops the first, so an unsupported iid
// deletes the factory again and its error is returned.
ANTISPAM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    // The trace goes to the debug output: a file at a fixed path could be a planted link.
    OutputDebugStringA("DllGetClassObject(1)\n");
    if (!(clsid == CLSID_SmsRuleClient)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// S_FALSE keeps the library loaded while a LockServer lock is held or a factory or rule client
// lives.
ANTISPAM_EXPORT HRESULT DllCanUnloadNow() { return server_state::CanUnload() ? S_OK : S_FALSE; }

// Makes two registrations: the class with this module's path under InprocServer32, for COM, and a
// value named after the CLSID under the rules key, for the SMS inbox. The first step that fails
// ends it with E_FAIL.
ANTISPAM_EXPORT HRESULT DllRegisterServer() {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(zep::CurrentModule(), path, MAX_PATH);
    // A path that does not fit is reported as a length equal to the buffer size. Registering such
    // a cut path would point COM at a wrong file.
    if (length == 0 || length >= MAX_PATH) return E_FAIL;

    zep::UniqueKey classKey, serverKey, rulesKey;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                        classKey.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    if (RegCreateKeyExW(classKey.get(), u"InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                        serverKey.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // REG_SZ data is measured in bytes with its terminator: a path of 20 characters is written as
    // 21 * 2 = 42 bytes.
    if (RegSetValueExW(serverKey.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       (length + 1) * sizeof(WCHAR)) != ERROR_SUCCESS)
        return E_FAIL;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                        rulesKey.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const DWORD one = 1;
    if (RegSetValueExW(rulesKey.get(), CLSID_SmsRuleClient_String, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                       sizeof(one)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// The results of the two deletes are not looked at, so unregistering a server that was not
// registered still gives S_OK.
ANTISPAM_EXPORT HRESULT DllUnregisterServer() {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey().c_str() + 1);  // "CLSID\{...}", with its subkey
    zep::UniqueKey rulesKey;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRulesKey + 1, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                        rulesKey.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    RegDeleteValueW(rulesKey.get(), CLSID_SmsRuleClient_String);
    return S_OK;
}
