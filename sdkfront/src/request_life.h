// What every path that finishes a request shares: the objects the request holds in this process
// (its memory region's and stream's tokens), the records a waiting requester gets, and the count
// of requests still queued, handed over or scanned.
#pragma once

#include <atomic>

#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

namespace zepe {

// Requests accepted by the queue that have not finished yet.
std::atomic<int>& RequestsInFlight();

// Gives back the tokens (and the stream reference) of an on-demand request of this process.
void ReleaseRequestObjects(const CScanObject& request);

// Puts a ZEPMessage on Result_SM or Error_SM in 2000-ms polls. A record in the slot whose
// requester gave up waiting is removed; the put gives up when *stop is set. 0 or 258.
DWORD SendRequestRecord(int channel, DWORD key, DWORD result, DWORD error, const std::atomic<bool>* stop);

// A request that leaves without a scan (cancelled, refused at closing): its waiting requester
// gets {id, 0, result, error}; the request is no longer in flight.
void FinishUnscanned(const CScanObject& request, DWORD result, DWORD error, const std::atomic<bool>* stop);

}  // namespace zepe
