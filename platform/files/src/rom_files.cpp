// The device's ROM: copies of host files in "\Windows" that the device cannot change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "device_internal.h"
#include "zep/device.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep {
namespace {

constexpr mode_t kRomMode = S_ISVTX | 0444;

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// Only a regular file: a FIFO or device as the source would wait or never end.
bool CopyContents(int from, int to) {
    struct stat st;
    if (::fstat(from, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return detail::CopyContent(from, to);
}

}  // namespace

bool InstallRomFile(std::u16string_view name, const std::string& hostSource) {
    if (!IsPlainFileName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    WCHAR windows[MAX_PATH];
    if (!SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, TRUE)) return false;
    const std::u16string devicePath = std::u16string(windows) + u"\\" + std::u16string(name);
    auto target = DeviceToHostPath(devicePath.c_str(), PathResolve::ParentOnly);
    if (!target) return false;
    struct stat existing;
    if (::lstat(target->c_str(), &existing) == 0 && !detail::IsRomMode(existing.st_mode)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    detail::CFd source(::open(hostSource.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // Written beside the target and renamed over it, so that a reader sees the old or the new.
    const std::size_t slash = target->rfind('/');
    std::string temporary = target->substr(0, slash + 1) + ".rom-XXXXXX";
    detail::CFd copy(::mkostemp(temporary.data(), O_CLOEXEC));
    if (copy.get() < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (!CopyContents(source.get(), copy.get()) || ::fchmod(copy.get(), kRomMode) != 0 ||
        ::rename(temporary.c_str(), target->c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        SetLastErrorFromErrno(error);
        return false;
    }
    return true;
}

}  // namespace zep
