// Internal to the layer: the device folder's mounts, the path resolver that the file API
// builds on, and the helpers that turn host file facts into the device's.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/device.h"
#include "zep/fileapi.h"

namespace zep::detail {

// One host folder mounted into the device, e.g. "\Storage Card" -> /media/card.
struct DeviceMount {
    std::vector<std::u16string> components;  // device path of the mount point, split
    std::string hostFolder;                  // real path of the host folder
};

// The mounts of the current device, reread when "\.zep\mounts" changes; a snapshot that stays
// valid while held.
std::shared_ptr<const std::vector<DeviceMount>> CurrentMounts();
// The device root as a real path (no symlinks), and the layer's hidden folder inside it.
std::string DeviceRootReal();
std::string LayerFolder();

// Splits a device path into its components ('\' and '/' both separate; empty and "."
// components drop out). Fails with the last error set for ".." and over-long paths.
std::optional<std::vector<std::u16string>> SplitDevicePath(LPCWSTR devicePath);

enum class FinalLink {
    Follow,  // a symlink in the last component is followed, but only to a target inside
    Keep,    // the last component is left as it is (delete, rename, no-follow opens)
};

struct ResolvedPath {
    std::string host;                          // host path of the entry
    std::string base;                          // real path of the device root or mount it is in
    std::string parentHost;                    // real path of the folder that holds it
    std::string hostName;                      // its name in that folder ("" for a root)
    std::vector<std::u16string> components;    // its device path, split
    bool exists = false;                       // the last component was found
    bool isRoot = false;                       // the device root or a mount point itself
};

// Resolves a device path. Every folder on the way must exist and lie inside the device
// (or the mount it started in); the last component may be missing when mode is ParentOnly.
std::optional<ResolvedPath> Resolve(LPCWSTR devicePath, PathResolve mode, FinalLink link);
std::optional<ResolvedPath> ResolveComponents(const std::vector<std::u16string>& components,
                                              PathResolve mode, FinalLink link);
// The same against a mounts snapshot the caller already holds (no second look at the file).
std::optional<ResolvedPath> ResolveComponents(const std::vector<std::u16string>& components,
                                              const std::vector<DeviceMount>& mounts,
                                              PathResolve mode, FinalLink link);

// Where a path starts: the device root, or the deepest mount its first components name, and
// the index of the first component below it.
struct PathStart {
    std::string base;  // real path of the root or mount
    std::size_t first = 0;
};
PathStart StartOf(const std::vector<std::u16string>& components, const std::vector<DeviceMount>& mounts);
// The host path below the start with every name in the case given ("a/b/c"), for a first try
// before names are matched without regard to case.
std::string ExactHostPath(const std::vector<std::u16string>& components, std::size_t first);

// True when path lies inside base (both real paths) or is base itself.
bool IsInside(const std::string& path, const std::string& base);

// stat() of an entry as the device sees it: a symlink to a target inside base shows the
// target; one that points outside (or nowhere) shows the link itself. *link (may be NULL): the
// entry itself is a symlink.
bool StatEntry(const std::string& host, const std::string& base, struct stat* st, bool* link = nullptr);

// Device attributes and times from host facts.
DWORD AttributesFromStat(const struct stat& st, std::string_view hostName, bool link = false);
FILETIME FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(const FILETIME& ft);
// Creation time: the birth time where the host keeps one, else the last write time.
FILETIME CreationTimeOf(const std::string& host, const struct stat& st);
FILETIME CreationTimeOfFd(int fd, const struct stat& st);

// Copies what from holds from its position to its end onto to at its position.
bool CopyContent(int from, int to);

// A host descriptor closed with its holder.
class CFd {
public:
    explicit CFd(int fd) : fd_(fd) {}
    ~CFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A file the device sees as read-only (no owner write bit). Checked by the layer itself so
// that a process running as root still honours the attribute.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }
// A file of the device's ROM: a regular file with the sticky bit, which nothing of the layer sets
// but InstallRomFile. The device never changes, moves or deletes it.
inline bool IsRomMode(mode_t mode) { return S_ISREG(mode) && (mode & S_ISVTX) != 0; }

}  // namespace zep::detail
