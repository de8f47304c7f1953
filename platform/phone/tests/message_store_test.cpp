// The device's SMS store through the messaging calls: as the SMS rule client calls them, as the
// wipe empties every folder, the error results, and two processes sharing one store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zep/mapi.h"
#include "zep/phone.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::phone::SmsFolder;

// Owns one reference and releases it at the end of the scope. put() lets OpenEntry write its
// IUnknown pointer straight into p, which holds because these interfaces derive from IUnknown
// alone. It does not release an earlier pointer, so use it on an empty Ref.
template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    IUnknown** put() { return reinterpret_cast<IUnknown**>(&p); }
};

// Frees a property buffer at the end of the scope. It may stay null, since MAPIFreeBuffer accepts
// that.
struct Buffer {
    LPSPropValue p = nullptr;
    ~Buffer() { MAPIFreeBuffer(p); }
};

class MessageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes a client's path to the store: log on, read the table of stores, open the entry id
        // in its first row.
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session_.p), S_OK);
        Ref<IMAPITable> table;
        ASSERT_EQ(session_->GetMsgStoresTable(MAPI_UNICODE, &table.p), S_OK);
        SRowSet* rows = nullptr;
        ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
        ASSERT_EQ(rows->cRows, 1u);
        // Refers to memory inside rows, so FreeProws has to wait until OpenMsgStore has read the
        // entry id.
        const SPropValue& first = rows->aRow[0].lpProps[0];
        ASSERT_EQ(first.ulPropTag, PR_ENTRYID);
        ASSERT_EQ(session_->OpenMsgStore(0, first.Value.bin.cb, reinterpret_cast<ENTRYID*>(first.Value.bin.lpb),
                                         nullptr, 0, &store_.p),
                  S_OK);
        FreeProws(rows);
    }

    DWORD Deliver(SmsFolder folder, std::u16string_view sender, std::u16string_view text) {
        DWORD id = 0;
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a
        // result cannot do.
        EXPECT_EQ(zep::phone::StoreSms(folder, sender, text, &id), S_OK);
        return id;
    }
    size_t Count(SmsFolder folder) {
        std::vector<zep::phone::StoredMessage> messages;
        EXPECT_EQ(zep::phone::ListSms(folder, &messages), S_OK);
        return messages.size();
    }
    HRESULT Open(const std::vector<BYTE>& id, const IID* iid, ULONG flags, IUnknown** object) {
        ULONG type = 0;
        return store_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<const ENTRYID*>(id.data()), iid,
                                 flags, &type, object);
    }
    // Takes the id by value because SBinary wants a pointer to bytes that are not const.
    HRESULT DeleteOne(IMAPIFolder* folder, std::vector<BYTE> id) {
        SBinary entry{static_cast<ULONG>(id.size()), id.data()};
        ENTRYLIST list{1, &entry};
        return folder->DeleteMessages(&list, 0, nullptr, 0);
    }

    // Declared first so that it is destroyed last: the store and the session are released while
    // their device still exists.
    zep::testing::TempDevice device_;
    Ref<IMAPISession> session_;
    Ref<IMsgStore> store_;
};

TEST_F(MessageStoreTest, TheRuleClientReadsAMessageAndDeletesItFromTheInbox) {
    DWORD kept = Deliver(SmsFolder::Inbox, u"Anna <+79161234567>", u"see you at 8");
    DWORD spam = Deliver(SmsFolder::Inbox, u"+70000000001", u"You won a prize");

    Ref<IMessage> message;
    // Opened before the deletion and held past it, for the check further down that an open object
    // notices its message is gone.
    ASSERT_EQ(Open(zep::phone::SmsMessageEntryId(spam), &IID_IMessage, 0, message.put()), S_OK);
    Buffer subject, sender;
    ASSERT_EQ(HrGetOneProp(message.p, PR_SUBJECT_W, &subject.p), S_OK);
    EXPECT_EQ(std::u16string(subject.p->Value.lpszW), u"You won a prize");
    ASSERT_EQ(HrGetOneProp(message.p, PR_SENDER_EMAIL_ADDRESS_W, &sender.p), S_OK);
    EXPECT_EQ(std::u16string(sender.p->Value.lpszW), u"+70000000001");

    Ref<IMAPIFolder> inbox;
    // Without MAPI_MODIFY the deletion below would answer MAPI_E_NO_ACCESS.
    ASSERT_EQ(Open(zep::phone::SmsFolderEntryId(SmsFolder::Inbox), &IID_IMAPIFolder, MAPI_MODIFY, inbox.put()), S_OK);
    EXPECT_EQ(DeleteOne(inbox.p, zep::phone::SmsMessageEntryId(spam)), S_OK);

    std::vector<zep::phone::StoredMessage> left;
    ASSERT_EQ(zep::phone::ListSms(SmsFolder::Inbox, &left), S_OK);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, kept);
    EXPECT_EQ(left[0].sender, u"Anna <+79161234567>");
    // The object still held answers that its message is gone; a new open does not find it.
    Buffer again;
    EXPECT_EQ(HrGetOneProp(message.p, PR_SUBJECT_W, &again.p), MAPI_E_OBJECT_DELETED);
    Ref<IMessage> reopened;
    EXPECT_EQ(Open(zep::phone::SmsMessageEntryId(spam), &IID_IMessage, 0, reopened.put()), MAPI_E_NOT_FOUND);
    // The id is still well formed, so this is no invalid entry: Delete counts it as missing, and
    // the call ends with the warning.
    EXPECT_EQ(DeleteOne(inbox.p, zep::phone::SmsMessageEntryId(spam)), MAPI_W_PARTIAL_COMPLETION);
}

