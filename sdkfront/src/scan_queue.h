// The request queue's channels and its three threads: AddObject takes requests from
// ScanInput_SM into the queue, GetToScan hands the greatest priority to the scanning threads
// over ScanObject_SM, and Callback answers the scanning side's questions on Callback_SM with the
// client callback.
#pragma once

#include <atomic>

#include "request_queue.h"
#include "zep/handle.h"
#include "zep/wintypes.h"

namespace zepe {

class CScanQueue {
public:
    // Channels first, then the threads; false after undoing what was made.
    bool CreateQueue(DWORD limit);
    // Stops and waits for the threads, drops what is left and closes the channels.
    void CloseQueue();

    // Puts the request on ScanInput_SM and waits for its acceptance (on-demand requests) and,
    // when result is given, for its result. The HRESULT of the refusal or of the request's error.
    HRESULT SubmitScanObject(CScanObject* request, int* result);

    // A queued request removed here is not scanned: a waiting requester gets result and error 7.
    void CancelScan(int id);
    void CancelAll();

    CRequestQueue& Queue() { return queue_; }
    const std::atomic<bool>& Exiting() const { return exitQueue_; }

private:
    static DWORD AddObjectThread(LPVOID self);
    static DWORD GetToScanThread(LPVOID self);
    static DWORD CallbackThread(LPVOID self);
    void AddObject();
    void GetToScan();
    void Callback();
    void Refuse(const CScanObject& request);

    CRequestQueue queue_;
    std::atomic<bool> exitQueue_{false};
    zep::UniqueHandle threads_[3];  // AddObject, GetToScan, Callback
    // Set for each request queued, so that GetToScan, which polls an empty queue every 10 ms,
    // takes a new request at once.
    zep::UniqueHandle queued_;
};

CScanQueue& ScanQueue();

}  // namespace zepe
