// The scanning side: the main thread that creates the engine and loads the bases, the control
// thread that runs the commands of MonitorControls_SM, and the two scanning threads. A reload
// swaps the engine; the one it replaced stays alive while requests still use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zep/engine/object_tokens.h"
#include "zep/handle.h"
#include "zep/torvik/iscan_engine.h"

namespace zepe {

// ControlCommand codes of MonitorControls_SM: commands carry key 1, replies key 0.
inline constexpr DWORD CONTROL_COMMAND_KEY = 1;
inline constexpr DWORD CONTROL_REPLY_KEY = 0;
inline constexpr DWORD KILL_SCANNER = 11;
inline constexpr DWORD WAIT_FOR_ALL_SCAN = 12;
inline constexpr DWORD KILL_SCANNER_DONE = 14;
inline constexpr DWORD WAIT_FOR_ALL_SCAN_DONE = 15;
inline constexpr DWORD RELOAD_DATABASES = 16;
inline constexpr DWORD RELOAD_DATABASES_DONE = 16;
inline constexpr DWORD RELOAD_DATABASES_FAILED = 17;
inline constexpr DWORD CANCEL_ALL_SCAN = 20;
inline constexpr DWORD SET_ENGINE_PRIORITY = 21;
inline constexpr DWORD CANCEL_SCAN = 22;

inline constexpr DWORD STARTUP_FAILED = 3;

// An object scanner with its token (the value requests carry in CScanObject::engine).
struct CCountedEngine {
    std::unique_ptr<IScanEngine> engine;
    zep::CObjectToken token;
};

class CScanningProcess {
public:
    // Starts the main thread; its start-up code comes on Misc_SM. NULL when it cannot start.
    HANDLE Start();

    bool ExitScanner() const { return exitScanner_.load(); }
    bool CancelPending() const { return needCancelScan_.load(); }

    // A cancel of all scans holds for every scan that runs when it is set: the first of them
    // to finish must not lift it while the others have not seen it yet. A scan's finish lifts
    // it once none of those is left; a new request ends it at once.
    struct CancelTicket {
        std::uint64_t startedIn = 0;  // the cancel generation the scan started in
        std::uint64_t leftIn = 0;     // the generation whose cancel it no longer holds up (0: none)
    };
    void ClearCancel();
    void SetCancel();
    CancelTicket ScanStarted();
    // A scan-finished event is due: the cancel ends unless a scan it still holds is running.
    void FinishedScan(CancelTicket* ticket);
    void ScanEnded(CancelTicket* ticket);

    // Under the engine lock: the current engine counted for one request, its token in *token;
    // nullptr without an engine.
    IScanEngine* LockEngine(DWORD* token);
    void UnlockEngine(DWORD token);
    // On the current engine, when there is one: SCANNER_OK or its result; -1 without an engine.
    int SetEngineTempFolder(const WCHAR* folder);
    int VerifyBases(const WCHAR* path, bool* haveEngine);

private:
    static DWORD MainThread(LPVOID self);
    static DWORD ControlThread(LPVOID self);
    static DWORD ScanningThread(LPVOID self);
    void Main();
    void Control();
    bool RunCommand(DWORD code, DWORD wParam);
    int Init();
    void Uninit();
    DWORD ReloadDatabases();
    void ProcessNext();
    std::unique_ptr<CCountedEngine> NewEngine();
    void WaitScansEnded(DWORD sleepMs);

    std::mutex engineLock_;
    std::unique_ptr<CCountedEngine> current_;
    std::unique_ptr<CCountedEngine> retired_;
    void LeaveCancel(CancelTicket* ticket);  // under cancelLock_

    std::atomic<int> threadCount_{0};
    std::mutex cancelLock_;  // the generation, the scans it holds and their count
    std::uint64_t cancelGeneration_ = 1;
    int heldByCancel_ = 0;
    std::atomic<bool> exitScanner_{false};
    std::atomic<bool> needCancelScan_{false};
    std::atomic<bool> unloaded_{false};
    zep::UniqueHandle unloadEvent_;
    zep::UniqueHandle scanningThreads_[2];
    std::u16string basesPath_;
    std::u16string tempFolder_;
};

CScanningProcess& Scanner();

}  // namespace zepe