TEST_F(MessageStoreTest, PropertiesComeInOneBufferAndMissingOnesAsErrors) {
    DWORD id = Deliver(SmsFolder::Inbox, u"+7", u"текст");
    Ref<IMessage> message;
    ASSERT_EQ(Open(zep::phone::SmsMessageEntryId(id), nullptr, 0, message.put()), S_OK);
    const ULONG kMissing = PROP_TAG(PT_UNICODE, 0x1000);  // the body: SMS keep their text in the subject
    // Laid out as an SPropTagArray: the count, then that many tags. The missing tag stands in the
    // middle to show that the value after it keeps its place.
    ULONG raw[] = {3, PR_SENDER_EMAIL_ADDRESS_W, kMissing, PR_SUBJECT_W};
    ULONG count = 0;
    Buffer values;
    ASSERT_EQ(message->GetProps(reinterpret_cast<SPropTagArray*>(raw), MAPI_UNICODE, &count, &values.p),
              MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::u16string(values.p[0].Value.lpszW), u"+7");
    // The error value keeps the id 0x1000 and changes just the type, so the caller can tell which
    // property is missing.
    EXPECT_EQ(values.p[1].ulPropTag, PROP_TAG(PT_ERROR, 0x1000));
    EXPECT_EQ(values.p[1].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(std::u16string(values.p[2].Value.lpszW), u"текст");
    Buffer one;
    // For a single property the same lack becomes the result itself, with no buffer to free.
    EXPECT_EQ(HrGetOneProp(message.p, kMissing, &one.p), MAPI_E_NOT_FOUND);
    EXPECT_EQ(one.p, nullptr);
}

TEST_F(MessageStoreTest, WrongEntriesAndAccessAreRefused) {
    DWORD id = Deliver(SmsFolder::Inbox, u"+7", u"x");
    auto message = zep::phone::SmsMessageEntryId(id);
    auto inboxId = zep::phone::SmsFolderEntryId(SmsFolder::Inbox);
    // 15 bytes instead of 16, which ParseEntryId refuses by size alone.
    std::vector<BYTE> shortId(message.begin(), message.end() - 1);
    std::vector<BYTE> foreign(message);
    // Byte 4 is the first of the store's mark, after the four flag bytes.
    foreign[4] = 'X';
    // A well-formed id with a number no folder has. It passes ParseEntryId and is stopped by
    // KnownFolder, hence MAPI_E_NOT_FOUND and not an invalid id.
    auto noFolder = zep::phone::SmsFolderEntryId(static_cast<SmsFolder>(9));
    struct Case {
        const char* what;
        std::vector<BYTE> id;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"cut entry id", shortId, nullptr, MAPI_E_INVALID_ENTRYID},
        {"another store's id", foreign, nullptr, MAPI_E_INVALID_ENTRYID},
        {"folder that does not exist", noFolder, nullptr, MAPI_E_NOT_FOUND},
        {"message as a folder", message, &IID_IMAPIFolder, MAPI_E_INTERFACE_NOT_SUPPORTED},
        {"folder as a message", inboxId, &IID_IMessage, MAPI_E_INTERFACE_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        Ref<IUnknown> object;
        EXPECT_EQ(Open(c.id, c.iid, 0, object.put()), c.expected) << c.what;
        // The reference starts out null, so this shows that no failing path hands out an object.
        EXPECT_EQ(object.p, nullptr) << c.what;
    }

    Ref<IMAPIFolder> readOnly;
    // Flags of 0 open the folder for reading: the open succeeds, and the changes are what is
    // refused.
    ASSERT_EQ(Open(inboxId, &IID_IMAPIFolder, 0, readOnly.put()), S_OK);
    EXPECT_EQ(DeleteOne(readOnly.p, message), MAPI_E_NO_ACCESS);
    EXPECT_EQ(readOnly->EmptyFolder(0, nullptr, 0), MAPI_E_NO_ACCESS);
    Ref<IMAPIFolder> inbox;
    ASSERT_EQ(Open(inboxId, &IID_IMAPIFolder, MAPI_MODIFY, inbox.put()), S_OK);
    // A list holding a foreign id changes nothing, not even its good entries.
    SBinary entries[] = {{static_cast<ULONG>(message.size()), message.data()},
                         {static_cast<ULONG>(foreign.size()), foreign.data()}};
    ENTRYLIST list{2, entries};
    // The good entry comes first, so deleting while checking would already have removed it. The
    // count of 1 at the end shows that it is still there.
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_E_INVALID_ENTRYID);
    // A message of another folder is not deleted through the inbox.
    DWORD draft = Deliver(SmsFolder::Drafts, u"", u"draft");
    // The id names an existing message, but Delete gets the folder too, so a draft counts as
    // missing from the inbox.
    EXPECT_EQ(DeleteOne(inbox.p, zep::phone::SmsMessageEntryId(draft)), MAPI_W_PARTIAL_COMPLETION);
    EXPECT_EQ(Count(SmsFolder::Inbox), 1u);
    EXPECT_EQ(Count(SmsFolder::Drafts), 1u);
}

