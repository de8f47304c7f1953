/*
 * Tests the anti-spam service through its COM-style interfaces, checking result codes together
 * with what they leave in list files, registry and the named event. Each test starts with one
 * service object whose folder is set, opens lists from it and changes them in memory; Save brings
 * a change to the file, where another list object can see it. Damaged files are made by writing
 * raw bytes on the host side, past the interfaces.
 */
#include <gtest/gtest.h>

#include "antispam_fixture.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/sync.h"
#include "zep/winreg.h"

namespace {

using namespace antispam_test;

// Releases a COM-style object once.
template <class T>
struct Ref {
    T* p = nullptr;
    // The pointer stays null when a create or open failed. Copying a Ref would release the same
    // reference twice, so helpers take it by reference.
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T** put() { return &p; }
};

class AntispamObjects : public AntispamDevice {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use antispam_
    // unchecked.
    void SetUp() override {
        CreateAntispamObject(antispam_.put());
        ASSERT_NE(antispam_.p, nullptr);
        ASSERT_EQ(antispam_->SetFolder(LIST_FOLDER), S_OK);
    }
    // ASSERT_EQ returns from the enclosing function, which must be void; hence the out parameter.
    // On failure only this helper is left, and the calling test runs on.
    void Open(int list, Ref<IAntispamList>& out, BOOL dropExpired = TRUE) {
        ASSERT_EQ(antispam_->OpenList(list, dropExpired, out.put()), S_OK);
    }
    static bool AliveEventExists() {
        // OpenEventW opens an existing event and never creates one, so the probe cannot bring
        // about what it looks for. The handle is closed on return and does not keep the event
        // alive.
        zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, ANTISPAM_ALIVE_EVENT));
        return event.valid();
    }
    std::vector<std::u16string> Walk(IAntispamList* list) {
        std::vector<std::u16string> out;
        AntispamEntry entry{};
        // Any result other than S_OK ends the walk, so an error looks like the end of the list.
        // The walk also moves the list's own cursor, which matters to a later GetNext.
        for (HRESULT hr = list->GetFirst(&entry); hr == S_OK; hr = list->GetNext(&entry))
            out.push_back(std::u16string(entry.number) + u"|" + entry.text);
        return out;
    }

    // Members of the derived class are destroyed before those of the base, so the service object
    // is released while device_ still exists.
    Ref<IAntispam> antispam_;
};

