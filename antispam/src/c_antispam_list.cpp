/*
 * Edits one black or white list in memory for the service, turning caller entries into store items
 * and store results into HRESULTs. Load has to run before the edits, since it empties the store
 * before reading the file, and the edits reach the disk only through Save. Add and Replace also
 * read the opposite list from the same folder and refuse an entry that it holds. GetFirst and
 * GetNext share the store's cursor with Replace, so a Replace that searches moves a running
 * enumeration.
 */
#include "c_antispam_list.h"

#include "spam_list_file.h"
#include "zep/text.h"

HRESULT QueryAntispamObject(IUnknown* self, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == GUID{}) {
        self->AddRef();
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

CAntispamList::CAntispamList(const WCHAR* folder, bool isBlack, bool dropExpired)
    : isBlack_(isBlack), dropExpired_(dropExpired) {
    store_.SetFolder(folder);
}

int CAntispamList::Load() { return LoadList(store_, isBlack_, dropExpired_); }

HRESULT CAntispamList::QueryInterface(REFIID iid, void** object) {
    return QueryAntispamObject(this, iid, object);
}

ULONG CAntispamList::AddRef() { return ++refs_; }

ULONG CAntispamList::Release() {
    // The new count is kept in a local because refs_ no longer exists once delete has run.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CAntispamList::OtherListHolds(const AntispamEntry& entry, bool* found) {
    CSpamListStore other;
    // A separate store is filled, so the items and the cursor of this list stay as they are. The
    // other list is seen as last saved, without edits still held by another open list object.
    other.SetFolder(store_.Folder());
    if (LoadList(other, !isBlack_, dropExpired_) != 0) return E_ACCESSDENIED;
    *found = other.ContainsSame(entry);
    return S_OK;
}

HRESULT CAntispamList::Add(const AntispamEntry* entry) {
    if (entry == nullptr) return E_INVALIDARG;
    bool inOther = false;
    // The other list is asked first: an entry present in both gives AS_E_IN_OTHER_LIST, not
    // AS_E_IN_THIS_LIST.
    if (HRESULT hr = OtherListHolds(*entry, &inOther); FAILED(hr)) return hr;
    if (inOther) return AS_E_IN_OTHER_LIST;
    SpamListItem item = ItemOfEntry(*entry);
    // An added entry never expires, whatever expiry the caller passed.
    item.expiry = AS_EXPIRY_NEVER;
    switch (store_.Insert(item)) {
        case SPAM_RC_OK: return S_OK;
        case SPAM_RC_DUPLICATE: return AS_E_IN_THIS_LIST;
        case SPAM_RC_BAD_ITEM: return E_INVALIDARG;
        default: return E_OUTOFMEMORY;
    }
}

HRESULT CAntispamList::Delete(const AntispamEntry* entry) {
    if (entry == nullptr) return E_INVALIDARG;
    switch (store_.Remove(ItemOfEntry(*entry))) {
        case SPAM_RC_OK: return S_OK;
        case SPAM_RC_BAD_ITEM: return E_INVALIDARG;
        default: return AS_E_NOT_FOUND;
    }
}

HRESULT CAntispamList::Clear() {
    // RemoveAll also clears the store's dropExpired; the list keeps its own.
    store_.RemoveAll();
    store_.SetDropExpired(dropExpired_);
    return S_OK;
}

HRESULT CAntispamList::Replace(const AntispamEntry* oldEntry, const AntispamEntry* newEntry) {
    if (oldEntry == nullptr || newEntry == nullptr) return E_INVALIDARG;
    if (store_.ContainsSame(*newEntry)) return AS_E_IN_OTHER_LIST;
    bool inOther = false;
    if (HRESULT hr = OtherListHolds(*newEntry, &inOther); FAILED(hr)) return hr;
    if (inOther) return AS_E_IN_OTHER_LIST;

    // First and Next with a null view just move the cursor, which Current and ReplaceCurrent then
    // use. The first item equal to oldEntry is the one replaced.
    for (int rc = store_.First(nullptr); rc == SPAM_RC_OK; rc = store_.Next(nullptr)) {
        if (!IsSameEntry(*store_.Current(), *oldEntry)) continue;
        return store_.ReplaceCurrent(ItemOfEntry(*newEntry)) == SPAM_RC_OK ? S_OK : AS_E_NOT_FOUND;
    }
    return AS_E_NOT_FOUND;
}

namespace {

// A counted string of the store as text: up to its first 0, never past its counted elements
// (a string loaded from a file may lack a terminator among them).
std::u16string_view CountedText(const WCHAR* s, DWORD length) {
    if (s == nullptr) return {};
    // With length 4, the elements 1 2 0 9 give "12", and 1 2 3 4 without a 0 give all four.
    return std::u16string_view(s, zep::WideLengthBounded(s, length));
}

}  // namespace

HRESULT CAntispamList::CopyOut(const SpamListItem& view, AntispamEntry* out) {
    out->typeMask = view.typeMask;
    zep::WideCopy(out->number, AS_NUMBER_CHARS, CountedText(view.number, view.numberLength));
    zep::WideCopy(out->text, AS_TEXT_CHARS, CountedText(view.text, view.textLength));
    return S_OK;
}

HRESULT CAntispamList::GetFirst(AntispamEntry* out) {
    if (out == nullptr) return E_INVALIDARG;
    SpamListItem view;
    if (store_.First(&view) != SPAM_RC_OK) return AS_E_NOT_FOUND;
    return CopyOut(view, out);
}

HRESULT CAntispamList::GetNext(AntispamEntry* out) {
    if (out == nullptr) return E_INVALIDARG;
    SpamListItem view;
    if (store_.Next(&view) != SPAM_RC_OK) return AS_E_NOT_FOUND;
    return CopyOut(view, out);
}

HRESULT CAntispamList::Save() { return SaveList(store_, isBlack_) == 0 ? S_OK : E_ACCESSDENIED; }
