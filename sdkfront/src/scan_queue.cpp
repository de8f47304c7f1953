/*
 * Carries a scan request from its submitter through a priority queue to the scanning side, and the
 * client's answers back. SubmitScanObject notes and posts a request, then blocks on records keyed
 * by the request id; AddObject moves it from the input channel into the queue, and GetToScan pops
 * it for the scanning threads. Callback runs apart from that path and relays events to the client
 * function. The three threads share the exit flag, and AddObject and GetToScan also share the
 * queue's lock and the wake-up event. CreateQueue must succeed before a request is submitted, and
 * CloseQueue joins the threads before it closes the channels.
 */
#include "scan_queue.h"

#include <new>

#include "channel/channel.h"
#include "diag_log.h"
#include "kernel.h"
#include "own_requests.h"
#include "scan_event_log.h"
#include "request_life.h"
#include "scanning_process.h"
#include "sdk_state.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zton/monitor_request.h"

namespace zepe {

namespace {

// CreateQueue makes these in this order and its undo relies on it. Error_SM and Result_SM, on
// which submitters wait, are neither made nor closed here.
constexpr int kQueueChannels[] = {ScanInput_SM, ScanObject_SM, Callback_SM, CALLBACK_RESULT};
// Bounds each channel wait, so a thread idle on a channel sees the exit flag within about 2
// seconds.
constexpr DWORD kPollMs = 2000;

// Runs the client function on the calling thread, not through Callback_SM. The pointer is loaded
// once, so the test and the call use the same one even if the callback is changed in between.
int CallClient(int ev, int par, const WCHAR* name, int id, int monitorID) {
    ReportCallback callback = Sdk().callback.load();
    if (!callback) return 0;
    return callback(ev, par, name, nullptr, id, monitorID, Sdk().context.load());
}

}  // namespace

CScanQueue& ScanQueue() {
    static CScanQueue queue;
    return queue;
}

bool CScanQueue::CreateQueue(DWORD limit) {
    exitQueue_.store(false);
    // A request left in a channel by an earlier run (taken by nobody when it stopped) is gone
    // with that run's channels.
    RequestsInFlight().store(0);
    // Notes left by an earlier run would otherwise let a later request pass as this process's own.
    OwnRequests().Clear();
    queue_.SetLimit(limit);
    if (!queued_) queued_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!queued_) return false;
    for (int channel : kQueueChannels) {
        if (CreateShared(channel, 0) == nullptr) {
            // Only the channels before the failed one exist, so the undo stops there: if the third
            // fails, the first two are closed.
            for (int made : kQueueChannels) {
                if (made == channel) break;
                CloseShared(made);
            }
            return false;
        }
    }
    LPTHREAD_START_ROUTINE procedures[] = {&AddObjectThread, &GetToScanThread, &CallbackThread};
    for (int i = 0; i < 3; ++i) {
        threads_[i].reset(CreateThread(nullptr, 0, procedures[i], this, 0, nullptr));
        if (!threads_[i]) {
            // CloseQueue also undoes a partial start, since it skips thread handles that were
            // never filled.
            CloseQueue();
            return false;
        }
    }
    LogMessage(LOG_LIFECYCLE, "CreateQueue(%u) done.\n", static_cast<unsigned>(limit));
    return true;
}

void CScanQueue::CloseQueue() {
    exitQueue_.store(true);
    // Every thread ends at its next poll; none is ever stopped where it is, so none dies holding
    // the queue's lock.
    for (zep::UniqueHandle& thread : threads_) {
        if (thread) WaitForSingleObject(thread.get(), INFINITE);
        thread.reset();
    }
    // The threads have ended by now, so nothing can be queued or popped while the leftovers are
    // finished.
    for (CRequestQueue::Request& request : queue_.QueueClear())
        FinishUnscanned(*request, ZEP_S_R_INTERRUPTED, ZEP_ERROR_TIMEOUT, &exitQueue_);
    // ProcessNext also polls ScanObject_SM for 2000 ms, so a wait it began before this pause has
    // run out when the channel closes.
    Sleep(kPollMs);
    for (int channel : kQueueChannels) CloseShared(channel);
    LogMessage(LOG_LIFECYCLE, "CloseQueue done.\n");
}

