// The messaging calls that the suite makes: message stores, folders and messages with their
// properties, MAPI buffers, and the SMS inbox's mail rule client contract. Only what the suite
// calls is declared; the device's message stores implement these interfaces.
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
inline constexpr ULONG PT_ERROR = 0x000A;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }
inline constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
inline constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
inline constexpr ULONG PR_SUBJECT_W = PROP_TAG(PT_UNICODE, 0x0037);
inline constexpr ULONG PR_SENDER_EMAIL_ADDRESS_W = PROP_TAG(PT_UNICODE, 0x0C1F);

inline constexpr ULONG MAPI_UNICODE = 0x80000000u;
inline constexpr ULONG MAPI_MODIFY = 0x00000001u;

inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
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
    } Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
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
    virtual HRESULT DeleteMessages(const ENTRYLIST* messages, ULONG uiParam, void* progress, ULONG flags) = 0;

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

// MAPI buffers: zeroed memory that MAPIFreeBuffer gives back (NULL is allowed).
ZEPPLAT_API SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
ZEPPLAT_API ULONG MAPIFreeBuffer(LPVOID buffer);
// One property of an object in its own MAPI buffer: S_OK; MAPI_E_NOT_FOUND (and *prop NULL)
// when the object lacks it; the object's failure otherwise.
ZEPPLAT_API HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, LPSPropValue* prop);
}
