// The bases update as a task of the task list.
#pragma once

#include "task.h"

namespace zep::service {

CTask* CreateUpdateTask(ITaskOwner* owner, DWORD type, const TaskContext& context);

}  // namespace zep::service
