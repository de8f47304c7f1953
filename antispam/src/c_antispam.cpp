#include "c_antispam.h"

#include <new>

#include "c_antispam_list.h"
#include "spam_list_file.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/winreg.h"

HRESULT CAntispam::QueryInterface(REFIID iid, void** object) {
    return QueryAntispamObject(this, iid, object);
}

ULONG CAntispam::AddRef() { return ++refs_; }

ULONG CAntispam::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CAntispam::SetFlags(DWORD flags) {
    flags_ = flags;
    return S_OK;
}

HRESULT CAntispam::SetFolder(const WCHAR* folder) {
    const std::u16string_view wanted = folder ? std::u16string_view(folder) : std::u16string_view();
    // The lists keep at most 127 characters of their folder: a longer one is refused rather than
    // cut, which would put the lists somewhere else.
    if (wanted.size() >= SPAM_FOLDER_CHARS) return E_INVALIDARG;
    // The empty folder is no folder: there is nothing to create, and the lists cannot be opened.
    if (!wanted.empty() && !EnsureFolderExists(std::u16string(wanted).c_str())) return E_INVALIDARG;
    try {
        folder_.assign(wanted);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return Refresh();
}

HRESULT CAntispam::Apply() {
    zep::UniqueKey key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    const auto folderBytes = static_cast<DWORD>((folder_.size() + 1) * sizeof(WCHAR));
    rc = RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                        folderBytes);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.get(), ANTISPAM_FLAGS_VALUE, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&flags_), sizeof(flags_));
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    key.reset();

    // One handle, however often Apply runs: a second one would keep the event alive past Stop.
    if (aliveEvent_) return S_OK;
    aliveEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, ANTISPAM_ALIVE_EVENT));
    if (!aliveEvent_) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT CAntispam::Stop() {
    aliveEvent_.reset();
    return S_OK;
}

HRESULT CAntispam::OpenList(int list, BOOL dropExpired, IAntispamList** out) {
    if (folder_.empty()) return E_FAIL;
    if (out == nullptr || list < 0 || list > 2) return E_INVALIDARG;
    *out = nullptr;
    auto* object = new (std::nothrow) CAntispamList(folder_.c_str(), list == AS_LIST_BLACK, dropExpired != FALSE);
    if (object == nullptr) return E_OUTOFMEMORY;
    if (object->Load() != 0) {
        object->Release();
        return E_ACCESSDENIED;
    }
    *out = object;
    return S_OK;
}

HRESULT CAntispam::Refresh() { return S_OK; }
