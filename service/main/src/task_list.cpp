/*
 * Owns the running tasks from creation to destruction. A task is made by its type, listed and then
 * started; its later reports become messages to the main window. The lock guards only the list,
 * while Start and the destructors run outside it. Reports are dropped as long as no window is set.
 */
#include "task_list.h"

#include <algorithm>

#include "scan_task.h"
#include "update_task.h"
#include "window_messages.h"

namespace zep::service {

CTaskList::~CTaskList() {
    std::vector<std::unique_ptr<CTask>> left;
    {
        std::lock_guard hold(lock_);
        // An update task's destructor waits for its thread, so the tasks are moved out and
        // destroyed after the lock is released.
        left.swap(tasks_);
    }
}

CTask* CTaskList::CreateTask(DWORD type, const TaskContext& context, void* sink, const WCHAR* path, BOOL scheduled) {
    CTask* task = nullptr;
    switch (type) {
        case TASK_TYPE_SCAN:
            task = CreateScanTask(this, type, context);
            break;
        case TASK_TYPE_UPDATE:
            task = CreateUpdateTask(this, type, context);
            break;
        default:
            break;
    }
    if (!task) return nullptr;
    task->scheduled = scheduled ? 1 : 0;
    task->owner = this;
    {
        std::lock_guard hold(lock_);
        // Listed before it starts, because the task's thread may report its end before Start
        // returns, and the pointer is then looked up in this list.
        tasks_.emplace_back(task);
    }
    int started = task->Start(sink, window_, path);
    if (started == 0) return task;
    RemoveTask(task, started);
    return nullptr;
}

BOOL CTaskList::HasTask(DWORD type) {
    std::lock_guard hold(lock_);
    return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t->type == type; });
}

bool CTaskList::Contains(const CTask* task) {
    std::lock_guard hold(lock_);
    return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t.get() == task; });
}

int CTaskList::RemoveTask(CTask* task, int) {
    std::unique_ptr<CTask> removed;
    {
        std::lock_guard hold(lock_);
        auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t.get() == task; });
        if (it == tasks_.end()) return -1;
        removed = std::move(*it);
        tasks_.erase(it);
    }
    return 0;  // destroyed here, outside the lock
}

DWORD CTaskList::Count() {
    std::lock_guard hold(lock_);
    return static_cast<DWORD>(tasks_.size());
}

int CTaskList::OnTaskState(CTask* task, int state, int, int) {
    HWND window = window_;
    if (!window || !task) return 0;
    if (state == TASK_FINISHED) {
        // Posted, not sent: the reporting thread must not wait for the main thread, which may
        // itself be waiting in the task's destructor for that thread to end.
        PostMessageW(window, Messages().taskFinished, reinterpret_cast<WPARAM>(task), 0);
    } else if (state == TASK_CONTINUE) {
        // The main window finds the task again by its scan id, which stops resolving once the
        // task is gone.
        PostMessageW(window, Messages().continueFullScan, task->scanId, 0);
    }
    return 0;
}

}  // namespace zep::service
