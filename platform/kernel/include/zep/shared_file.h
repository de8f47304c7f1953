// Files that processes of the device map shared (named objects, the debug ring, the layer's
// shared words): used inside the layer only.
#pragma once

#include <sys/types.h>

namespace zep {

// Makes fd at least bytes long and gives those bytes their room on the disk at once. A touch of
// a mapped page that the file system cannot back (a full disk, or a full file system in memory)
// ends the process, where a failure here is an error to report. False with errno set; the file
// is then perhaps longer than before, never shorter, and its content stays. Costs nothing more
// once done; on a file system that cannot allocate ahead (some network ones) only sizes it.
bool SizeSharedFile(int fd, off_t bytes);

}  // namespace zep
