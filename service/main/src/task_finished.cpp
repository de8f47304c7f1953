// The end of a task on the main thread.
#include "protection_service.h"

namespace zep::service {

int CProtectionService::OnTaskFinished(CTask* task, int result) {
    // The pointer comes with a message: it is read only once the list holds it.
    if (!tasks_.Contains(task)) return -1;
    const DWORD scheduled = task->scheduled;
    const DWORD type = task->type;
    if (tasks_.RemoveTask(task, result) != 0) return -1;
    if (!scheduled) return 0;
    return RescheduleAfterTask(type);
}

}  // namespace zep::service
