// The service's tasks (scans and updates), their owner and the GUI's scan progress sink.
// The slot orders of CTask, ITaskOwner and IScanSink are fixed: the GUI library calls them.
#pragma once

#include <atomic>

#include "zep/windows.h"
#include "zep/winuser.h"

class CEventLog;

// States a task reports to its owner.
inline constexpr int TASK_STARTED = 1;
inline constexpr int TASK_FINISHED = 2;
inline constexpr int TASK_CONTINUE = -2;

// Task types: the id of the schedule entry that starts such a task.
inline constexpr DWORD TASK_TYPE_UPDATE = 1;
inline constexpr DWORD TASK_TYPE_SCAN = 2;

// Values of CTask::state.
inline constexpr DWORD TASK_STATE_CREATED = 1;
inline constexpr DWORD TASK_STATE_STOPPED = 4;

// The phase codes a scan task passes to its sink besides the scanning side's report events.
inline constexpr int EVENT_SCAN_MEMORY_PHASE = 0x1005;
inline constexpr int EVENT_SCAN_FILES_PHASE = 0x1007;

// The GUI's scan progress: an answer of 2 asks the scan to stop. value is pointer-wide: at a
// detection it carries the detection name.
struct IScanSink {
    virtual int OnScanEvent(int source, int code, const WCHAR* name, LPARAM value) = 0;

protected:
    ~IScanSink() = default;
};

class CTask;

struct ITaskOwner {
    virtual int OnTaskState(CTask* task, int state, int result, int reserved) = 0;

protected:
    ~ITaskOwner() = default;
};

// What a task is made with: the tag its event-log records carry, and the log.
struct TaskContext {
    DWORD tag = 0;
    CEventLog* log = nullptr;
};

class CTask {
public:
    virtual int OnEvent(int source, int code, WPARAM param, LPARAM value) = 0;
    virtual ~CTask() = default;
    // 0 started; anything else refused (the owner then removes the task).
    virtual int Start(void* sink, HWND window, const WCHAR* path) = 0;
    virtual int Stop() = 0;

    DWORD source = 0;  // 1 scan, 2 update: the source the sink is given
    DWORD type = 0;    // TASK_TYPE_SCAN or TASK_TYPE_UPDATE
    std::atomic<DWORD> state{TASK_STATE_CREATED};  // Stop runs on the main thread, events elsewhere
    void* sink = nullptr;  // IScanSink* or IUpdateCallback*, as the task's kind says
    ITaskOwner* owner = nullptr;
    HWND window = nullptr;
    TaskContext context;
    DWORD scheduled = 0;
    // The id the scanning side reports the task's requests under (its TokenKind::ScanTask
    // token); 0 for a task without requests.
    DWORD scanId = 0;
};
