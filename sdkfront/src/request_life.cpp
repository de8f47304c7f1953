/*
 * Ends requests: gives back their tokens, puts the result record for a waiting requester and
 * lowers the shared in-flight count.
 */
#include "request_life.h"

#include "channel/channel.h"
#include "zep/engine/object_tokens.h"
#include "zep/sync.h"

namespace zepe {

std::atomic<int>& RequestsInFlight() {
    static std::atomic<int> count{0};
    return count;
}

void ReleaseRequestObjects(const CScanObject& request) {
    // Tokens of another process mean nothing here, so its requests are left alone.
    if (request.monitorID != SCAN_MONITOR_ON_DEMAND || request.processId != GetCurrentProcessId()) return;
    if (request.object_type == SCAN_OBJECT_MEMORY && request.address != 0) {
        zep::UnregisterObjectToken(zep::TokenKind::MemoryRegion, request.address);
    } else if (request.object_type == SCAN_OBJECT_STREAM && request.stream != 0) {
        // The pointer is looked up while the token is still registered. Release then depends on
        // this call having removed the token, so a second finish does not release twice.
        IStream* stream = zep::StreamFromToken(request.stream);
        if (zep::UnregisterObjectToken(zep::TokenKind::Stream, request.stream) && stream) stream->Release();
    }
}

DWORD SendRequestRecord(int channel, DWORD key, DWORD result, DWORD error, const std::atomic<bool>* stop) {
    for (;;) {
        const DWORD sent = SendZEPMessage(channel, key, 0, result, error, 2000);
        if (sent != WAIT_TIMEOUT) return sent;
        if (DropAbandoned(channel) == 0) continue;
        // Read only after a timed-out put, so a stop may take 2000 ms to show.
        if (stop && stop->load()) return WAIT_TIMEOUT;
    }
}

void FinishUnscanned(const CScanObject& request, DWORD result, DWORD error, const std::atomic<bool>* stop) {
    ReleaseRequestObjects(request);
    if (request.waitResult) SendRequestRecord(Result_SM, static_cast<DWORD>(request.id), result, error, stop);
    RequestsInFlight().fetch_sub(1);
}

}  // namespace zepe
