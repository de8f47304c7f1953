#include "scan_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zep/device.h"
#include "zep/text.h"

namespace {

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string RealFolder(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

}  // namespace

CScanDevice::~CScanDevice() {
    if (root_.empty()) return;
    // The mounts are entries of a file, not links: removing the device never reaches them.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::u16string CScanDevice::Mount(const std::string& hostFolder) {
    // The mounts file holds a mount a line: the rest of a path after a line break would read as
    // a mount of its own, one that a folder's name could point anywhere.
    if (hostFolder.find_first_of("\r\n") != std::string::npos) return {};
    for (const MountEntry& mount : mounts_)
        if (mount.hostFolder == hostFolder) return mount.devicePath;
    std::u16string devicePath = u"\\Scan" + zep::Utf8ToWide(std::to_string(mounts_.size() + 1));
    mounts_.push_back(MountEntry{devicePath, hostFolder});
    return devicePath;
}

bool CScanDevice::Create(std::string* error) {
    std::vector<std::string> candidates;
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') candidates.push_back(tmp);
    candidates.insert(candidates.end(), {"/tmp", "/var/tmp", "/dev/shm"});
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        candidates.push_back(std::string(home) + "/.cache");

    for (const std::string& candidate : candidates) {
        const std::string base = RealFolder(candidate);
        if (base.empty() || ::access(base.c_str(), W_OK) != 0) continue;
        // The layer refuses a mount that holds the device (a fresh device holds no mount).
        bool clear = true;
        for (const MountEntry& mount : mounts_)
            if (IsInside(base, mount.hostFolder)) clear = false;
        if (!clear) continue;
        std::string pattern = base + "/zepscan-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) continue;
        root_ = pattern;
        break;
    }
    if (root_.empty()) {
        *error = "no temporary folder outside the paths to scan";
        return false;
    }
    zep::SetDeviceRoot(root_);  // creates the layer's folder "\.zep"
    std::ofstream file(root_ + "/.zep/mounts", std::ios::trunc);
    for (const MountEntry& mount : mounts_) file << zep::WideToUtf8(mount.devicePath) << '=' << mount.hostFolder << '\n';
    file.close();
    ::chmod((root_ + "/.zep/mounts").c_str(), 0600);
    if (!file) {
        *error = "cannot write the device's mounts";
        return false;
    }
    return true;
}
