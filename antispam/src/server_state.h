// What the rule client's in-process server counts across its objects: the LockServer locks and
// the live objects, which together say whether the library may be unloaded.
#pragma once

#include <atomic>

namespace server_state {

void LockServer(bool lock);
void ObjectMade();
void ObjectGone();
// No lock is held and no object of the server lives.
bool CanUnload();

}  // namespace server_state