TEST_F(AntispamObjects, CreateAndQueryInterface) {
    CreateAntispamObject(nullptr);
    Ref<IAntispam> other;
    CreateAntispamObject(other.put());
    ASSERT_NE(other.p, nullptr);
    EXPECT_NE(other.p, antispam_.p);

    void* out = nullptr;
    EXPECT_EQ(antispam_->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, antispam_.p);
    // Release returns the remaining count: 1 shows that QueryInterface had added exactly one
    // reference to the one from creation.
    EXPECT_EQ(antispam_->Release(), 1u);
    EXPECT_EQ(antispam_->QueryInterface(GUID{}, &out), S_OK);
    EXPECT_EQ(antispam_->Release(), 1u);
    // A non-null start value, so that the null seen afterwards must come from the refused call.
    out = &out;
    EXPECT_EQ(antispam_->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(antispam_->AddRef(), 2u);
    EXPECT_EQ(antispam_->Release(), 1u);
}

TEST_F(AntispamObjects, OpenListCodes) {
    Ref<IAntispamList> list;
    EXPECT_EQ(antispam_->OpenList(3, TRUE, list.put()), E_INVALIDARG);
    EXPECT_EQ(antispam_->OpenList(-1, TRUE, list.put()), E_INVALIDARG);
    EXPECT_EQ(antispam_->OpenList(0, TRUE, nullptr), E_INVALIDARG);
    // A folder but no list file: an empty list.
    ASSERT_EQ(antispam_->OpenList(2, TRUE, list.put()), S_OK);
    AntispamEntry entry{};
    EXPECT_EQ(list->GetFirst(&entry), AS_E_NOT_FOUND);
    EXPECT_EQ(list->GetFirst(nullptr), E_INVALIDARG);

    // Three bytes are less than the 8-byte record header, so the file cannot hold a record.
    WriteHostFile(BlackFile(), Bytes{1, 2, 3});
    Ref<IAntispamList> damaged;
    // A pointer that is no list object: the failing OpenList has to overwrite it with null, or the
    // destructor of Ref would call Release through it.
    damaged.p = reinterpret_cast<IAntispamList*>(&entry);
    EXPECT_EQ(antispam_->OpenList(0, TRUE, damaged.put()), E_ACCESSDENIED);
    EXPECT_EQ(damaged.p, nullptr);

    Ref<IAntispam> bare;
    CreateAntispamObject(bare.put());
    EXPECT_EQ(bare->OpenList(0, TRUE, list.put()), E_FAIL);
    EXPECT_EQ(bare->SetFolder(nullptr), S_OK);
    EXPECT_EQ(bare->OpenList(0, TRUE, list.put()), E_FAIL);
}

TEST_F(AntispamObjects, SetFolderCodes) {
    EXPECT_EQ(antispam_->SetFolder(u"\\made\\for\\lists"), S_OK);
    EXPECT_NE(GetFileAttributesW(u"\\made\\for\\lists"), INVALID_FILE_ATTRIBUTES);
    // A plain file stands where the parent folder would have to be, so the path cannot be created.
    WriteHostFile(Host("file"), Bytes{1});
    EXPECT_EQ(antispam_->SetFolder(u"\\file\\lists"), E_INVALIDARG);
    // The lists cannot live in a folder of more than 127 characters: refused, not cut.
    EXPECT_EQ(antispam_->SetFolder((u"\\" + Repeat(u'f', 127)).c_str()), E_INVALIDARG);
    EXPECT_EQ(antispam_->SetFolder((u"\\" + Repeat(u'f', 126)).c_str()), S_OK);
    EXPECT_EQ(antispam_->Refresh(), S_OK);
    EXPECT_EQ(antispam_->SetFlags(0), S_OK);
}

TEST_F(AntispamObjects, AddDeleteAndTheOtherList) {
    Ref<IAntispamList> black, white;
    Open(AS_LIST_BLACK, black);
    Open(AS_LIST_WHITE, white);
    const AntispamEntry spammer = Entry(u"5550001", u"");
    EXPECT_EQ(black->Add(nullptr), E_INVALIDARG);
    EXPECT_EQ(black->Add(&spammer), S_OK);
    EXPECT_EQ(black->Add(&spammer), AS_E_IN_THIS_LIST);
    const AntispamEntry nothing = Entry(u"", u"");
    EXPECT_EQ(black->Add(&nothing), E_INVALIDARG);
    // Without this Save the black list's file would lack the entry, and the white list's Add below
    // would not find it.
    ASSERT_EQ(black->Save(), S_OK);

    // The white list reads the black list from its file.
    EXPECT_EQ(white->Add(&spammer), AS_E_IN_OTHER_LIST);
    // Same number, but the mask has one more bit. Across the lists only an identical mask makes
    // the same entry, so this one is accepted.
    const AntispamEntry otherKind = Entry(u"5550001", u"", AS_TYPE_SMS | AS_TYPE_MMS);
    EXPECT_EQ(white->Add(&otherKind), S_OK);

    EXPECT_EQ(black->Delete(nullptr), E_INVALIDARG);
    EXPECT_EQ(black->Delete(&nothing), E_INVALIDARG);
    const AntispamEntry stranger = Entry(u"5550002", u"");
    EXPECT_EQ(black->Delete(&stranger), AS_E_NOT_FOUND);
    EXPECT_EQ(black->Delete(&spammer), S_OK);
    EXPECT_EQ(black->Clear(), S_OK);

    // The other list's file is damaged: nothing is added.
    WriteHostFile(BlackFile(), Bytes{9, 9, 9});
    const AntispamEntry friendly = Entry(u"5550003", u"");
    EXPECT_EQ(white->Add(&friendly), E_ACCESSDENIED);
    // Only the entry added earlier is there: the refused Add left the list in memory alone.
    EXPECT_EQ(Walk(white.p), (std::vector<std::u16string>{u"5550001|"}));
}

TEST_F(AntispamObjects, ReplaceCodes) {
    Ref<IAntispamList> black, white;
    Open(AS_LIST_BLACK, black);
    Open(AS_LIST_WHITE, white);
    const AntispamEntry a = Entry(u"111", u""), b = Entry(u"222", u""), c = Entry(u"", u"offer");
    ASSERT_EQ(black->Add(&a), S_OK);
    ASSERT_EQ(black->Add(&b), S_OK);
    ASSERT_EQ(white->Add(&c), S_OK);
    ASSERT_EQ(white->Save(), S_OK);

    EXPECT_EQ(black->Replace(nullptr, &a), E_INVALIDARG);
    EXPECT_EQ(black->Replace(&a, nullptr), E_INVALIDARG);
    // The expiry lies 100000 seconds, a little under 28 hours, ahead, so the entry cannot expire
    // while the test runs.
    const AntispamEntry missing = Entry(u"999", u""), fresh = Entry(u"333", u"", AS_TYPE_SMS, GetTimeSeconds() + 100000);
    EXPECT_EQ(black->Replace(&missing, &fresh), AS_E_NOT_FOUND);
    EXPECT_EQ(black->Replace(&a, &b), AS_E_IN_OTHER_LIST);  // already in this list
    EXPECT_EQ(black->Replace(&a, &c), AS_E_IN_OTHER_LIST);  // in the white list
    // The refused replacements changed neither the entries nor their order.
    EXPECT_EQ(Walk(black.p), (std::vector<std::u16string>{u"111|", u"222|"}));

    EXPECT_EQ(black->Replace(&a, &fresh), S_OK);
    // The new entry stands first, in the place of the old one, and is not appended.
    EXPECT_EQ(Walk(black.p), (std::vector<std::u16string>{u"333|", u"222|"}));
    // The new entry keeps its own expiry; GetFirst leaves the caller's expiry alone.
    AntispamEntry out{};
    out.expiry = 77;
    ASSERT_EQ(black->GetFirst(&out), S_OK);
    EXPECT_EQ(out.expiry, 77u);
    ASSERT_EQ(black->Save(), S_OK);
    CSpamListStore saved;
    saved.SetFolder(LIST_FOLDER);
    // Read straight from the file with dropExpired off, so the comparison covers the stored expiry
    // itself.
    ASSERT_EQ(LoadList(saved, true, false), 0);
    EXPECT_EQ(saved.List().front().expiry, fresh.expiry);
}

TEST_F(AntispamObjects, LongEntriesCanBeFoundAndReplaced) {
    Ref<IAntispamList> black;
    Open(AS_LIST_BLACK, black);
    // 100 characters are stored as 63. Finding the entry again by the full input works because the
    // input is cut in the same way before it is compared.
    const AntispamEntry longText = Entry(u"", Repeat(u'z', 100));
    ASSERT_EQ(black->Add(&longText), S_OK);
    EXPECT_EQ(black->Add(&longText), AS_E_IN_THIS_LIST);
    const AntispamEntry shorter = Entry(u"", u"zz");
    EXPECT_EQ(black->Replace(&longText, &shorter), S_OK);
    EXPECT_EQ(black->Delete(&shorter), S_OK);
    ASSERT_EQ(black->Add(&longText), S_OK);
    EXPECT_EQ(black->Delete(&longText), S_OK);
}

TEST_F(AntispamObjects, WalkAndSave) {
    Ref<IAntispamList> black;
    Open(AS_LIST_BLACK, black);
    for (const char16_t* n : {u"1", u"2", u"3"}) {
        const AntispamEntry e = Entry(n, u"t");
        ASSERT_EQ(black->Add(&e), S_OK);
    }
    AntispamEntry out{};
    EXPECT_EQ(black->GetNext(nullptr), E_INVALIDARG);
    EXPECT_EQ(Walk(black.p), (std::vector<std::u16string>{u"1|t", u"2|t", u"3|t"}));
    // The walk has stopped on the last entry, and asking again still reports the end instead of
    // starting over.
    EXPECT_EQ(black->GetNext(&out), AS_E_NOT_FOUND);
    ASSERT_EQ(black->Save(), S_OK);

    // An open list keeps what it read; a new one sees the file.
    Ref<IAntispamList> again;
    Open(AS_LIST_BLACK, again);
    EXPECT_EQ(Walk(again.p).size(), 3u);

    // The folder is gone and cannot be made again: E_ACCESSDENIED, the memory keeps the change.
    const AntispamEntry more = Entry(u"4", u"");
    ASSERT_EQ(black->Add(&more), S_OK);
    std::filesystem::remove_all(Host("lists"));
    // A file named like the folder keeps Save from making the folder anew.
    WriteHostFile(Host("lists"), Bytes{1});
    EXPECT_EQ(black->Save(), E_ACCESSDENIED);
    EXPECT_EQ(Walk(black.p).size(), 4u);
}

TEST_F(AntispamObjects, ApplyPublishesTheConfigurationAndHoldsOneEvent) {
    EXPECT_FALSE(AliveEventExists());
    ASSERT_EQ(antispam_->SetFlags(0), S_OK);
    ASSERT_EQ(antispam_->Apply(), S_OK);
    EXPECT_TRUE(AliveEventExists());

    zep::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()), ERROR_SUCCESS);
    WCHAR folder[64] = {};
    DWORD type = 0, size = sizeof(folder);
    ASSERT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(folder), LIST_FOLDER);
    EXPECT_EQ(size, sizeof(LIST_FOLDER));
    // A start value that differs from the expected 0, so a query that wrote nothing would be
    // noticed.
    DWORD flags = 99;
    size = sizeof(flags);
    ASSERT_EQ(RegQueryValueExW(key.get(), ANTISPAM_FLAGS_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(flags, 0u);
    key.reset();

    // Applied twice, stopped once: the event is gone.
    ASSERT_EQ(antispam_->Apply(), S_OK);
    ASSERT_EQ(antispam_->Stop(), S_OK);
    EXPECT_FALSE(AliveEventExists());
    EXPECT_EQ(antispam_->Stop(), S_OK);
    ASSERT_EQ(antispam_->Apply(), S_OK);
    EXPECT_TRUE(AliveEventExists());

    // The key is volatile: a device start drops it.
    ASSERT_EQ(zep::DropVolatileRegistryKeys(), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()), ERROR_FILE_NOT_FOUND);

    // Released, the object closes its event.
    antispam_->Release();
    // The reference was given up by hand, so the pointer is cleared to keep Ref from releasing it
    // again.
    antispam_.p = nullptr;
    EXPECT_FALSE(AliveEventExists());
}

TEST_F(AntispamObjects, ApplyWithoutFolderWritesTheEmptyString) {
    Ref<IAntispam> bare;
    CreateAntispamObject(bare.put());
    ASSERT_EQ(bare->Apply(), S_OK);
    zep::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()), ERROR_SUCCESS);
    // The buffer starts with a character, so the zero read below must come from the registry. The
    // size of 2 bytes is a lone UTF-16 terminator.
    WCHAR folder[8] = {u'x'};
    DWORD size = sizeof(folder), flags = 0, flagsSize = sizeof(flags);
    ASSERT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(folder[0], 0);
    ASSERT_EQ(RegQueryValueExW(key.get(), ANTISPAM_FLAGS_VALUE, nullptr, nullptr, reinterpret_cast<BYTE*>(&flags),
                               &flagsSize),
              ERROR_SUCCESS);
    // SetFlags was not called, so this is the value a new object starts with.
    EXPECT_EQ(flags, ANTISPAM_FLAG_CONTACTS_PASS);
}

}  // namespace
