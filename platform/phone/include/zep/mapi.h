// The messaging calls that the suite makes: the session with its table of message stores,
// message stores, folders and messages with their properties, MAPI buffers, and the SMS inbox's
// mail rule client contract. Only what the suite calls is declared; the device's message store
// (one SMS store per device, shared by all its processes) implements these interfaces.
#pragma once

#include "zep/objbase.h"
#include "zep/winerror.h"
#include "zep/wintypes.h"

using SCODE = LONG;

struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;

// Property tags: the type in the low 16 bits, the id in the high 16.
inline constexpr ULONG PT_LONG = 0x0003;
inline constexpr ULONG PT_ERROR = 0x000A;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PT_SYSTIME = 0x0040;
inline constexpr ULONG PT_BINARY = 0x0102;
inline constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }
inline constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
inline constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
inline constexpr ULONG PR_SUBJECT_W = PROP_TAG(PT_UNICODE, 0x0037);
inline constexpr ULONG PR_SENDER_EMAIL_ADDRESS_W = PROP_TAG(PT_UNICODE, 0x0C1F);
inline constexpr ULONG PR_MESSAGE_DELIVERY_TIME = PROP_TAG(PT_SYSTIME, 0x0E06);
inline constexpr ULONG PR_ENTRYID = PROP_TAG(PT_BINARY, 0x0FFF);
inline constexpr ULONG PR_OBJECT_TYPE = PROP_TAG(PT_LONG, 0x0FFE);
inline constexpr ULONG PR_DISPLAY_NAME_W = PROP_TAG(PT_UNICODE, 0x3001);
inline constexpr ULONG PR_CONTENT_COUNT = PROP_TAG(PT_LONG, 0x3602);
// The store's properties that give its folders' entry ids.
inline constexpr ULONG PR_IPM_OUTBOX_ENTRYID = PROP_TAG(PT_BINARY, 0x35E2);
inline constexpr ULONG PR_IPM_WASTEBASKET_ENTRYID = PROP_TAG(PT_BINARY, 0x35E3);
inline constexpr ULONG PR_IPM_SENTMAIL_ENTRYID = PROP_TAG(PT_BINARY, 0x35E4);
inline constexpr ULONG PR_CE_IPM_DRAFTS_ENTRYID = PROP_TAG(PT_BINARY, 0x8104);
inline constexpr ULONG PR_CE_IPM_INBOX_ENTRYID = PROP_TAG(PT_BINARY, 0x8106);

inline constexpr ULONG MAPI_UNICODE = 0x80000000u;
inline constexpr ULONG MAPI_MODIFY = 0x00000001u;

inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
inline constexpr HRESULT MAPI_E_OBJECT_DELETED = static_cast<HRESULT>(0x80040102u);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT MAPI_E_CALL_FAILED = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = static_cast<HRESULT>(0x00040680u);
inline constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107u);
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = static_cast<HRESULT>(0x00040380u);

// Kinds of object that OpenEntry gives back.
inline constexpr ULONG MAPI_STORE = 1;
inline constexpr ULONG MAPI_FOLDER = 3;
inline constexpr ULONG MAPI_MESSAGE = 5;

// Notification events.
inline constexpr ULONG fnevObjectDeleted = 0x00000008u;

struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    union {
        LONG l;
        ULONG ul;
        HRESULT err;
        LPWSTR lpszW;
        SBinary bin;
        LONGLONG li;
        FILETIME ft;
    } Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};

// A row of a table: its values in one MAPI buffer; a row set and each row's values are freed
// with FreeProws.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};

struct IMAPIProp : IUnknown {
    // *props: one value per tag, in one MAPI buffer the caller frees with MAPIFreeBuffer; a
    // property the object lacks comes back as PT_ERROR with MAPI_E_NOT_FOUND, and the call
    // then answers MAPI_W_ERRORS_RETURNED.
    virtual HRESULT GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count, LPSPropValue* props) = 0;

protected:
    ~IMAPIProp() = default;
};

struct IMessage : IMAPIProp {
protected:
    ~IMessage() = default;
};

