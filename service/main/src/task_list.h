// CTaskList: the running tasks (scans and updates) of the service. It makes and starts them and
// turns their state changes into posts to the main window, so that a task is only ever
// continued and destroyed on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "task.h"

namespace zep::service {

class CTaskList final : public ITaskOwner {
public:
    CTaskList() = default;
    ~CTaskList();
    CTaskList(const CTaskList&) = delete;
    CTaskList& operator=(const CTaskList&) = delete;

    // The window the posts go to and the tasks are started with.
    void SetWindow(HWND window) { window_ = window; }

    // Makes a task of type (TASK_TYPE_SCAN, TASK_TYPE_UPDATE), lists it and starts it; the
    // started task, or NULL when it could not be made or did not start (it is gone then).
    CTask* CreateTask(DWORD type, const TaskContext& context, void* sink, const WCHAR* path, BOOL scheduled);
    BOOL HasTask(DWORD type);
    // Whether the task is listed; the pointer itself is never read.
    bool Contains(const CTask* task);
    // 0: unlisted and destroyed; -1: not in the list.
    int RemoveTask(CTask* task, int result);
    DWORD Count();

    // ITaskOwner: TASK_FINISHED and TASK_CONTINUE are posted to the main window.
    int OnTaskState(CTask* task, int state, int result, int reserved) override;

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<CTask>> tasks_;  // in the order they were added
    std::atomic<HWND> window_{nullptr};
};

}  // namespace zep::service
