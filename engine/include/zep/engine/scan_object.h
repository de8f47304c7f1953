// CScanObject: the scan request and scan context. It travels over the channels ScanInput_SM and
// ScanObject_SM (the file monitor writes it in another process), so its layout is a wire format:
// 728 bytes, little-endian, fields in this order. The fields that held pointers on the device
// (stream, engine, address) carry 32-bit tokens of this process's object table
// (zep/engine/object_tokens.h); a token is meaningful only in the process that registered it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/engine/zep_codes.h"
#include "zep/wintypes.h"

inline constexpr int SCAN_NAME_CHARS = 256;     // 255 characters and the terminator
inline constexpr int SCAN_VERDICT_CHARS = 64;   // at most 32 are ever written

// Option bits of CScanObject::flags; every other bit is carried unchanged.
inline constexpr std::uint32_t SCAN_FLAG_ARCHIVES = 0x2;
inline constexpr std::uint32_t SCAN_FLAG_ROM_FILES = 0x8;
inline constexpr std::uint32_t SCAN_FLAG_EXECUTABLES_ONLY = 0x80;

// CScanObject::object_type.
inline constexpr std::int32_t SCAN_OBJECT_FILE = 0;  // file or folder
inline constexpr std::int32_t SCAN_OBJECT_MEMORY = 1;
inline constexpr std::int32_t SCAN_OBJECT_STREAM = 6;
inline constexpr std::int32_t SCAN_OBJECT_SYSTEM_MEMORY = 8;
inline constexpr std::int32_t SCAN_OBJECT_BLOCK = 9;

// CScanObject::monitorID (and the monitorID of every report).
inline constexpr std::int32_t SCAN_MONITOR_ON_DEMAND = 0;
inline constexpr std::int32_t SCAN_MONITOR_FILE = 1;
inline constexpr std::int32_t SCAN_MONITOR_SMS = 5;

// Configured action codes (CScanObject::action), applied when EVENT_DETECT is answered 0.
// Other values (0, 1, 5, ...) leave the action state as it was.
inline constexpr std::int32_t SCAN_CONFIG_DELETE = 2;
inline constexpr std::int32_t SCAN_CONFIG_CURE_ELSE_DELETE = 3;
inline constexpr std::int32_t SCAN_CONFIG_CURE = 4;
inline constexpr std::int32_t SCAN_CONFIG_CURE_ELSE_QUARANTINE = 6;
inline constexpr std::int32_t SCAN_CONFIG_QUARANTINE = 7;

// Action states (CScanObject::actionState). 3 to 5 are resolved by the engines during the
// scan; the SDK front carries out 1 and 2 after it.
inline constexpr std::int32_t ACTION_STATE_NONE = 0;
inline constexpr std::int32_t ACTION_STATE_DELETE = 1;
inline constexpr std::int32_t ACTION_STATE_QUARANTINE = 2;
inline constexpr std::int32_t ACTION_STATE_CURE = 3;
inline constexpr std::int32_t ACTION_STATE_CURE_ELSE_DELETE = 4;
inline constexpr std::int32_t ACTION_STATE_CURE_ELSE_QUARANTINE = 5;

// The action state that a configured action code sets; -1 for a code that sets none.
inline constexpr std::int32_t ActionStateForConfiguredAction(std::int32_t action) {
    switch (action) {
        case SCAN_CONFIG_DELETE: return ACTION_STATE_DELETE;
        case SCAN_CONFIG_CURE_ELSE_DELETE: return ACTION_STATE_CURE_ELSE_DELETE;
        case SCAN_CONFIG_CURE: return ACTION_STATE_CURE;
        case SCAN_CONFIG_CURE_ELSE_QUARANTINE: return ACTION_STATE_CURE_ELSE_QUARANTINE;
        case SCAN_CONFIG_QUARANTINE: return ACTION_STATE_QUARANTINE;
        default: return -1;
    }
}

// Answers to EVENT_DETECT (0 applies the configured action, 2 stops; any other value adds
// nothing) and the action state each of them chooses.
inline constexpr int DETECT_ANSWER_CONFIGURED = 0;
inline constexpr int DETECT_ANSWER_STOP = 2;
inline constexpr int DETECT_ANSWER_DELETE = 3;
inline constexpr int DETECT_ANSWER_QUARANTINE = 4;  // final: no EVENT_ASK_ACTION follows
inline constexpr int DETECT_ANSWER_CURE = 5;
inline constexpr int DETECT_ANSWER_CURE_ELSE_DELETE = 6;
inline constexpr int DETECT_ANSWER_CURE_ELSE_QUARANTINE = 7;

// Answers to EVENT_ASK_ACTION; any other value keeps the fallback of the cure request.
inline constexpr int ASK_ANSWER_LEAVE = 1;
inline constexpr int ASK_ANSWER_LEAVE_AND_STOP = 2;
inline constexpr int ASK_ANSWER_DELETE = 3;
inline constexpr int ASK_ANSWER_QUARANTINE = 4;

// Answers to EVENT_OBJECT_START.
inline constexpr int START_ANSWER_SKIP = 1;
inline constexpr int START_ANSWER_SKIP_AND_STOP = 2;

