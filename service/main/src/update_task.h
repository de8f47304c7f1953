// The update task's factory, called by the task list for type 1.
#pragma once

#include "zep/winuser.h"
#include "task.h"

// A new update task, or NULL while the firewall blocks the network.
CTask* CreateUpdateTask(ITaskOwner* owner, DWORD type, const TaskContext& context);
