// The device's process table: every process that uses the layer with ZEP_DEVICE set registers in
// "\.zep\procs" with a file named "<pid>.<start ticks>" on which it holds a shared flock for its
// life. An entry counts while its lock is held and the host process of that id still has that
// start time, so a process that died, or that replaced itself with a host program, drops out
// even when nobody removed its file; such files are removed by the next listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "../../modules/src/module_internal.h"
#include "process_state.h"
#include "zep/device.h"
#include "zep/process.h"
#include "zep/text.h"

namespace zep::detail {
namespace {

std::string ProcsFolder(const std::string& root) { return root + "/.zep/procs"; }

struct Registration {
    std::mutex mutex;
    int fd = -1;
    std::string path;
};

Registration& Own() {
    static Registration* own = new Registration;  // lives until exit, after every static
    return *own;
}

bool IsFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Host time of the host's boot, in milliseconds since 1970.
std::int64_t HostBootUnixMs() {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
        if (key == "btime") {
            std::int64_t seconds = 0;
            in >> seconds;
            return seconds * 1000;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

std::int64_t StartUnixMs(std::uint64_t ticks) {
    static const std::int64_t boot = HostBootUnixMs();
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    return boot + static_cast<std::int64_t>(ticks * 1000 / static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100));
}

// Joins the table of the device named by ZEP_DEVICE when that device has its hidden folder.
void RegisterFromEnvironment() {
    const char* device = std::getenv("ZEP_DEVICE");
    if (!device || !*device || !IsFolder(std::string(device) + "/.zep")) return;
    auto ticks = ProcessStartTicks(::getpid());
    if (!ticks) return;
    std::string folder = ProcsFolder(device);
    ::mkdir(folder.c_str(), 0700);
    std::string name = std::to_string(::getpid()) + "." + std::to_string(*ticks);
    std::string temp = folder + "/." + name;
    std::string path = folder + "/" + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string content = WideToUtf8(ProcessImagePath()) + "\n" + std::to_string(::getppid()) + "\n";
    // Locked before it gets its name, so a listing never takes a new entry for a dead one.
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::flock(fd, LOCK_SH) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return;
    }
    auto& own = Own();
    std::lock_guard lock(own.mutex);
    own.fd = fd;
    own.path = path;
}

const bool g_registered = (RegisterFromEnvironment(), true);

// A registration nobody holds any more: removed, unless a new file took its name meanwhile.
void RemoveStale(const std::string& path, int fd) {
    struct stat held{}, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino)
        ::unlink(path.c_str());
}

std::optional<DeviceProcess> ReadEntry(const std::string& folder, const std::string& name) {
    unsigned long long pid = 0, ticks = 0;
    char extra = 0;
    if (std::sscanf(name.c_str(), "%llu.%llu%c", &pid, &ticks, &extra) != 2 || pid == 0 || pid > 0x7FFFFFFF)
        return std::nullopt;
    std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto now = ProcessStartTicks(static_cast<pid_t>(pid));
    bool alive = now && *now == ticks;
    if (alive && ::flock(fd, LOCK_EX | LOCK_NB) == 0) alive = false;
    if (!alive) {
        ::flock(fd, LOCK_EX | LOCK_NB);
        RemoveStale(path, fd);
        ::close(fd);
        return std::nullopt;
    }
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string content(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    auto newline = content.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    DeviceProcess process;
    process.id = static_cast<DWORD>(pid);
    process.image = Utf8ToWide(content.substr(0, newline));
    process.parentId = static_cast<DWORD>(std::strtoul(content.c_str() + newline + 1, nullptr, 10));
    process.startUnixMs = StartUnixMs(ticks);
    process.startTicks = ticks;
    return process;
}

}  // namespace
}  // namespace zep::detail

namespace zep {

std::vector<DeviceProcess> ListDeviceProcesses() {
    (void)detail::g_registered;
    std::vector<DeviceProcess> list;
    std::string folder = detail::ProcsFolder(DeviceRoot());
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return list;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const auto& name : names)
        if (auto process = detail::ReadEntry(folder, name)) list.push_back(std::move(*process));
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return list;
}

std::optional<DeviceProcess> FindDeviceProcess(DWORD id) {
    for (auto& process : ListDeviceProcesses())
        if (process.id == id) return process;
    return std::nullopt;
}

void LeaveProcessTable() {
    auto& own = detail::Own();
    std::lock_guard lock(own.mutex);
    if (own.fd < 0) return;
    ::unlink(own.path.c_str());
    ::close(own.fd);
    own.fd = -1;
}

}  // namespace zep