struct IMAPIFolder : IMAPIProp {
    // Deletes the listed messages of this folder (opened with MAPI_MODIFY, else MAPI_E_NO_ACCESS)
    // in one change: MAPI_W_PARTIAL_COMPLETION when some were not in it (any more).
    virtual HRESULT DeleteMessages(const ENTRYLIST* messages, ULONG uiParam, void* progress, ULONG flags) = 0;
    // Deletes every message of the folder (opened with MAPI_MODIFY).
    virtual HRESULT EmptyFolder(ULONG uiParam, void* progress, ULONG flags) = 0;

protected:
    ~IMAPIFolder() = default;
};

struct IMsgStore : IMAPIProp {
    // Opens a folder or a message of the store by its entry id; *objectType tells which.
    virtual HRESULT OpenEntry(ULONG cbEntryID, const ENTRYID* entryID, const IID* iid, ULONG flags,
                              ULONG* objectType, IUnknown** object) = 0;

protected:
    ~IMsgStore() = default;
};

// A table read row by row: QueryRows(n) gives up to n rows from the current position on and
// moves past them; no rows (cRows 0) at the end.
struct IMAPITable : IUnknown {
    // The columns of the rows from now on, in this order (a tag the row lacks comes back PT_ERROR).
    virtual HRESULT SetColumns(const SPropTagArray* columns, ULONG flags) = 0;
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;

protected:
    ~IMAPITable() = default;
};

// A logon to the device's messaging: its table of message stores (PR_ENTRYID first, then
// PR_DISPLAY_NAME_W) and the stores opened by their entry ids.
struct IMAPISession : IUnknown {
    virtual HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG cbEntryID, const ENTRYID* entryID, const IID* iid,
                                 ULONG flags, IMsgStore** store) = 0;
    virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;

protected:
    ~IMAPISession() = default;
};

// The SMS inbox's mail rule client: registered under HKEY_LOCAL_MACHINE
// "Software\Microsoft\Inbox\Svc\SMS\Rules" with its class id, it sees each incoming message
// before the inbox files it.
enum MRCACCESS : DWORD { MRC_ACCESS_NONE = 0, MRC_ACCESS_READ = 1, MRC_ACCESS_WRITE = 2 };
enum MRCHANDLED : DWORD { MRC_NOT_HANDLED = 0, MRC_HANDLED_CONTINUE = 1, MRC_HANDLED_DONTCONTINUE = 2 };

struct IMailRuleClient : IUnknown {
    virtual HRESULT Initialize(IMsgStore* store, MRCACCESS* desired) = 0;
    virtual HRESULT ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                   LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled) = 0;

protected:
    ~IMailRuleClient() = default;
};

extern "C" {
// {96D2552D-B83B-4B48-8E89-DCC26512DBA4}
ZEPPLAT_API extern const IID IID_IMailRuleClient;
ZEPPLAT_API extern const IID IID_IMessage;
ZEPPLAT_API extern const IID IID_IMAPIFolder;
ZEPPLAT_API extern const IID IID_IMsgStore;
ZEPPLAT_API extern const IID IID_IMAPITable;
ZEPPLAT_API extern const IID IID_IMAPISession;

// Logs on to the device's messaging (every argument may be 0/NULL); the session is released by
// the caller (after Logoff).
ZEPPLAT_API HRESULT MAPILogonEx(ULONG_PTR uiParam, LPWSTR profileName, LPWSTR password, ULONG flags,
                                IMAPISession** session);
// Frees a row set and the values of each of its rows (NULL is allowed).
ZEPPLAT_API void FreeProws(SRowSet* rows);

// MAPI buffers: zeroed memory that MAPIFreeBuffer gives back (NULL is allowed).
ZEPPLAT_API SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
ZEPPLAT_API ULONG MAPIFreeBuffer(LPVOID buffer);
// One property of an object in its own MAPI buffer: S_OK; MAPI_E_NOT_FOUND (and *prop NULL)
// when the object lacks it; the object's failure otherwise.
ZEPPLAT_API HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, LPSPropValue* prop);
}
