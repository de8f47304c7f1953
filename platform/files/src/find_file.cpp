// FindFirstFileW / FindNextFileW / FindClose with the device's wildcard rules.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device_internal.h"
#include "zep/fileapi.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

// '*' any run of characters, '?' exactly one; without regard to case.
bool MatchWildcardExact(std::u16string_view pattern, std::u16string_view name) {
    // p and n walk the pattern and the name; starP and starN remember the last '*' and where the
    // text it covers ends. Going back to the last star alone is enough, since it can take over
    // whatever an earlier one would have covered.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            // The star first covers nothing; it grows only when a later character fails to match.
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || zep::WideToUpper(pattern[p]) == zep::WideToUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            // Lets the star cover one more character and tries again behind it. With "*ab" and
            // "aab", 'b' fails against the second 'a', so p returns to 1 and n to 1, and "ab" then
            // matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // The name is used up here; only stars may be left in the pattern, as they match nothing too.
    return p == pattern.size();
}

// As the device: a final ".*" also matches a name without any extension ("*.*" is everything).
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    if (MatchWildcardExact(pattern, name)) return true;
    // "*.*" fails on "README" for want of a dot, so ".*" is cut off and "*" matches. The name must
    // have no dot at all: "a.b.*" does not match "a.b".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*")
        return name.find(u'.') == std::u16string_view::npos &&
               MatchWildcardExact(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// One match, taken when the search starts. host and base are what StatEntry gets later; a mount
// point has no hostName and uses its host folder for both.
struct FoundEntry {
    std::u16string deviceName;
    std::string hostName;
    std::string host;
    std::string base;
    bool mountPoint = false;
};

// The state behind a find handle: a fixed list of names and a position in it. Names are settled
// when the search starts, while attributes, times and sizes are read as each entry is handed out.
class CFindObject : public zep::CKernelObject {
public:
    explicit CFindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
    zep::HandleKind Kind() const override { return zep::HandleKind::Find; }

    // Fills data with the next entry that still exists; false at the end.
    bool Next(WIN32_FIND_DATAW* data) {
        while (next_ < entries_.size()) {
            // The position moves on before the stat, so an entry that has vanished is passed over
            // once and not tried again.
            const FoundEntry& entry = entries_[next_++];
            struct stat st;
            bool link = false;
            if (!zep::detail::StatEntry(entry.host, entry.base, &st, &link)) continue;  // gone since
            *data = WIN32_FIND_DATAW{};
            data->dwFileAttributes = entry.mountPoint
                                         ? FILE_ATTRIBUTE_DIRECTORY
                                         : zep::detail::AttributesFromStat(st, entry.hostName, link);
            data->ftCreationTime = zep::detail::CreationTimeOf(entry.host, st);
            data->ftLastAccessTime = zep::detail::FileTimeFromTimespec(st.st_atim);
            data->ftLastWriteTime = zep::detail::FileTimeFromTimespec(st.st_mtim);
            auto size = S_ISDIR(st.st_mode) ? 0ULL : static_cast<unsigned long long>(st.st_size);
            data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data->nFileSizeLow = static_cast<DWORD>(size);
            zep::WideCopy(data->cFileName, MAX_PATH, entry.deviceName);
            return true;
        }
        return false;
    }

private:
    std::vector<FoundEntry> entries_;
    std::size_t next_ = 0;
};

// Compares whole components without regard to case. An empty prefix, the device root, matches
// every path.
bool PrefixMatches(const std::vector<std::u16string>& prefix,
                   const std::vector<std::u16string>& path) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!zep::WideEqualNoCase(prefix[i], path[i])) return false;
    return true;
}

}  // namespace

// Splits the pattern into a folder and a wildcard, collects the matching names of that folder and
// its mount points, sorts them, and hands out the first. FindNextFileW goes on from the same list
// through the handle.
extern "C" HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto components = zep::detail::SplitDevicePath(pattern);
    if (!components) return INVALID_HANDLE_VALUE;
    std::size_t length = zep::WideLength(pattern);
    if (components->empty() || pattern[length - 1] == u'\\' || pattern[length - 1] == u'/') {
        SetLastError(ERROR_FILE_NOT_FOUND);  // a folder name alone is no pattern
        return INVALID_HANDLE_VALUE;
    }
    // Copied before pop_back destroys it. What remains in components names the folder, and is
    // compared with the mount paths further down.
    std::u16string wildcard = components->back();
    components->pop_back();
    auto folder = zep::detail::ResolveComponents(*components, zep::PathResolve::Existing,
                                                 zep::detail::FinalLink::Follow);
    if (!folder) {
        // A missing folder is reported as a path error, which leaves ERROR_FILE_NOT_FOUND to mean
        // that nothing in the folder matched.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (::stat(folder->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    std::vector<FoundEntry> entries;
    // The layer's own folder is no part of what the device shows.
    const bool deviceRoot = folder->host == zep::detail::DeviceRootReal();
    // Closed on every way out, also when memory runs out while the names are taken.
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder->host.c_str()), ::closedir); dir != nullptr) {
        // If the folder could not be opened this loop is skipped, and mount points alone can still
        // be found.
        while (dirent* entry = ::readdir(dir.get())) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || (deviceRoot && name == ".zep")) continue;
            std::u16string deviceName = zep::HostNameToDevice(name);
            // cFileName has MAX_PATH places including the closing zero, so a name of exactly
            // MAX_PATH units is already too long.
            if (deviceName.size() >= MAX_PATH) continue;  // cannot be named on the device
            if (!MatchWildcard(wildcard, deviceName)) continue;
            entries.push_back(FoundEntry{std::move(deviceName), name, folder->host + "/" + name,
                                         folder->base, false});
        }
    }
    // Mount points in this folder show as folders, over any real entry of their name.
    const auto mounts = zep::detail::CurrentMounts();
    for (const auto& mount : *mounts) {
        // Only mounts directly in this folder count: in a search of "\Storage\*" the mount
        // "\Storage\Card" has 2 components against 1, so it shows, while one level deeper it does
        // not.
        if (mount.components.size() != components->size() + 1 ||
            !PrefixMatches(*components, mount.components))
            continue;
        const std::u16string& name = mount.components.back();
        if (!MatchWildcard(wildcard, name)) continue;
        // Compared without regard to case, so a host folder "card" gives way to a mount "Card" and
        // the name is not listed twice.
        std::erase_if(entries, [&](const FoundEntry& e) { return zep::WideEqualNoCase(e.deviceName, name); });
        entries.push_back(FoundEntry{name, std::string(), mount.hostFolder, mount.hostFolder, true});
    }
    // readdir promises no order. This one goes by code unit, so "Zeta" comes before "alpha".
    std::sort(entries.begin(), entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.deviceName < b.deviceName; });

    auto find = std::make_shared<CFindObject>(std::move(entries));
    // The first entry is fetched before a handle exists, so a search without a result leaves
    // nothing to close.
    if (!find->Next(data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = zep::InsertHandle(find);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    auto find = zep::LookupHandleAs<CFindObject>(handle, zep::HandleKind::Find);
    if (!find) return FALSE;
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!find->Next(data)) {
        // The end of the list has its own code, different from a first search that finds nothing.
        // The handle stays valid until FindClose, and further calls end here again.
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL FindClose(HANDLE handle) {
    // The kind is checked first, so that a handle of another kind is refused and not removed.
    if (!zep::LookupHandleAs<CFindObject>(handle, zep::HandleKind::Find)) return FALSE;
    zep::RemoveHandle(handle);
    return TRUE;
}
