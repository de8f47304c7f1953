/*
 * Keeps two atomic counters for the whole library, so objects on different threads can change them
 * without a lock.
 */
#include "server_state.h"

namespace server_state {

namespace {
std::atomic<long> g_locks{0};
std::atomic<long> g_objects{0};
}  // namespace

void LockServer(bool lock) { lock ? ++g_locks : --g_locks; }
void ObjectMade() { ++g_objects; }
void ObjectGone() { --g_objects; }
bool CanUnload() { return g_locks.load() <= 0 && g_objects.load() <= 0; }

}  // namespace server_state