HRESULT CScanQueue::SubmitScanObject(CScanObject* request, int* result) {
    request->abort = 0;
    request->stop = 0;
    request->error = 0;
    request->startTick = GetTickCount();
    Scanner().ClearCancel();  // a new request ends a pending cancel of all scans

    // The note must come before the post: AddObject may take the request at once and would treat
    // one without a note as coming from another process. A failed post takes the note back.
    if (!OwnRequests().Note(*request) || AddShared(ScanInput_SM, request, sizeof *request, INFINITE) != 0) {
        OwnRequests().Take(*request);
        ReleaseRequestObjects(*request);
        if (result) *result = ZEP_S_R_NONSCANNED;
        return HResultFromZepError(ZEP_ERROR_FAILED);
    }
    DWORD acceptance = 0;
    // AddObject answers an on-demand request with error 0 once it is queued, and Refuse with the
    // queue-full error, so this wait ends either way.
    if (request->monitorID == SCAN_MONITOR_ON_DEMAND) {
        ZEPMessage accepted{};
        ReceiveZEPMessage(Error_SM, static_cast<DWORD>(request->id), &accepted, INFINITE);
        acceptance = accepted.error;
    }
    DWORD error = 0;
    // Refuse sends the Result_SM record only when waitResult is set, so a caller that passes
    // result needs that field set too.
    if (result) {
        ZEPMessage finished{};
        ReceiveZEPMessage(Result_SM, static_cast<DWORD>(request->id), &finished, INFINITE);
        *result = static_cast<int>(finished.result);
        error = finished.error;
    }
    // The acceptance error wins over the scan's own: a request refused by a full queue returns
    // that error whatever the result record holds.
    return HResultFromZepError(static_cast<int>(acceptance != 0 ? acceptance : error));
}

void CScanQueue::CancelScan(int id) {
    // Finds only a request still in the queue. One that GetToScan has already popped is left
    // alone, and the call does nothing.
    CRequestQueue::Request request = queue_.QueueRemoveById(id);
    if (!request) return;
    LogMessage(LOG_DETAIL, "CancelScan(%d): removed from the queue.\n", id);
    FinishUnscanned(*request, ZEP_S_R_INTERRUPTED, ZEP_ERROR_TIMEOUT, &exitQueue_);
}

void CScanQueue::CancelAll() {
    for (CRequestQueue::Request& request : queue_.QueueClear())
        FinishUnscanned(*request, ZEP_S_R_INTERRUPTED, ZEP_ERROR_TIMEOUT, &exitQueue_);
}

DWORD CScanQueue::AddObjectThread(LPVOID self) {
    static_cast<CScanQueue*>(self)->AddObject();
    return 0;
}
DWORD CScanQueue::GetToScanThread(LPVOID self) {
    static_cast<CScanQueue*>(self)->GetToScan();
    return 0;
}
DWORD CScanQueue::CallbackThread(LPVOID self) {
    static_cast<CScanQueue*>(self)->Callback();
    return 0;
}

// The client gets its error and result events, and the request's objects are released, before the
// records wake a submitter blocked in SubmitScanObject.
void CScanQueue::Refuse(const CScanObject& request) {
    LogMessage(LOG_DETAIL, "AddObject: request %d refused.\n", request.id);
    CallClient(EVENT_ERROR, ZEP_ERROR_QUEUE_FULL, request.name, request.id, request.monitorID);
    CallClient(EVENT_RESULT, ZEP_S_R_NONSCANNED, request.name, request.id, request.monitorID);
    ReleaseRequestObjects(request);
    const DWORD key = static_cast<DWORD>(request.id);
    if (request.monitorID == SCAN_MONITOR_ON_DEMAND)
        SendRequestRecord(Error_SM, key, ZEP_S_R_NONSCANNED, ZEP_ERROR_QUEUE_FULL, &exitQueue_);
    if (request.waitResult)
        SendRequestRecord(Result_SM, key, ZEP_S_R_NONSCANNED, ZEP_ERROR_QUEUE_FULL, &exitQueue_);
}

