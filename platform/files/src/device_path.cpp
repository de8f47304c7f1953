// Device paths to host paths and back: case-insensitive names, lossless host names, mounts,
// and never a way out of the device folder or a mount.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "device_internal.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep {
namespace detail {
namespace {

// The value is 0xDC00 plus 0x5C, the byte of '\'.
constexpr char16_t kEscapedBackslash = 0xDC5C;  // a '\' byte in a host name (never a separator)

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Fails when a component is missing or a link leads nowhere, so callers treat an empty result as
// "no such target".
std::optional<std::string> RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

// The host name in folder that the device name stands for: the exact name when it exists,
// else the first (in byte order) whose device name matches without regard to case; its lstat
// in *st.
std::optional<std::string> FindEntry(const std::string& folder, const std::u16string& name, struct stat* st) {
    // The exact name goes first: it saves reading the folder, and it keeps two files whose names
    // differ only in case both reachable. lstat describes a link itself, which lets the callers
    // decide whether to follow it.
    std::string exact = DeviceNameToHost(name);
    if (::lstat((folder + "/" + exact).c_str(), st) == 0) return exact;
    // Closed on every way out, also when a name's conversion runs out of memory.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be read counts as one without a match.
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view host = entry->d_name;
        if (host == "." || host == "..") continue;
        // Compares names as the device sees them, so a host name that is not plain UTF-8 is found
        // by the same name that HostNameToDevice gives for it.
        if (!WideEqualNoCase(HostNameToDevice(std::string(host)), name)) continue;
        // readdir has no fixed order, so taking the smallest name makes the choice repeatable.
        // With "README" and "readme" present, "Readme" finds "README", because 'R' (0x52) sorts
        // before 'r' (0x72).
        if (!found || host < *found) found = std::string(host);
    }
    // The entry may have gone since the folder was read; then it counts as not found.
    if (found && ::lstat((folder + "/" + *found).c_str(), st) != 0) return std::nullopt;
    return found;
}

// Compares whole components, so a mount at "\Storage" does not catch "\Storage Card\a".
bool PrefixMatches(const std::vector<std::u16string>& prefix,
                   const std::vector<std::u16string>& path) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!WideEqualNoCase(prefix[i], path[i])) return false;
    return true;
}

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of "/media/card" is "/media", and that of "/media" is "/", not an empty string.
std::string DirName(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Avoids "//name" below the root, which would upset the plain text comparison in IsInside.
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

// Compares text only, so links must be resolved beforehand. The character after the base has to be
// '/': for base "/media/card" (11 characters), "/media/card2" has '2' at index 11 and is outside.
// Base "/" needs its own test because it already ends in the slash.
bool IsInside(const std::string& path, const std::string& base) {
    if (path == base) return true;
    if (base == "/") return !path.empty() && path[0] == '/';
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

constexpr std::u16string_view kLayerFolder = u".zep";

// Gives the names only and looks at no file. "\Windows\\a/." becomes "Windows" and "a"; "\"
// becomes an empty list, which the resolver takes as the device root.
std::optional<std::vector<std::u16string>> SplitDevicePath(LPCWSTR devicePath) {
    if (devicePath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::size_t length = WideLengthBounded(devicePath, MAX_PATH);
    // The longest accepted path has MAX_PATH - 1 characters, and the length count is bounded by
    // MAX_PATH.
    if (length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    if (length == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::vector<std::u16string> components;
    std::u16string_view path(devicePath, length);
    std::size_t start = 0;
    // The test is <= so that a separator at the very end still gives its last, empty part, which
    // is then dropped. After the final part start is size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::u16string_view part = path.substr(start, end - start);
        // Refused outright instead of being worked out against the part before it, so no component
        // can climb above its start.
        if (part == u"..") {
            SetLastError(ERROR_BAD_PATHNAME);
            return std::nullopt;
        }
        if (!part.empty() && part != u".") components.emplace_back(part);
        start = end + 1;
    }
    // The layer's own folder (mounts, named objects, share locks, debug log) is not part of the
    // device: no device path reaches it, or device code could mount host folders into itself.
    if (!components.empty() && WideEqualNoCase(components[0], kLayerFolder)) {
        // Answers as if the folder were not there: the name itself is a missing file, anything
        // below it a missing path. The comparison ignores case, so "\.ZEP" is refused too.
        SetLastError(components.size() == 1 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return components;
}

PathStart StartOf(const std::vector<std::u16string>& components, const std::vector<DeviceMount>& mounts) {
    PathStart start{DeviceRootReal(), 0};
    for (const auto& mount : mounts) {
        // Only a longer match replaces the one held. With mounts at "\Card" and "\Card\Music",
        // "\Card\Music\a" starts in the second with first = 2, whatever their order; of two lines
        // for the same device path the earlier one wins.
        if (mount.components.size() > start.first && PrefixMatches(mount.components, components)) {
            start.base = mount.hostFolder;
            start.first = mount.components.size();
        }
    }
    return start;
}

// Looks nothing up. The result is empty when the path is the root or mount itself, that is when
// first equals the number of components.
std::string ExactHostPath(const std::vector<std::u16string>& components, std::size_t first) {
    std::string path;
    for (std::size_t i = first; i < components.size(); ++i) {
        if (!path.empty()) path += '/';
        path += DeviceNameToHost(components[i]);
    }
    return path;
}

std::optional<ResolvedPath> ResolveComponents(const std::vector<std::u16string>& components,
                                              PathResolve mode, FinalLink link) {
    return ResolveComponents(components, *CurrentMounts(), mode, link);
}

std::optional<ResolvedPath> ResolveComponents(const std::vector<std::u16string>& components,
                                              const std::vector<DeviceMount>& mounts,
                                              PathResolve mode, FinalLink link) {
    ResolvedPath result;
    result.components = components;
    PathStart begin = StartOf(components, mounts);
    // The base is a real path, and the walk keeps folder real as well by replacing each link with
    // its target. IsInside depends on that.
    result.base = std::move(begin.base);
    const std::size_t start = begin.first;
    std::string folder = result.base;
    // The path names the root or a mount point itself. There is no name to look up, so hostName
    // stays empty and both host paths are the base.
    if (start == components.size()) {
        result.host = result.parentHost = folder;
        result.exists = result.isRoot = true;
        return result;
    }
    // Walks the folders above the last component; that one has its own rules below.
    for (std::size_t i = start; i + 1 < components.size(); ++i) {
        struct stat st;
        auto name = FindEntry(folder, components[i], &st);
        std::string next = name ? Join(folder, *name) : std::string();
        if (!name) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            auto real = RealPath(next);
            // stat refills st with the target's facts, which the folder test after this block
            // needs; until here st describes the link.
            if (!real || ::stat(real->c_str(), &st) != 0) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return std::nullopt;
            }
            // The base is the mount the path started in, so a link from a mount into the device's
            // own folder is refused as well.
            if (!IsInside(*real, result.base)) {  // never followed out of the device
                SetLastError(ERROR_ACCESS_DENIED);
                return std::nullopt;
            }
            next = *real;
        }
        if (!S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        folder = next;
    }
    const std::u16string& last = components.back();
    struct stat st;
    auto name = FindEntry(folder, last, &st);
    if (!name) {
        if (mode == PathResolve::Existing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return std::nullopt;
        }
        result.hostName = DeviceNameToHost(last);  // a create keeps the case it was given
        // NAME_MAX counts bytes of the host name, not characters: 100 characters of three UTF-8
        // bytes each make 300 bytes and exceed its 255.
        if (result.hostName.size() > NAME_MAX) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return std::nullopt;
        }
        result.parentHost = folder;
        result.host = Join(folder, result.hostName);
        return result;
    }
    result.exists = true;
    result.parentHost = folder;
    result.hostName = *name;
    result.host = Join(folder, *name);
    // With Keep the result stays the link's own path, so a delete or rename acts on the link and
    // not on its target.
    if (link == FinalLink::Follow && S_ISLNK(st.st_mode)) {
        auto real = RealPath(result.host);
        // A link that leads nowhere is refused in both modes, so a create cannot make a file
        // through it.
        if (!real || !IsInside(*real, result.base)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        // Host path, folder and name change together so that they all describe the target;
        // components keeps the device path that was asked for.
        result.host = *real;
        result.parentHost = DirName(*real);
        result.hostName = BaseName(*real);
    }
    return result;
}

std::optional<ResolvedPath> Resolve(LPCWSTR devicePath, PathResolve mode, FinalLink link) {
    auto components = SplitDevicePath(devicePath);
    if (!components) return std::nullopt;
    return ResolveComponents(*components, mode, link);
}

bool StatEntry(const std::string& host, const std::string& base, struct stat* st, bool* link) {
    if (::lstat(host.c_str(), st) != 0) return false;
    // Set before *st may be overwritten with the target's facts, after which the link could no
    // longer be told.
    if (link) *link = S_ISLNK(st->st_mode);
    if (S_ISLNK(st->st_mode)) {
        auto real = RealPath(host);
        // A separate buffer, so that a target that fails one of the tests leaves the link's own
        // facts in *st.
        struct stat target;
        if (real && IsInside(*real, base) && ::stat(real->c_str(), &target) == 0) *st = target;
    }
    return true;
}

}  // namespace detail

// Follows a link in the last component, so the result can carry another name than the one asked
// for.
std::optional<std::string> DeviceToHostPath(LPCWSTR devicePath, PathResolve mode) {
    auto resolved = detail::Resolve(devicePath, mode, detail::FinalLink::Follow);
    if (!resolved) return std::nullopt;
    return resolved->host;
}

std::optional<std::u16string> HostToDevicePath(const std::string& hostPath) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(hostPath, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    auto real = detail::RealPath(absolute);
    if (!real) {
        // A file that does not exist yet still maps if its folder does: the folder is resolved and
        // the name added. Two missing levels fail.
        auto parent = detail::RealPath(detail::DirName(absolute));
        if (parent) real = detail::Join(*parent, detail::BaseName(absolute));
    }
    if (!real) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::vector<std::u16string> components;
    std::string base;
    auto mounts = *detail::CurrentMounts();
    // Longest host folder first, so that with both /media and /media/card mounted, /media/card/x
    // belongs to the second.
    std::sort(mounts.begin(), mounts.end(), [](const auto& a, const auto& b) {
        return a.hostFolder.size() > b.hostFolder.size();
    });
    for (const auto& mount : mounts) {
        if (detail::IsInside(*real, mount.hostFolder)) {
            components = mount.components;
            base = mount.hostFolder;
            break;
        }
    }
    // No mount holds the path, so it must lie below the device root or it has no device path.
    if (base.empty()) {
        base = detail::DeviceRootReal();
        if (!detail::IsInside(*real, base)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
    }
    // For /media/card/a/b in a mount at "\Storage Card", rest is "/a/b"; the empty piece before
    // the first slash is dropped and the result is "\Storage Card\a\b".
    std::string rest = real->substr(base.size());
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) components.push_back(HostNameToDevice(rest.substr(start, end - start)));
        start = end + 1;
    }
    std::u16string device;
    for (const auto& part : components) {
        device += u'\\';
        device += part;
    }
    // The device root itself leaves no components, and its path is a single "\".
    if (device.empty()) device.push_back(u'\\');
    // The same limit as in SplitDevicePath, so a path returned here is not too long to be passed
    // back in.
    if (device.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return device;
}

std::u16string HostNameToDevice(const std::string& hostName) {
    // '\' is a separator on the device, so a host name's '\' byte travels escaped like any
    // other byte the device cannot show.
    std::u16string device;
    std::size_t start = 0;
    while (true) {
        std::size_t end = hostName.find('\\', start);
        // Converts the text between '\' bytes piece by piece. Cutting there cannot split a
        // character, since UTF-8 uses the byte 0x5C for '\' alone. A host name a\b becomes "a",
        // 0xDC5C, "b".
        device += Utf8ToWide(std::string_view(hostName).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        device += detail::kEscapedBackslash;
        start = end + 1;
    }
    return device;
}

std::string DeviceNameToHost(std::u16string_view deviceName) {
    std::string host;
    std::size_t start = 0;
    while (true) {
        std::size_t end = deviceName.find(detail::kEscapedBackslash, start);
        // Converts the stretch up to the next mark, or the whole rest when none is left; "a",
        // 0xDC5C, "b" gives the host name a\b.
        host += WideToUtf8(deviceName.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
        if (end == std::u16string_view::npos) break;
        host += '\\';
        start = end + 1;
    }
    return host;
}

}  // namespace zep