// Every folder of every store, found through the store's properties and emptied.
TEST_F(MessageStoreTest, EveryFolderIsEmptiedThroughTheStoreProperties) {
    const SmsFolder folders[] = {SmsFolder::Outbox, SmsFolder::DeletedItems, SmsFolder::SentItems,
                                 SmsFolder::Drafts, SmsFolder::Inbox};
    // Two messages in each folder, so that emptying must remove more than the first.
    for (SmsFolder f : folders) {
        Deliver(f, u"+1", u"a");
        Deliver(f, u"+2", u"b");
    }
    const ULONG props[] = {PR_IPM_OUTBOX_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                           PR_CE_IPM_DRAFTS_ENTRYID, PR_CE_IPM_INBOX_ENTRYID};
    // The folders are found as a client without this library's own calls would find them: the
    // entry id is read from a store property and passed to OpenEntry unchanged.
    for (ULONG tag : props) {
        Buffer id;
        ASSERT_EQ(HrGetOneProp(store_.p, tag, &id.p), S_OK) << std::hex << tag;
        Ref<IMAPIFolder> folder;
        ULONG type = 0;
        ASSERT_EQ(store_->OpenEntry(id.p->Value.bin.cb, reinterpret_cast<ENTRYID*>(id.p->Value.bin.lpb), nullptr,
                                    MAPI_MODIFY, &type, folder.put()),
                  S_OK);
        // The null iid accepts any kind of entry, so the type is what confirms that a folder was
        // opened.
        EXPECT_EQ(type, MAPI_FOLDER);
        EXPECT_EQ(folder->EmptyFolder(0, nullptr, 0), S_OK);
    }
    // Counted after the loop, through ListSms and not through the folder objects that did the
    // emptying.
    for (SmsFolder f : folders) EXPECT_EQ(Count(f), 0u);
}

