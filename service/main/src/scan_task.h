// CFullScanTask: an on-demand scan of a folder or file, or of the whole device in two phases (the
// running processes, then every file from "\"). It reports its progress to the GUI's sink, asks
// the user where the scan settings say so, logs what it finds and tells its owner its end.
#pragma once

#include <atomic>

#include "scan_event_target.h"
#include "task.h"
#include "zep/store/settings_ids.h"

namespace zep::service {

enum ScanPhase : DWORD {
    SCAN_PHASE_IDLE = 0,
    SCAN_PHASE_MEMORY = 1,
    SCAN_PHASE_FILES = 2,
};

// What a scan counted, in the order the task keeps them.
struct ScanCounters {
    DWORD objects;
    DWORD reserved;  // never counted
    DWORD detections;
    DWORD cured;
    DWORD deleted;
    DWORD quarantined;
    DWORD skipped;
};
static_assert(sizeof(ScanCounters) == 28);

class CFullScanTask final : public CTask, public CScanEventTarget {
public:
    // scanSettings: the ScanSettings value (action, ask byte, option flags).
    CFullScanTask(ITaskOwner* owner, const TaskContext& context, DWORD scanSettings);
    ~CFullScanTask() override;
    CFullScanTask(const CFullScanTask&) = delete;
    CFullScanTask& operator=(const CFullScanTask&) = delete;

    // Events of the scanning side (source -1), and TASK_CONTINUE from the main window.
    int OnEvent(int source, int code, WPARAM param, LPARAM value) override;
    // sink: IScanSink* or NULL; path: a folder or file, or NULL (or at most one character) for
    // the whole device. 0 started, 1 refused (running already, no scanner, request refused).
    int Start(void* sink, HWND window, const WCHAR* path) override;
    // Every later event is answered 2; the scan still ends through its finishing event.
    int Stop() override;
    // The whole device's second phase, on the main thread.
    void ContinueWithFiles();

    DWORD Phase() const { return phase_; }
    const ScanCounters& Counters() const { return counters_; }

private:
    IScanSink* Sink() const { return static_cast<IScanSink*>(sink); }
    int ToSink(int code, const WCHAR* name, LPARAM value);
    int Ask(const WCHAR* name, const WCHAR* detection);
    int OnDetect(const WCHAR* name, const WCHAR* detection);
    int OnAskAction(const WCHAR* name, const WCHAR* detection);
    int Counted(DWORD* counter, BYTE type, int code, const WCHAR* name, LPARAM value);
    // The end of the scan: the whole-device time, the sink, the scanner, the summary. The
    // sink's answer to the end; the owner is told by the caller, after the last use of the task.
    int Finish(WPARAM param, LPARAM value);
    void RecordWholeDeviceScan();
    bool WholeDevice() const { return path_[0] == u'\\' && path_[1] == 0; }

    DWORD settings_;
    std::atomic<DWORD> phase_{SCAN_PHASE_IDLE};
    DWORD noRecord_ = 0;
    WCHAR path_[MAX_PATH] = {};
    ScanCounters counters_{};
};

// A scan task (type TASK_TYPE_SCAN) over the stored scan settings; NULL for another type.
CTask* CreateScanTask(ITaskOwner* owner, DWORD type, const TaskContext& context);

}  // namespace zep::service
