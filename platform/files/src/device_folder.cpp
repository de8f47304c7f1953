// The device folder: where it is on the host, its mounts, and the special folders.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "device_internal.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep {
namespace detail {
namespace {

// The process's one record of its device: where the folder is and which mounts it has. Each
// function that reads or changes it holds mutex; the ones named ...Locked expect their caller to
// hold it already. An empty root means that no device has been chosen yet.
struct DeviceState {
    std::mutex mutex;
    std::string root;      // as configured, absolute
    std::string rootReal;  // the same without symlinks
    // Mount table cache, reread when the mounts file changes.
    bool mountsLoaded = false;
    struct timespec mountsTime = {};
    ino_t mountsInode = 0;
    off_t mountsSize = -1;
    std::vector<DeviceMount> mounts;
};

// Atomic, so that a cache can compare it without taking the mutex. A thread that sees a new number
// and then asks for the root waits on the mutex until SetRootLocked has finished.
std::atomic<unsigned> g_rootGeneration{0};

DeviceState& State() {
    static DeviceState* state = new DeviceState;  // lives until exit, after every static
    return *state;
}

// Creates a folder and its missing parents, each new one 0700.
void MakeFolders(const std::string& folder) {
    std::filesystem::path path(folder);
    std::filesystem::path built;
    for (const auto& part : path) {
        built /= part;
        // A level that exists already, "/" included, is passed over. Any other failure ends the
        // walk without a report, and shows only when the folder is used.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// Gives the path back unchanged when it cannot be resolved, for example because the folder could
// not be made.
std::string RealPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return path;
    return buffer;
}

void SetRootLocked(DeviceState& state, const std::string& folder) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec).lexically_normal();
    // Normalising keeps a trailing slash, so "/srv/dev/" is cut to "/srv/dev" here; a lone "/"
    // stays.
    std::string root = absolute.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    MakeFolders(root);
    MakeFolders(root + "/.zep");
    state.root = root;
    // Has to come after MakeFolders, since a folder that does not exist yet has no real path.
    state.rootReal = RealPathOf(root);
    g_rootGeneration.fetch_add(1);
    state.mountsLoaded = false;
    state.mounts.clear();
}

// Picks the root at first need. Once a root is set, by SetDeviceRoot or by this, ZEP_DEVICE is not
// looked at again; unset and empty both mean the default.
void EnsureRootLocked(DeviceState& state) {
    if (!state.root.empty()) return;
    const char* env = std::getenv("ZEP_DEVICE");
    SetRootLocked(state, env != nullptr && *env != '\0' ? env : "./device");
}

// Runs with the state's mutex held, so it must not call DeviceRootReal, which would lock the same
// mutex again; rootReal comes in as a parameter instead. A line that does not qualify is skipped
// and the others still count.
std::vector<DeviceMount> LoadMounts(const std::string& file, const std::string& rootReal) {
    std::vector<DeviceMount> mounts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first '=' divides the line, so a host path may contain '=' but a device path cannot.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::u16string devicePath = Utf8ToWide(line.substr(0, eq));
        std::string hostPath = line.substr(eq + 1);
        if (hostPath.empty() || hostPath[0] != '/') continue;
        // "\Storage Card" gives the single component "Storage Card". A path with ".." fails to
        // split and "\" gives an empty list; the next test drops both.
        auto components = SplitDevicePath(devicePath.c_str());
        // A mount replaces a folder of the device, never the root or the layer's own folder.
        if (!components || components->empty() || WideEqualNoCase((*components)[0], u".zep"))
            continue;
        char real[PATH_MAX];
        if (::realpath(hostPath.c_str(), real) == nullptr) continue;  // not there (card out)
        struct stat st;
        if (::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // The device must not be mounted into itself (it would lead out of its mount again).
        if (IsInside(real, rootReal) || IsInside(rootReal, real)) continue;
        mounts.push_back(DeviceMount{std::move(*components), real});
    }
    return mounts;
}

}  // namespace

std::string DeviceRootReal() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureRootLocked(state);
    return state.rootReal;
}

std::string LayerFolder() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureRootLocked(state);
    return state.root + "/.zep";
}

std::vector<DeviceMount> CurrentMounts() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureRootLocked(state);
    std::string file = state.root + "/.zep/mounts";
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        state.mounts.clear();
        state.mountsLoaded = true;
        // No real file has size -1, so a mounts file that appears later differs from this and is
        // read.
        state.mountsSize = -1;
        return state.mounts;
    }
    // The inode tells a file replaced by a rename, the size and the time to the nanosecond one
    // edited in place.
    bool unchanged = state.mountsLoaded && st.st_ino == state.mountsInode &&
                     st.st_size == state.mountsSize &&
                     st.st_mtim.tv_sec == state.mountsTime.tv_sec &&
                     st.st_mtim.tv_nsec == state.mountsTime.tv_nsec;
    if (!unchanged) {
        state.mounts = LoadMounts(file, state.rootReal);
        state.mountsLoaded = true;
        // These facts were taken before the file was read. If it changes during the read, they are
        // already out of date and the next call reads it again.
        state.mountsInode = st.st_ino;
        state.mountsSize = st.st_size;
        state.mountsTime = st.st_mtim;
    }
    return state.mounts;
}

}  // namespace detail

std::string DeviceRoot() {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    detail::EnsureRootLocked(state);
    return state.root;
}

std::string DeviceRootIfAny() {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    // Works out the same path as SetRootLocked would but does not store it, so the root stays
    // unset and a later DeviceRoot still creates the folders.
    if (!state.root.empty()) return state.root;
    const char* env = std::getenv("ZEP_DEVICE");
    std::error_code ec;
    std::string root = std::filesystem::absolute(env != nullptr && *env != '\0' ? env : "./device", ec)
                           .lexically_normal()
                           .string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

unsigned DeviceRootGeneration() { return detail::g_rootGeneration.load(); }

void SetDeviceRoot(const std::string& hostFolder) {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    detail::SetRootLocked(state, hostFolder);
}

}  // namespace zep

namespace {

// The device's special folders, as its shell answered them.
const char16_t* SpecialFolderPath(int folder) {
    switch (folder) {
        case CSIDL_PROGRAMS: return u"\\Windows\\Start Menu\\Programs";
        case CSIDL_PERSONAL: return u"\\My Documents";
        case CSIDL_STARTUP: return u"\\Windows\\StartUp";
        case CSIDL_WINDOWS: return u"\\Windows";
        case CSIDL_PROGRAM_FILES: return u"\\Program Files";
        default: return nullptr;
    }
}

}  // namespace

extern "C" BOOL SHGetSpecialFolderPath(HANDLE, LPWSTR path, int folder, BOOL create) {
    const char16_t* device = SpecialFolderPath(folder);
    if (path == nullptr || device == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's buffer must hold MAX_PATH characters. It is filled before any folder is made,
    // so it has the path even when creating fails.
    zep::WideCopy(path, MAX_PATH, device);
    if (create) {
        // Each level in turn, so that "\Windows\StartUp" works on a fresh device.
        std::u16string built;
        auto components = zep::detail::SplitDevicePath(device);
        // The split cannot fail here: the paths in SpecialFolderPath are short constants without
        // "..".
        for (const auto& part : *components) {
            built += u"\\";
            built += part;
            // For "\Windows\StartUp" this makes "\Windows", then "\Windows\StartUp". A level that
            // exists can leave ERROR_ALREADY_EXISTS as the last error although the call succeeds,
            // so callers must go by the result.
            if (!CreateDirectoryW(built.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return FALSE;
        }
    }
    return TRUE;
}
