// The anti-spam library as its users see it: the entry record of the two lists, the
// configuration object IAntispam and the list object IAntispamList that the resident service
// binds through CreateAntispamObject, and the verdicts that the SMS rule client sends.
#pragma once

#include "zep/objbase.h"
#include "zep/winerror.h"
#include "zep/wintypes.h"

// AntispamEntry::typeMask bits.
inline constexpr DWORD AS_TYPE_SMS = 1;
inline constexpr DWORD AS_TYPE_MMS = 2;
// AntispamEntry::expiry of an entry that never expires.
inline constexpr DWORD AS_EXPIRY_NEVER = 0xFFFFFFFFu;

inline constexpr DWORD AS_NUMBER_CHARS = 64;
inline constexpr DWORD AS_TEXT_CHARS = 256;

// One list entry as callers pass it (the GUI's buffer reaches it through the service).
struct AntispamEntry {
    DWORD typeMask;
    DWORD expiry;                   // low 32 bits of the seconds since 1601 (UTC)
    WCHAR number[AS_NUMBER_CHARS];  // sender number or pattern, empty when none
    WCHAR text[AS_TEXT_CHARS];      // text to look for, empty when none
};
static_assert(sizeof(AntispamEntry) == 648);
static_assert(__builtin_offsetof(AntispamEntry, number) == 8);
static_assert(__builtin_offsetof(AntispamEntry, text) == 136);

// The lists: OpenList's list argument (2 opens the white list too).
inline constexpr int AS_LIST_BLACK = 0;
inline constexpr int AS_LIST_WHITE = 1;

// The list results beyond the common HRESULTs.
inline constexpr HRESULT AS_E_IN_OTHER_LIST = HRESULT_FROM_WIN32(ERROR_ALREADY_REGISTERED);
inline constexpr HRESULT AS_E_IN_THIS_LIST = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
inline constexpr HRESULT AS_E_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Where the service publishes its configuration for the rule client (volatile, under
// HKEY_CURRENT_USER): the default value holds the list folder, "Flags" the flags.
inline constexpr WCHAR ANTISPAM_REGISTRY_KEY[] = u"Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam";
inline constexpr WCHAR ANTISPAM_FLAGS_VALUE[] = u"Flags";
// Flags bit 0: SMS from senders that the inbox shows as contacts pass.
inline constexpr DWORD ANTISPAM_FLAG_CONTACTS_PASS = 1;
// Exists while the service may be asked about an SMS.
inline constexpr WCHAR ANTISPAM_ALIVE_EVENT[] = u"ZEP_CheckProcessAlive";

struct IAntispamList : IUnknown {
    virtual HRESULT Add(const AntispamEntry* entry) = 0;
    virtual HRESULT Delete(const AntispamEntry* entry) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Replace(const AntispamEntry* oldEntry, const AntispamEntry* newEntry) = 0;
    virtual HRESULT GetFirst(AntispamEntry* out) = 0;
    virtual HRESULT GetNext(AntispamEntry* out) = 0;
    virtual HRESULT Save() = 0;

protected:
    ~IAntispamList() = default;
};

struct IAntispam : IUnknown {
    virtual HRESULT SetFlags(DWORD flags) = 0;
    virtual HRESULT SetFolder(const WCHAR* folder) = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT OpenList(int list, BOOL dropExpired, IAntispamList** out) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~IAntispam() = default;
};

// The verdict of the rule client, sent as the parameter of its EVENT_SMS_CHECK question.
enum SmsVerdict : DWORD {
    SENDER_UNKNOWN = 0,     // in no list, and the address is a bare number
    SENDER_WHITELIST = 1,   // in the white list, or a contact while Flags bit 0 is set
    SENDER_BLACK_LIST = 2,  // the sender or the text is in the black list
    SENDER_CONTACT = 3,     // the address carries a display name, Flags bit 0 clear
};

// {37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}
inline constexpr CLSID CLSID_SmsRuleClient = {
    0x37E1D2D0, 0x8B09, 0x4fdd, {0xA1, 0xA4, 0xFE, 0xFE, 0x61, 0x60, 0x63, 0x66}};
inline constexpr WCHAR CLSID_SmsRuleClient_String[] = u"{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}";

extern "C" {
// Each call makes a new configuration object (flags 1, no folder) with one reference in *out;
// *out stays NULL when it cannot be made. Nothing happens for a NULL out.
void CreateAntispamObject(IAntispam** out);
}
