// CAntispam: the service's configuration object. It keeps the list folder and the flags,
// publishes them under the volatile registry key for the rule client, and holds the named event
// whose existence tells the rule client that the service may be asked.
#pragma once

#include <atomic>
#include <string>

#include "zep/antispam/antispam.h"
#include "zep/handle.h"

class CAntispam final : public IAntispam {
public:
    CAntispam() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetFlags(DWORD flags) override;
    HRESULT SetFolder(const WCHAR* folder) override;
    HRESULT Apply() override;
    HRESULT Stop() override;
    HRESULT OpenList(int list, BOOL dropExpired, IAntispamList** out) override;
    HRESULT Refresh() override;

private:
    ~CAntispam() = default;

    std::atomic<ULONG> refs_{1};
    std::u16string folder_;  // empty: no folder
    DWORD flags_ = ANTISPAM_FLAG_CONTACTS_PASS;
    zep::UniqueHandle aliveEvent_;
};
