// CQuarantine: the IQuarantine of this library.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "zep/fileapi.h"
#include "zep/quarantine/quarantine.h"

namespace zep::quarantine {

class CQuarantine final : public IQuarantine {
public:
    CQuarantine() = default;
    CQuarantine(const CQuarantine&) = delete;
    CQuarantine& operator=(const CQuarantine&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetFolder(const WCHAR* folder) override;
    HRESULT Add(const WCHAR* sourcePath, const WCHAR* info) override;
    HRESULT Delete(const WCHAR* quarantineFile) override;
    HRESULT DeleteAll() override;
    HRESULT Restore(const WCHAR* destination, const WCHAR* quarantineFile) override;
    HRESULT GetInfo(const WCHAR* quarantineFile, QuarantineInfo* out) override;
    HRESULT FindFirst(HANDLE* search, QuarantineInfo* out) override;
    HRESULT FindNext(HANDLE search, QuarantineInfo* out) override;
    HRESULT GetFolder(WCHAR* buffer, DWORD capacity) override;

private:
    ~CQuarantine() override = default;

    // The folder as stored (ending in '\' once SetFolder succeeded); copied under the lock
    // because the SDK front's scanning threads add while the service's thread may set it.
    std::u16string Folder() const;
    // Searches the folder onward from the entry in data to the first quarantine file.
    bool NextQualifying(HANDLE search, WIN32_FIND_DATAW& data, bool advanceFirst,
                        QuarantineInfo* out) const;

    std::atomic<ULONG> references_{1};
    mutable std::mutex folderLock_;
    WCHAR folder_[QUARANTINE_PATH_CHARS] = {};
};

}  // namespace zep::quarantine