void CScanQueue::AddObject() {
    while (!exitQueue_.load()) {
        // A new object for each pass, because a queued request lives on in the queue after this
        // loop moves on.
        CRequestQueue::Request request(new (std::nothrow) CScanObject{});
        if (!request) {
            CallClient(EVENT_ERROR, ZEP_ERROR_FAILED, u"", 0, 0);
            return;
        }
        if (GetShared(ScanInput_SM, request.get(), sizeof(CScanObject), kPollMs) != 0) continue;
        // Another process may only ask what the file monitor asks, with the monitor's settings.
        if (!OwnRequests().Take(*request) && !zton::AcceptMonitorRequest(*request, SentMonitorSettings())) {
            LogMessage(LOG_DETAIL, "AddObject: a request not from this process nor the file monitor refused.\n");
            continue;
        }
        // Once the lock is released GetToScan may pop the request and free it, so the refusal, the
        // log and the acceptance record work from this copy.
        const CScanObject copy = *request;
        // The lock covers the list only: the records and reports follow once it is released.
        queue_.Lock();
        const int inserted = queue_.QueueInsert(request);
        // Counted under the lock that GetToScan pops under, so ProcessNext cannot subtract a
        // request before it was added.
        if (inserted == 0) RequestsInFlight().fetch_add(1);
        queue_.Unlock();
        // Several signals may merge into one on this auto-reset event. Nothing is lost, because
        // GetToScan tests the queue again on every pass and waits only when it is empty.
        if (inserted == 0) SetEvent(queued_.get());
        if (inserted != 0) {
            Refuse(copy);
            continue;
        }
        LogMessage(LOG_DETAIL, "AddObject: request %d queued, priority %d.\n", copy.id, copy.priority);
        if (copy.monitorID == SCAN_MONITOR_ON_DEMAND)
            SendRequestRecord(Error_SM, static_cast<DWORD>(copy.id), ZEP_S_R_NONSCANNED, 0, &exitQueue_);
    }
}

void CScanQueue::GetToScan() {
    while (!exitQueue_.load()) {
        if (queue_.QueueIsEmpty()) {
            WaitForSingleObject(queued_.get(), 10);
            continue;
        }
        queue_.Lock();
        CRequestQueue::Request request = queue_.QueuePop();
        queue_.Unlock();
        if (!request) continue;  // emptied in between by a cancel
        LogMessage(LOG_DETAIL, "GetToScan: request %d to the scanning threads.\n", request->id);
        bool handed = false;
        // While the scanning threads are busy the hand-over is retried every 2 seconds. The popped
        // request is no longer in the queue, so CancelScan cannot reach it here.
        while (!handed && !exitQueue_.load())
            handed = AddShared(ScanObject_SM, request.get(), sizeof(CScanObject), kPollMs) == 0;
        if (!handed) FinishUnscanned(*request, ZEP_S_R_INTERRUPTED, ZEP_ERROR_TIMEOUT, nullptr);
    }
}

void CScanQueue::Callback() {
    while (!exitQueue_.load()) {
        std::unique_ptr<ScanEvent> event(new (std::nothrow) ScanEvent{});
        if (!event) return;
        if (GetShared(Callback_SM, event.get(), sizeof(ScanEvent), kPollMs) != 0) continue;
        LogScanEvent("Callback", *event);
        // Stays 0 when no client callback is set, so the asker still gets an answer.
        int answer = 0;
        if (ReportCallback callback = Sdk().callback.load())
            answer = callback(event->ev, event->par, event->name, event->extra, event->id, event->monitorID,
                              Sdk().context.load());
        const DWORD word = static_cast<DWORD>(answer);
        // The scanning side is waiting for this word, so the send is repeated until it succeeds or
        // the queue closes.
        while (AddShared(CALLBACK_RESULT, &word, sizeof word, kPollMs) != 0 && !exitQueue_.load()) {
        }
    }
}

}  // namespace zepe
