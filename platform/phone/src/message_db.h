// The device's phone stand-ins (the SMS message store, the incoming queue, the sent SMS, the
// contacts, the SIM and the settings): one SQLite database "\.zep\phone.db" shared by every
// process of the device. Messages are numbered without reuse, so an entry id that is gone stays
// gone; each change is one transaction, so a message deleted by one process is gone for all.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zep/phone.h"
#include "zep/winerror.h"
#include "zep/wintypes.h"

namespace zep::phone {

class CMessageDb {
public:
    class Lease;
    // The store of the current device for this process, opened (again after a fork or a change
    // of device) with its lock held for the caller's scope.
    static Lease Acquire();

    // S_OK, or the HRESULT of why the store could not be opened.
    HRESULT OpenResult() const { return openResult_; }

    HRESULT Insert(SmsFolder folder, std::u16string_view sender, std::u16string_view text,
                   std::int64_t time, DWORD* id);
    // MAPI_E_NOT_FOUND when the message is not in the store (any more).
    HRESULT Get(DWORD id, StoredMessage* message);
    HRESULT List(SmsFolder folder, std::vector<StoredMessage>* messages);
    // Deletes those of ids that are in folder, in one transaction; *missing counts the others.
    HRESULT Delete(SmsFolder folder, const std::vector<DWORD>& ids, ULONG* missing);
    HRESULT Empty(SmsFolder folder);

    HRESULT AddContact(std::u16string_view name, std::u16string_view number);
    // S_FALSE when no contact has that number.
    HRESULT FindContact(std::u16string_view number, std::u16string* name);

    // The queue of SMS that arrived for the inbox, in their order of arrival.
    HRESULT QueueIncoming(std::u16string_view number, const std::u16string* name, std::u16string_view text,
                          DWORD* ticket);
    // S_FALSE when nothing waits.
    HRESULT NextIncoming(IncomingSms* sms);
    // Files a queued SMS in the inbox and notes it in the queue, in one transaction.
    HRESULT FileIncoming(DWORD ticket, std::u16string_view sender, std::u16string_view text, std::int64_t time,
                         DWORD* message);
    HRESULT FinishIncoming(DWORD ticket, DWORD message, std::u16string_view outcome);
    // S_FALSE while the inbox has not yet dealt with it.
    HRESULT IncomingOutcome(DWORD ticket, std::u16string* outcome);

    // Pocket Outlook items by folder, in the order they were made; position counts from 1.
    HRESULT AddPimItem(DWORD folder, std::u16string_view text);
    HRESULT ListPimItems(DWORD folder, std::vector<std::u16string>* texts);
    // E_INVALIDARG when the folder has no item at that position.
    HRESULT RemovePimItemAt(DWORD folder, DWORD position);

    // The connection entries.
    HRESULT AddNetEntry(NetEntryKind kind, std::u16string_view name);
    HRESULT ListNetEntries(std::vector<NetEntry>* entries);
    HRESULT DeleteNetEntries(NetEntryKind kind);

    // The SMS the device sent, in their order.
    HRESULT AddSent(const SentSms& sms, DWORD* id);
    HRESULT ListSent(std::vector<SentSms>* sent);

    // The stand-ins' settings (SIM state, failing sends): S_FALSE when one was never set.
    HRESULT SetSetting(const char* name, std::u16string_view value);
    HRESULT GetSetting(const char* name, std::u16string* value);

private:
    class Statement;
    class Transaction;

    CMessageDb() = default;
    void EnsureOpen();
    void Close(bool abandon);
    HRESULT CreateSchema();

    sqlite3* db_ = nullptr;
    std::string file_;
    long pid_ = 0;
    HRESULT openResult_ = S_OK;
    std::mutex mutex_;

    friend class Lease;
};

class CMessageDb::Lease {
public:
    explicit Lease(CMessageDb& db) : db_(db), lock_(db.mutex_) { db_.EnsureOpen(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CMessageDb* operator->() const { return &db_; }

private:
    CMessageDb& db_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace zep::phone
