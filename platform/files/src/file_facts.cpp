// Host file facts (mode bits, times) as the device's attributes and FILETIMEs.
#include <fcntl.h>
#include <sys/stat.h>

#include "device_internal.h"
#include "zep/timeapi.h"

namespace zep::detail {
namespace {

// Turns the host's stat results into device attributes and FILETIMEs, which count 100 ns units
// from 1601, and turns FILETIMEs back into timespecs. Creation times by path and by descriptor
// share one statx helper.
constexpr ULONGLONG kUnixEpochIn100ns = 116444736000000000ULL;  // 1970-01-01 since 1601-01-01

FILETIME BirthTime(int dirfd, const char* path, int flags, const struct stat& st) {
    struct statx sx;
    // statx can succeed without a birth time, so the mask is checked as well; otherwise the
    // modification time stands in.
    if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        timespec ts{static_cast<time_t>(sx.stx_btime.tv_sec),
                    static_cast<long>(sx.stx_btime.tv_nsec)};
        return FileTimeFromTimespec(ts);
    }
    return FileTimeFromTimespec(st.st_mtim);
}

}  // namespace

DWORD AttributesFromStat(const struct stat& st, std::string_view hostName, bool link) {
    DWORD attributes = link ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (IsRomMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE;
    if (!hostName.empty() && hostName[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

FILETIME FileTimeFromTimespec(const timespec& ts) {
    long long units = static_cast<long long>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
    long long value = static_cast<long long>(kUnixEpochIn100ns) + units;
    // Times before 1601 become 0 instead of wrapping to a huge unsigned value.
    return U64ToFileTime(value < 0 ? 0 : static_cast<ULONGLONG>(value));
}

timespec TimespecFromFileTime(const FILETIME& ft) {
    long long value = static_cast<long long>(FileTimeToU64(ft)) - static_cast<long long>(kUnixEpochIn100ns);
    long long seconds = value / 10000000LL;
    long long rest = value % 10000000LL;
    // Division truncates toward zero, but tv_nsec must not be negative. One unit before 1970 gives
    // seconds 0 and rest -1, corrected to second -1 and 9999999 units, or 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

FILETIME CreationTimeOf(const std::string& host, const struct stat& st) {
    return BirthTime(AT_FDCWD, host.c_str(), 0, st);
}

FILETIME CreationTimeOfFd(int fd, const struct stat& st) {
    return BirthTime(fd, "", AT_EMPTY_PATH, st);
}

}  // namespace zep::detail
