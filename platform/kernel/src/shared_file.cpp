#include "zep/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zep {

bool SizeSharedFile(int fd, off_t bytes) {
    // Allocating also lengthens the file, so that a failure leaves no length without room.
    if (::fallocate(fd, 0, 0, bytes) == 0) return true;
    if (errno != EOPNOTSUPP) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    return st.st_size >= bytes || ::ftruncate(fd, bytes) == 0;
}

}  // namespace zep