// CScanObject::containerType.
inline constexpr std::int32_t CONTAINER_NONE = 0;
inline constexpr std::int32_t CONTAINER_ARCHIVE = 1;
inline constexpr std::int32_t CONTAINER_EXECUTABLE_ENTRY = 2;

// CScanObject::timeout values that mean no limit.
inline constexpr std::int32_t SCAN_NO_TIMEOUT = 0;
inline constexpr std::int32_t SCAN_NO_TIMEOUT_ALT = -1;

struct CScanObject {
    WCHAR name[SCAN_NAME_CHARS];        // object name: a path, "Memory Region", "Stream Object", "SystemMemory"
    WCHAR verdict[SCAN_VERDICT_CHARS];  // detection name of the last hit
    std::int32_t id;                    // the requester's scan id
    std::uint32_t flags;                // SCAN_FLAG_*
    std::int32_t action;                // configured action code
    std::int32_t object_type;           // SCAN_OBJECT_*
    std::int32_t monitorID;             // SCAN_MONITOR_*
    std::uint32_t processId;            // owner of a memory region; nothing acts on it
    std::uint32_t address;              // token (TokenKind::MemoryRegion) of a memory region's start
    std::uint32_t size;                 // length of the memory region in bytes
    std::int32_t priority;              // queue priority, the largest first
    std::int32_t result;                // ZEP_S_R_*; ZEP_S_R_NONSCANNED when submitted
    std::int32_t error;                 // ZEP error code; 0 when submitted
    std::int32_t waitResult;            // 1 when the requester waits for a result record
    std::int32_t timeout;               // ms from startTick; 0 and -1 mean no limit
    std::uint32_t startTick;            // tick count when the request was made
    std::uint32_t stream;               // token (TokenKind::Stream) of the IStream
    std::uint32_t engine;               // token (TokenKind::Engine) of the counted object scanner
    std::int32_t infections;            // detections not yet cured or removed
    std::int32_t actionState;           // ACTION_STATE_*
    std::int32_t abort;                 // non-zero ends the container walk
    std::int32_t stop;                  // set when a report is answered 2
    std::int32_t depth;                 // nesting depth: 0 outside the scan, 1 the top object
    std::int32_t containerType;         // CONTAINER_*
};
static_assert(sizeof(CScanObject) == 728);
static_assert(offsetof(CScanObject, verdict) == 512);
static_assert(offsetof(CScanObject, id) == 640);
static_assert(offsetof(CScanObject, address) == 664);
static_assert(offsetof(CScanObject, result) == 676);
static_assert(offsetof(CScanObject, stream) == 696);
static_assert(offsetof(CScanObject, engine) == 700);
static_assert(offsetof(CScanObject, containerType) == 724);

// A record as the requester builds it: everything zero except the result (not scanned yet).
inline CScanObject MakeScanRequest() {
    CScanObject request{};
    request.result = ZEP_S_R_NONSCANNED;
    return request;
}

// True when the request's time limit has passed at tick now.
inline bool ScanTimeLimitPassed(const CScanObject& scan, std::uint32_t now) {
    if (scan.timeout == SCAN_NO_TIMEOUT || scan.timeout == SCAN_NO_TIMEOUT_ALT) return false;
    return now - scan.startTick >= static_cast<std::uint32_t>(scan.timeout);
}

// True for the action states that ask the engines for a cure.
inline constexpr bool IsCureState(std::int32_t state) {
    return state == ACTION_STATE_CURE || state == ACTION_STATE_CURE_ELSE_DELETE ||
           state == ACTION_STATE_CURE_ELSE_QUARANTINE;
}

// A cure that the engine cannot do falls back to its alternative.
inline constexpr std::int32_t CureFallback(std::int32_t state) {
    switch (state) {
        case ACTION_STATE_CURE: return ACTION_STATE_NONE;
        case ACTION_STATE_CURE_ELSE_DELETE: return ACTION_STATE_DELETE;
        case ACTION_STATE_CURE_ELSE_QUARANTINE: return ACTION_STATE_QUARANTINE;
        default: return state;
    }
}

// Takes an answer to EVENT_ASK_ACTION into scan's cure request; any other answer keeps it.
inline void ApplyAskAnswer(CScanObject& scan, int answer) {
    switch (answer) {
        case ASK_ANSWER_LEAVE: scan.actionState = ACTION_STATE_CURE; break;
        case ASK_ANSWER_LEAVE_AND_STOP:
            scan.actionState = ACTION_STATE_CURE;
            scan.stop = 1;
            break;
        case ASK_ANSWER_DELETE: scan.actionState = ACTION_STATE_CURE_ELSE_DELETE; break;
        case ASK_ANSWER_QUARANTINE: scan.actionState = ACTION_STATE_CURE_ELSE_QUARANTINE; break;
        default: break;
    }
}

// The one callback through which the engines report. It runs on the scanning thread and its
// answer steers the scan (REPORT_ANSWER_CONTINUE, REPORT_ANSWER_STOP, or an event's own
// answers above). id and monitorID are copied from the CScanObject; context is the value given
// with the callback to the factory (pointer-sized: callers pass their own object).
using ReportCallback = int (*)(int ev, int par, const WCHAR* name, const void* extra, int id,
                               int monitorID, std::intptr_t context);
