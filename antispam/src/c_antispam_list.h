// CAntispamList: one open black or white list of the service. It holds the list as it was read
// when it was opened; Save writes it back. No lock: the service uses it on its main thread.
#pragma once

#include <atomic>

#include "spam_list_store.h"
#include "zep/antispam/antispam.h"

class CAntispamList final : public IAntispamList {
public:
    // A list object over folder (at most 127 characters); reads nothing yet.
    CAntispamList(const WCHAR* folder, bool isBlack, bool dropExpired);

    // LoadList of this list: 0 or its code.
    int Load();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Add(const AntispamEntry* entry) override;
    HRESULT Delete(const AntispamEntry* entry) override;
    HRESULT Clear() override;
    HRESULT Replace(const AntispamEntry* oldEntry, const AntispamEntry* newEntry) override;
    HRESULT GetFirst(AntispamEntry* out) override;
    HRESULT GetNext(AntispamEntry* out) override;
    HRESULT Save() override;

private:
    ~CAntispamList() = default;
    // The other list of the same folder, read afresh: S_OK with *found telling whether it holds
    // the entry; E_ACCESSDENIED when it cannot be read.
    HRESULT OtherListHolds(const AntispamEntry& entry, bool* found);
    static HRESULT CopyOut(const SpamListItem& view, AntispamEntry* out);

    std::atomic<ULONG> refs_{1};
    CSpamListStore store_;
    bool isBlack_;
    bool dropExpired_;
};

// QueryInterface of the anti-spam objects: IID_IUnknown or the all-zero GUID give the object
// with one more reference; anything else E_NOINTERFACE with a NULL out.
HRESULT QueryAntispamObject(IUnknown* self, REFIID iid, void** object);
