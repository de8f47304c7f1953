// Descriptors of the device root and of mounted host folders, from which opens resolve their
// paths with openat2, so that no link met on the way, swapped in or not, leads out of them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "device_internal.h"

namespace zep::detail {

// An O_PATH descriptor of a folder; closed with the last holder.
class CBaseFolder {
public:
    explicit CBaseFolder(int fd) : fd_(fd) {}
    ~CBaseFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    CBaseFolder(const CBaseFolder&) = delete;
    CBaseFolder& operator=(const CBaseFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// The descriptor of the folder at realPath (the device root or a mount), kept for the calling
// thread and dropped when the device root or the mounts snapshot changes; nullptr with errno
// set when the folder cannot be opened.
std::shared_ptr<const CBaseFolder> BaseFolder(const std::string& realPath,
                                              const std::shared_ptr<const std::vector<DeviceMount>>& mounts);
// After a miss: replaces folder (and the thread's cached one) when the folder now at realPath
// is another than the one held (removed and made again); true when it did. Keeps errno.
bool RenewBaseFolder(const std::string& realPath, std::shared_ptr<const CBaseFolder>& folder);

// openat2 of relative beneath folder, refusing magic links and, with noSymlinks, every link;
// -1 with errno on failure (EXDEV for a way out of the folder).
int OpenBeneath(const CBaseFolder& folder, const std::string& relative, int flags, mode_t mode,
                bool noSymlinks);

}  // namespace zep::detail
