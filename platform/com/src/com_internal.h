// Internal to COM: whether the calling thread may create objects.
#pragma once

namespace zep::com {

// True once the thread joined COM, or while any thread of the process is in the
// multithreaded model (which every other thread then belongs to as well).
bool ThreadMayCreate();

}  // namespace zep::com
