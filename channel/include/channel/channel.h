// The shared-memory channel: a named mailbox between threads and processes that holds one message
// at a time. A channel is addressed by its id (0..12) and instance (always 0); each party creates
// or opens the channel's three named objects with CreateShared and keeps its own handles in this
// module's table, one table per deliverable that links the module.
//
// Results: 0 done; 258 (WAIT_TIMEOUT) when the time limit passed and nothing changed; 6
// (ERROR_INVALID_HANDLE) for an id outside 0..12 or one this process has not created.
// Time limits are in milliseconds; INFINITE waits without limit.
#pragma once

#include "zep/windows.h"

// Channel ids; every deliverable relies on these numbers and on instance 0.
inline constexpr int ScanInput_SM = 0;
inline constexpr int ScanObject_SM = 1;
inline constexpr int Callback_SM = 2;
inline constexpr int CALLBACK_RESULT = 3;
inline constexpr int FileMonitor_SM = 4;
inline constexpr int Firewall_SM = 5;
inline constexpr int Result_SM = 7;
inline constexpr int Misc_SM = 8;
inline constexpr int MonitorControls_SM = 9;
inline constexpr int Error_SM = 11;

inline constexpr int CHANNEL_COUNT = 13;
// The message area of a slot: a message may fill all of it.
inline constexpr DWORD CHANNEL_SLOT_BYTES = 8192;
// The slot's mapping holds, after the message area, the channel's own bookkeeping (asker lock
// state, abandoned keys), which no message reaches and no take copies out.
inline constexpr DWORD CHANNEL_TAIL_BYTES = 64;
inline constexpr DWORD CHANNEL_MAPPING_BYTES = CHANNEL_SLOT_BYTES + CHANNEL_TAIL_BYTES;

// Keyed records: 32-bit little-endian values from slot offset 0.
struct ZEPMessage {
    DWORD key;  // the scan id
    DWORD reserved;
    DWORD result;
    DWORD error;
};
static_assert(sizeof(ZEPMessage) == 16);

struct ControlCommand {
    DWORD key;  // 1 command, 0 reply on MonitorControls_SM
    DWORD code;
    DWORD wParam;
};
static_assert(sizeof(ControlCommand) == 12);

// Creates or opens the slot, maps it, then the free-slot and message events; returns the mapping
// handle, or 0 after releasing what this call made. A second create of an id in one process
// replaces its table entry.
HANDLE CreateShared(int id, int instance);
// Unmaps the view and closes this process's three handles of the channel; 0.
DWORD CloseShared(int id);

// Put: wait for the free slot, copy the message in, set the message event.
DWORD AddShared(int id, const void* data, DWORD length, DWORD timeout);
// Take: wait for the message event, copy the message out, set the free-slot event.
DWORD GetShared(int id, void* buffer, DWORD length, DWORD timeout);

// Writers of keyed records. AddResult writes key and code only (offset 8 keeps what the previous
// message left); AddCommand writes a ControlCommand (wParam 0 when none is given);
// SendZEPMessage writes a ZEPMessage.
DWORD AddResult(int id, const DWORD* key, const DWORD* code, DWORD timeout);
DWORD AddCommand(int id, const DWORD* key, const DWORD* code, const DWORD* wParam, DWORD timeout);
DWORD SendZEPMessage(int id, DWORD key, DWORD reserved, DWORD result, DWORD error, DWORD timeout);

// The waiting variants also wait, with the same limit, until the reader has taken the message
// (258 when either wait timed out), and then admit the next writer. A message that was not taken
// in time stays in the slot for its reader, which admits the next writer when it takes it.
DWORD AddSharedWait(int id, const void* data, DWORD length, DWORD timeout);
DWORD AddResultWait(int id, const DWORD* key, const DWORD* code, DWORD timeout);
DWORD AddCommandWait(int id, const DWORD* key, const DWORD* code, const DWORD* wParam, DWORD timeout);
DWORD SendZEPMessageWait(int id, DWORD key, DWORD reserved, DWORD result, DWORD error, DWORD timeout);

// Keyed reads: take the record only when its first value is the key; a record for another key is
// put back for its own reader. Each wait may use the whole limit, so a read can last up to about
// twice its limit; a limit of 0 keeps retrying while a record for another key is in the slot.
DWORD GetResult(int id, DWORD key, DWORD* code, DWORD timeout);
DWORD GetCommand(int id, DWORD key, DWORD* code, DWORD* wParam, DWORD timeout);
// Copies the slot into *out before it compares: after a time-out *out may hold another record.
DWORD ReceiveZEPMessage(int id, DWORD key, ZEPMessage* out, DWORD timeout);

// A requester that stops waiting for its keyed record (a result on Result_SM or Error_SM) gives
// its key up: the record is then removed by whichever keyed read meets it in the slot, or at once
// when it is there already, so that it never blocks the channel. 0, or 87 for key 0.
DWORD AbandonKeyed(int id, DWORD key);
// A writer that finds the slot held removes the record waiting there when its key was given up,
// so that a record nobody will read never blocks it: 0 when one was removed, 258 otherwise.
DWORD DropAbandoned(int id);

// One question on Callback_SM and its answer from CALLBACK_RESULT, serialised across every asker
// of every process by the named mutex "SDK_CallbackAsker". Both channels must be created in this
// process. The question is put within putTimeout; the answer is taken in polls of pollMs with a
// pause of pauseMs after each empty one, for as long as keepWaiting(context) says so (it is asked
// after each empty poll, also while waiting for the lock). Returns 0 with *answer, or 258 when
// the question could not be put or the asker gave up. An answer due to an asker that gave up, or
// died, after its question was taken is taken and dropped by the next asker before it asks.
DWORD AskCallback(const void* question, DWORD length, DWORD putTimeout, DWORD pollMs, DWORD pauseMs,
                  bool (*keepWaiting)(void* context), void* context, DWORD* answer);
