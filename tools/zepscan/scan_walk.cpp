/*
 * Turns the given paths into one flat list of targets, where a path that cannot be reached keeps
 * its place as an entry with an error. Walk first collects the real paths of the given folders,
 * then AddRoot sends each path to WalkFolder or AddFile. WalkFolder lists and sorts one folder and
 * hands its names to AddEntry, which calls WalkFolder again for a subfolder, so the walk goes
 * depth first. Host paths serve to list and resolve, and device paths are built beside them.
 */
#include "scan_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zep/device.h"
#include "zep/wintypes.h"

namespace {

// Room a file name takes below a device folder: the separator and the longest name the
// host lets a folder hold.
constexpr std::size_t kLongestName = 255;
constexpr char kCannotMount[] = "cannot be reached (a line break in its path)";

std::string RealPath(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// Both arguments must be real paths. The character after the prefix has to be a slash: /a/bc
// begins with /a/b but does not lie inside it.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

void CScanWalk::Walk(const std::vector<std::string>& paths) {
    // Every folder given is known before the first is walked: a link may lead into a later one.
    for (const std::string& path : paths) {
        std::error_code ec;
        const auto real = std::filesystem::canonical(path, ec);
        // A path that does not resolve is left out here without a message; AddRoot resolves it
        // again and records the error.
        if (!ec && std::filesystem::is_directory(real, ec)) roots_.push_back(real.string());
    }
    for (const std::string& path : paths) AddRoot(path);
}

void CScanWalk::AddRoot(const std::string& path) {
    std::string display = path;
    while (display.size() > 1 && display.back() == '/') display.pop_back();
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    if (ec) {
        AddError(display, ec.message());
        return;
    }
    if (std::filesystem::is_directory(real, ec)) {
        // Recorded before the walk starts, so that a followed link below this folder that leads
        // back to it is skipped.
        foldersWalked_.insert(real.string());
        WalkFolder(real.string(), device_.Mount(real.string()), display);
    } else {
        AddFile(real.string(), display);
    }
}

bool CScanWalk::InsideRoots(const std::string& real) const {
    return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) { return IsInside(real, root); });
}

void CScanWalk::AddFile(const std::string& hostFile, const std::string& display) {
    const std::filesystem::path path(hostFile);
    const std::u16string folder = device_.Mount(path.parent_path().string());
    if (folder.empty()) {
        AddError(display, kCannotMount);
        return;
    }
    targets_.push_back(ScanTarget{folder + u"\\" + zep::HostNameToDevice(path.filename().string()), display, {}});
}

void CScanWalk::WalkFolder(const std::string& hostFolder, const std::u16string& deviceFolder,
                           const std::string& display) {
    // Empty only when Mount refused the folder: the path AddEntry builds for a plain subfolder
    // holds at least the separator.
    if (deviceFolder.empty()) {
        AddError(display, kCannotMount);
        return;
    }
    DIR* dir = ::opendir(hostFolder.c_str());
    if (dir == nullptr) {
        AddError(display, std::string("cannot be listed (") + std::strerror(errno) + ")");
        return;
    }
    struct Entry {
        std::u16string deviceName;
        std::string name;
        unsigned char type;
    };
    // The whole listing is read and closed before any entry is handled, so a deep tree does not
    // keep one open directory per level.
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(Entry{zep::HostNameToDevice(name), name, entry->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.deviceName < b.deviceName; });

    // Files below a folder this deep would pass the device's limit: the folder gets a short
    // device name of its own.
    std::u16string folder = deviceFolder;
    // Tests the longest possible name, not the names found: with MAX_PATH at 260, a folder path of
    // 3 characters passes (3 + 1 + 255 = 259) and one of 4 is mounted again.
    if (folder.size() + 1 + kLongestName >= MAX_PATH) folder = device_.Mount(hostFolder);
    if (folder.empty()) {
        AddError(display, kCannotMount);
        return;
    }
    for (const Entry& entry : entries)
        AddEntry(hostFolder, folder, entry.name, entry.type, display + "/" + entry.name);
}

void CScanWalk::AddEntry(const std::string& hostFolder, const std::u16string& deviceFolder,
                         const std::string& name, unsigned char type, const std::string& display) {
    const std::string host = JoinHost(hostFolder, name);
    // Some file systems give no type in the listing. lstat does not follow a link, so a link is
    // still seen as one; whatever is not a folder, file or link becomes DT_FIFO, which only has to
    // end in the skip below.
    if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::lstat(host.c_str(), &st) != 0) {
            AddError(display, std::string("cannot be reached (") + std::strerror(errno) + ")");
            return;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    if (type == DT_LNK) {
        // An empty result stands both for links that are not to be followed and for dangling ones,
        // so a dangling link counts as skipped and not as an error.
        const std::string real = followLinks_ ? RealPath(host) : std::string();
        if (real.empty() || !InsideRoots(real)) {
            ++skipped_;
            return;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(real, ec)) {
            // Only given folders and folders reached through links are in the set. A folder met by
            // plain descent can therefore be walked once more through a link, but a second link to
            // it is skipped, which ends a loop.
            if (!foldersWalked_.insert(real).second) {
                ++skipped_;  // already walked: a link back up the tree
                return;
            }
            WalkFolder(real, device_.Mount(real), display);
        } else if (std::filesystem::is_regular_file(real, ec)) {
            AddFile(real, display);
        } else {
            ++skipped_;
        }
        return;
    }
    if (type == DT_DIR) {
        WalkFolder(host, deviceFolder + u"\\" + zep::HostNameToDevice(name), display);
        return;
    }
    if (type != DT_REG) {
        ++skipped_;  // a pipe or device would block or never end
        return;
    }
    const std::u16string device = deviceFolder + u"\\" + zep::HostNameToDevice(name);
    // The last check on the full path: 259 characters pass, 260 are reported as an error.
    if (device.size() >= MAX_PATH) {
        AddError(display, "path too long for the device");
        return;
    }
    targets_.push_back(ScanTarget{device, display, {}});
}
