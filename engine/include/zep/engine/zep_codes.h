// The codes that the engines, the SDK front and its clients share: report events, scan
// results, ZEP error codes with their HRESULT mapping, the small negative results of the IO
// objects and container readers, and the bases information record.
#pragma once

#include <cstdint>

#include "zep/winerror.h"
#include "zep/wintypes.h"

// Report events: the ev of ReportCallback and of ScanEvent.
inline constexpr int EVENT_ERROR = 1;
inline constexpr int EVENT_PROGRESS = 2;
inline constexpr int EVENT_DETECT = 4;
inline constexpr int EVENT_REQUEST = 16;
inline constexpr int EVENT_RESULT = 32;
inline constexpr int EVENT_ASK_ACTION = 64;
inline constexpr int EVENT_OBJECT_INTERCEPTED = 256;
inline constexpr int EVENT_OBJECT_START = 512;
inline constexpr int EVENT_SCAN_FINISHED = 513;
inline constexpr int EVENT_OBJECT_DELETED = 514;
inline constexpr int EVENT_OBJECT_QUARANTINED = 515;
inline constexpr int EVENT_SMS_CHECK = 516;
inline constexpr int EVENT_OBJECT_CURED = 517;
inline constexpr int EVENT_BLOCK = 518;

// Answers to a report that mean the same for every event that takes them.
inline constexpr int REPORT_ANSWER_CONTINUE = 0;
inline constexpr int REPORT_ANSWER_STOP = 2;

// Scan results (CScanObject::result).
inline constexpr int ZEP_S_R_CLEAN = 0;
inline constexpr int ZEP_S_R_DETECTED = 1;
inline constexpr int ZEP_S_R_CURED = 2;
inline constexpr int ZEP_S_R_NONSCANNED = 4;
inline constexpr int ZEP_S_R_ACCESS_DENIED = 6;
inline constexpr int ZEP_S_R_INTERRUPTED = 7;
inline constexpr int ZEP_S_R_SKIPPED = 9;

// ZEP error codes (CScanObject::error, ZEPMessage::error, EVENT_ERROR's parameter). The codes
// 1, 9, 11 and 13 have no name of their own; they are named here so that no caller writes the
// bare number.
inline constexpr int ZEP_ERROR_OK = 0;
inline constexpr int ZEP_ERROR_MISSING_OBJECT = 1;
inline constexpr int ZEP_ERROR_UNEXPECTED = 2;
inline constexpr int ZEP_ERROR_FAILED = 3;
inline constexpr int ZEP_INVALID_BASES = 4;
inline constexpr int ZEP_INVALID_ARG = 5;
inline constexpr int ZEP_ERROR_QUEUE_FULL = 6;
inline constexpr int ZEP_ERROR_TIMEOUT = 7;
inline constexpr int ZEP_ERROR_NO_MEMORY = 8;
inline constexpr int ZEP_ERROR_ENGINE_9 = 9;
inline constexpr int ZEP_ACCESS_DENIED = 10;
inline constexpr int ZEP_ERROR_ENGINE_11 = 11;
inline constexpr int ZEP_ERROR_READ = 13;
// An object that the walk could not scan whole: EVENT_ERROR names it with the reason, so that a
// limit never reads as clean. Its result stays what the scanned part gave.
inline constexpr int ZEP_ERROR_LIMIT_DEPTH = 20;         // a container nested too deep to open
inline constexpr int ZEP_ERROR_LIMIT_MEMBER_SIZE = 21;   // a member cut at its size bound
inline constexpr int ZEP_ERROR_LIMIT_BUDGET = 22;        // the request's extraction budget spent
inline constexpr int ZEP_ERROR_UNSUPPORTED_MEMBER = 23;  // encrypted, or packed in a way not read

// HRESULTs of the SDK's own facility.
inline constexpr HRESULT ZEP_E_MISSING_OBJECT = static_cast<HRESULT>(0x80040259u);
inline constexpr HRESULT ZEP_E_INVALID_BASES = static_cast<HRESULT>(0x8004025Bu);
inline constexpr HRESULT ZEP_E_QUEUE_FULL = static_cast<HRESULT>(0x80040258u);

inline constexpr HRESULT HResultFromZepError(int code) {
    switch (code) {
        case ZEP_ERROR_OK: return S_OK;
        case ZEP_ERROR_MISSING_OBJECT: return ZEP_E_MISSING_OBJECT;
        case ZEP_ERROR_UNEXPECTED: return E_UNEXPECTED;
        case ZEP_INVALID_BASES: return ZEP_E_INVALID_BASES;
        case ZEP_INVALID_ARG: return E_INVALIDARG;
        case ZEP_ERROR_QUEUE_FULL: return ZEP_E_QUEUE_FULL;
        case ZEP_ERROR_NO_MEMORY: return E_OUTOFMEMORY;
        case ZEP_ACCESS_DENIED: return E_ACCESSDENIED;
        default: return E_FAIL;  // 3, 7, 9, 11, 13 and every other code
    }
}

inline constexpr HRESULT HResultFromWin32Error(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return S_OK;
        case ERROR_MOD_NOT_FOUND: return ZEP_E_MISSING_OBJECT;
        case ERROR_ALREADY_EXISTS: return E_UNEXPECTED;
        default: return E_FAIL;
    }
}

// Small negative results of the engines, IO objects and container readers.
inline constexpr int ZEP_RC_OK = 0;
inline constexpr int ZEP_RC_NO_MORE_MEMBERS = -1;
inline constexpr int ZEP_RC_BAD_RECORD = -2;       // or an unsupported compression
inline constexpr int ZEP_RC_NO_MEMORY = -4;
inline constexpr int ZEP_RC_NO_CURE = -5;          // no cure for this format
inline constexpr int ZEP_RC_BAD_ARGUMENT = -6;
inline constexpr int ZEP_RC_CANNOT_CREATE = -8;    // a file cannot be created
inline constexpr int ZEP_RC_IO_FAILURE = -19;
inline constexpr int ZEP_RC_BAD_DATA = -20;
inline constexpr int ZEP_RC_ACCESS_DENIED = -21;
inline constexpr int ZEP_RC_SHORT_WRITE = -23;
inline constexpr int ZEP_RC_END_OF_OBJECT = -25;   // of the object or of the members
inline constexpr int ZEP_RC_BUFFER_TOO_SMALL = -40; // buffer or name too small

// What the SDK front hands out about the loaded bases, filled from the bases file's header
// (FillBasesInfo in zep/engine/bases_file.h).
struct BasesInfo {
    std::int32_t records;
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t reserved[3];
};
static_assert(sizeof(BasesInfo) == 28);

// One report to the SDK front's client: the record of Callback_SM, answered by one 32-bit value
// on CALLBACK_RESULT. Texts longer than 255 characters are cut to fit.
inline constexpr int SCAN_EVENT_TEXT_CHARS = 256;
struct ScanEvent {
    std::int32_t ev;
    std::int32_t par;
    WCHAR name[SCAN_EVENT_TEXT_CHARS];   // object name, empty when none
    WCHAR extra[SCAN_EVENT_TEXT_CHARS];  // detection name, SMS sender number, or empty
    std::int32_t id;
    std::int32_t monitorID;
};
static_assert(sizeof(ScanEvent) == 1040);
static_assert(__builtin_offsetof(ScanEvent, extra) == 520);
static_assert(__builtin_offsetof(ScanEvent, id) == 1032);