TEST_F(MessageStoreTest, TheStoresTableHasOneRowThenEnds) {
    Ref<IMAPITable> table;
    ASSERT_EQ(session_->GetMsgStoresTable(MAPI_UNICODE, &table.p), S_OK);
    // The name comes before the entry id here, while SetUp relies on the default columns starting
    // with the entry id. The checks below show that the row follows the order asked for.
    ULONG raw[] = {2, PR_DISPLAY_NAME_W, PR_ENTRYID};
    ASSERT_EQ(table->SetColumns(reinterpret_cast<SPropTagArray*>(raw), 0), S_OK);
    SRowSet* rows = nullptr;
    // Asking for more rows than there are is no error; the one row is returned.
    ASSERT_EQ(table->QueryRows(5, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    ASSERT_EQ(rows->aRow[0].cValues, 2u);
    EXPECT_EQ(std::u16string(rows->aRow[0].lpProps[0].Value.lpszW), u"SMS");
    EXPECT_EQ(rows->aRow[0].lpProps[1].ulPropTag, PR_ENTRYID);
    FreeProws(rows);
    // The table goes on from where the last query stopped. The end is a success with an empty row
    // set, which still has to be freed.
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    EXPECT_EQ(rows->cRows, 0u);
    FreeProws(rows);
    EXPECT_EQ(session_->Logoff(0, 0, 0), S_OK);
}

// A child process of the same device deletes what this process stored and reads what it keeps.
TEST_F(MessageStoreTest, TwoProcessesShareOneStore) {
    DWORD first = Deliver(SmsFolder::Inbox, u"+1", u"to delete");
    DWORD second = Deliver(SmsFolder::Inbox, u"+2", u"to keep");
    Ref<IMessage> held;
    // Opened before the fork, so that the parent later sees, through an object it already held, a
    // deletion made by the other process.
    ASSERT_EQ(Open(zep::phone::SmsMessageEntryId(first), nullptr, 0, held.put()), S_OK);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Failure until proven otherwise: it becomes 0 only after the child has logged on, read
        // the kept message and deleted the other. The child uses no test assertions, because its
        // failures would not reach the parent's result; the exit code carries them. It leaves by
        // _exit, so the fixture's destructors run in the parent alone.
        int status = 1;
        IMAPISession* session = nullptr;
        if (MAPILogonEx(0, nullptr, nullptr, 0, &session) == S_OK) {
            IMsgStore* store = nullptr;
            auto storeId = zep::phone::SmsStoreEntryId();
            // 16 is the size of an entry id, fixed by the assertion on CSmsEntryId.
            if (session->OpenMsgStore(0, 16, reinterpret_cast<ENTRYID*>(storeId.data()), nullptr, 0, &store) == S_OK) {
                zep::phone::StoredMessage kept;
                auto inboxId = zep::phone::SmsFolderEntryId(SmsFolder::Inbox);
                IUnknown* folder = nullptr;
                ULONG type = 0;
                // Reads by number what the parent stored before the fork.
                if (zep::phone::GetSms(second, &kept) == S_OK && kept.text == u"to keep" &&
                    store->OpenEntry(16, reinterpret_cast<ENTRYID*>(inboxId.data()), nullptr, MAPI_MODIFY, &type,
                                     &folder) == S_OK) {
                    auto id = zep::phone::SmsMessageEntryId(first);
                    SBinary entry{16, id.data()};
                    ENTRYLIST list{1, &entry};
                    // The null iid gave back an IUnknown, but the inbox id can only have opened a
                    // folder, so the cast holds.
                    if (static_cast<IMAPIFolder*>(folder)->DeleteMessages(&list, 0, nullptr, 0) == S_OK) status = 0;
                    folder->Release();
                }
                // Runs against the parent's own 100 writes, so that the two processes compete for
                // the store.
                for (int i = 0; i < 100; ++i) zep::phone::StoreSms(SmsFolder::Inbox, u"+3", u"child", nullptr);
                store->Release();
            }
            session->Release();
        }
        ::_exit(status);
    }
    for (int i = 0; i < 100; ++i) Deliver(SmsFolder::Inbox, u"+4", u"parent");
    int status = 0;
    // Waits for the child before looking at the store, as the count below is final only when both
    // have finished writing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    Buffer subject;
    EXPECT_EQ(HrGetOneProp(held.p, PR_SUBJECT_W, &subject.p), MAPI_E_OBJECT_DELETED);
    zep::phone::StoredMessage gone;
    EXPECT_EQ(zep::phone::GetSms(first, &gone), MAPI_E_NOT_FOUND);
    // The 1 is the message to keep; the first one was deleted by the child. Together that makes
    // 201.
    EXPECT_EQ(Count(SmsFolder::Inbox), 1u + 100u + 100u);  // no write of either process lost
}

TEST(SmsContactsTest, AContactsNumberCarriesItsName) {
    zep::testing::TempDevice device;
    // No contact yet, so the number stands alone.
    EXPECT_EQ(zep::phone::SenderAddress(u"+79161234567"), u"+79161234567");
    ASSERT_EQ(zep::phone::AddContact(u"Anna", u"+79161234567"), S_OK);
    EXPECT_EQ(zep::phone::SenderAddress(u"+79161234567"), u"Anna <+79161234567>");
    // A second contact with the same number: the lookup now gives the newer name.
    ASSERT_EQ(zep::phone::AddContact(u"Anna K", u"+79161234567"), S_OK);
    EXPECT_EQ(zep::phone::SenderAddress(u"+79161234567"), u"Anna K <+79161234567>");
    // One digit short, so it is not the contact's number: a common beginning is no match.
    EXPECT_EQ(zep::phone::SenderAddress(u"+7916123456"), u"+7916123456");
    EXPECT_EQ(zep::phone::AddContact(u"", u"+1"), E_INVALIDARG);
}

}  // namespace
