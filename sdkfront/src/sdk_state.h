// The SDK front's process-wide state, one per process.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "kernel.h"
#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

struct IQuarantine;

namespace zepe {

struct CSdkState {
    // Initialised while the kernel exists; the flag mirrors it for the threads that test it.
    std::unique_ptr<CKernel> kernel;
    std::atomic<bool> initialised{false};
    std::mutex kernelLock;

    std::atomic<ReportCallback> callback{nullptr};
    std::atomic<int> context{0};

    std::atomic<bool> busy{false};     // WaitForAllScans runs: no new requests
    std::atomic<bool> closing{false};  // Uninitialize runs: no new requests
    std::atomic<int> submitters{0};    // callers inside a scan operation

    std::mutex pathLock;  // the two paths below
    std::u16string basesPath;
    std::u16string tempFolder;  // with "zeptemp" appended

    std::atomic<IQuarantine*> quarantine{nullptr};
    std::atomic<DWORD> slowdown{1};
    std::atomic<DWORD> progressCounter{0};

    HANDLE scanningMain = nullptr;
    bool monitorClient = false;   // this front holds one start of the file monitor's client
    bool firewallClient = false;  // this front holds one start of the packet filter's client
    // MonitorControls_SM carries commands and replies in one slot: one command at a time.
    std::mutex controlLock;
};

CSdkState& Sdk();

std::u16string BasesPath();
std::u16string TempFolder();

}  // namespace zepe
