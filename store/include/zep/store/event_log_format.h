// The event log files zepee-0.log (older) and zepee-1.log (newer): a header, N index slots,
// then the records in the order they were begun. Little-endian.
//   0          EventLogHeader (16 bytes)
//   16 + 8 i   EventIndexEntry of slot i
//   16 + 8 N   records: EventRecordHeader, then its fields (EventFieldHeader, data)
// The record in slot i of a file of generation g has the id i + (g << 16).
#pragma once

#include "zep/wintypes.h"

inline constexpr char EVENT_LOG_MAGIC[4] = {'Q', 'R', 'R', 'F'};
inline constexpr DWORD EVENT_LOG_MIN_CAPACITY = 2;
inline constexpr DWORD EVENT_LOG_DEFAULT_CAPACITY = 500;
inline constexpr BYTE EVENT_TASK_NONE = 0xFF;  // the record belongs to no task
// The index keeps a record's offset in 16 bits: no record begins beyond it.
inline constexpr DWORD EVENT_RECORD_MAX_OFFSET = 0xFFFF;
// The largest index after which a record can still begin within the 16-bit offsets.
inline constexpr DWORD EVENT_LOG_MAX_CAPACITY = (EVENT_RECORD_MAX_OFFSET - 16) / 8;
// A record's field bytes are counted in 16 bits.
inline constexpr DWORD EVENT_RECORD_MAX_FIELD_BYTES = 0xFFFF;

inline constexpr WCHAR EVENT_LOG_OLDER_NAME[] = u"zepee-0.log";
inline constexpr WCHAR EVENT_LOG_NEWER_NAME[] = u"zepee-1.log";
inline constexpr WCHAR EVENT_LOG_TEMP_PREFIX[] = u"ztb";

#pragma pack(push, 1)
struct EventLogHeader {
    char magic[4];
    WORD count;     // slots in use
    WORD capacity;  // slots in the index
    DWORD generation;
    DWORD reserved;
};
struct EventIndexEntry {
    BYTE type;     // EventType
    BYTE taskTag;  // low byte of the record id the writing task took; EVENT_TASK_NONE
    WORD offset;   // of the record's EventRecordHeader
    DWORD time;    // when the record was begun: seconds since 1970, UTC
};
struct EventRecordHeader {
    WORD fieldBytes;  // all fields, their headers included
    WORD fieldCount;
};
struct EventFieldHeader {
    DWORD size;  // of the data
    BYTE type;   // EventFieldType
    BYTE reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(EventLogHeader) == 16);
static_assert(sizeof(EventIndexEntry) == 8);
static_assert(sizeof(EventRecordHeader) == 4);
static_assert(sizeof(EventFieldHeader) == 8);

inline constexpr DWORD EventLogIndexEnd(DWORD capacity) {
    return sizeof(EventLogHeader) + sizeof(EventIndexEntry) * capacity;
}
inline constexpr DWORD EventRecordId(DWORD slot, DWORD generation) {
    return slot + (generation << 16);
}

enum EventFieldType : BYTE {
    EVENT_FIELD_U32 = 0,          // size 4
    EVENT_FIELD_ANSI_STRING = 1,  // with its terminator; read, never written
    EVENT_FIELD_WIDE_STRING = 2,  // UTF-16 with its terminator: 2 x (characters + 1)
};

// EventType: the type byte of an index slot. The fields of each type are listed beside it.
enum EventType : BYTE {
    GNRL_EV_OBJECT_CURED = 0,         // object path
    GNRL_EV_OBJECT_DELETED = 1,       // object path
    GNRL_EV_OBJECT_QUARANTINED = 2,   // object path
    GNRL_EV_OBJECT_NOTCURED = 3,      // object path
    GNRL_EV_VIRUS_FOUND = 4,          // object path; detection name; u32 60
    QR_EV_SCAN_FILES_RESULT = 7,      // path; files; 0; detections; disinfected; quarantined;
                                      // deleted; skipped
    QR_EV_SCAN_MEMORY_RESULT = 8,     // processes stopped; cured; quarantined; deleted; skipped
    QR_EV_CANNOT_DELETE = 9,          // path; error
    QR_EV_CANNOT_QUARANTINE = 10,     // path; error
    QR_EV_SKIPED = 11,                // path
    QR_EV_SMS_MESSAGE_BLOCKED = 12,   // sender
    QR_EV_ANTISPAM_STARTED = 13,      // anti-spam flags; 1 when unknown senders are blocked
    QR_EV_ANTISPAM_STOPPED = 14,
    QR_EV_RTP_STARTED = 15,
    QR_EV_RTP_STOPPED = 16,
    QR_EV_UPDATE_RESULT = 17,         // URL; UpdateResult
    QR_EV_FIREWALL_LEVEL = 18,        // level set (0 when setting it failed)
    QR_EV_DEVICE_BLOCKED = 19,
    QR_EV_DEVICE_UNBLOCKED = 20,
    QR_EV_DEVICE_CLEANED = 21,
    QR_EV_SIM_WATCH_SWITCHED = 22,    // new state, 0 or 1
    QR_EV_SMS_BLOCK_SWITCHED = 23,    // new state, 0 or 1
    QR_EV_SMS_CLEAN_SWITCHED = 24,    // new state, 0 or 1
};
inline constexpr BYTE EVENT_TYPE_LAST = QR_EV_SMS_CLEAN_SWITCHED;
