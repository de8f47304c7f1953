// The file-system server's fanotify watch of the device folder and its mounts.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../files/src/device_internal.h"
#include "host_watch.h"
#include "zep/device.h"
#include "zep/hostwatch.h"

namespace zep {
namespace {

std::atomic<const HostFileHooks*> g_hooks{nullptr};

// One held open: answered once, by its worker or by the limit.
struct CHeldOpen {
    int eventFd;
    std::atomic<bool> answered{false};
    std::chrono::steady_clock::time_point deadline;
};

class CHostWatch {
public:
    bool Start() {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
        if (fd_ < 0) {
            std::fprintf(stderr, "host files of the device are not watched: fanotify needs root or CAP_SYS_ADMIN\n");
            return false;
        }
        // The folders first and the reader next: once a mark is in place every open waits for it.
        // Host programs write into the folders mounted into the device, not into the device
        // folder itself, which is not watched.
        std::vector<std::string> folders;
        for (const auto& mount : *detail::CurrentMounts()) folders.push_back(mount.hostFolder);
        if (folders.empty()) {
            ::close(fd_);
            fd_ = -1;
            return true;
        }
        thread_ = std::thread([this] { Run(); });
        thread_.detach();  // for the life of the server
        const uint64_t mask = FAN_OPEN_PERM | FAN_CLOSE_WRITE;
        bool marked = true;
        for (const auto& folder : folders) marked = Mark(folder, mask) && marked;
        if (!marked) std::fprintf(stderr, "host files of the device are watched in part only\n");
        return true;
    }

private:
    // A folder that is a mount of its own is watched whole; any other only for the files right
    // in it, so that the watch never spreads to the rest of the host's file system.
    bool Mark(const std::string& folder, uint64_t mask) {
        struct statx facts{};
        bool mountRoot = ::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &facts) == 0 &&
                         (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                         (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        if (mountRoot) return ::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, mask, AT_FDCWD, folder.c_str()) == 0;
        return ::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_ONLYDIR, mask | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) == 0;
    }

    void Answer(CHeldOpen& held, bool allow) {
        if (held.answered.exchange(true)) return;
        fanotify_response response{held.eventFd, static_cast<__u32>(allow ? FAN_ALLOW : FAN_DENY)};
        ssize_t ignored = ::write(fd_, &response, sizeof(response));
        (void)ignored;
        ::close(held.eventFd);
    }

    static std::optional<std::u16string> DevicePathOf(int eventFd) {
        char link[64];
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", eventFd);
        char target[4096];
        ssize_t length = ::readlink(link, target, sizeof(target) - 1);
        if (length <= 0) return std::nullopt;
        target[length] = '\0';
        return HostToDevicePath(target);
    }

    // The reader never opens a file itself (resolving a path may read the mounts file, whose
    // open would wait for this very reader): that work runs on the event's own thread.
    void Handle(const fanotify_event_metadata& event) {
        const bool permission = (event.mask & FAN_OPEN_PERM) != 0;
        auto held = std::make_shared<CHeldOpen>();
        held->eventFd = event.fd;
        held->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_OPEN_LIMIT_MS);
        const HostFileHooks* hooks = g_hooks.load();
        const DWORD pid = static_cast<DWORD>(event.pid);
        if (hooks == nullptr || event.pid == ::getpid() || server::IsDeviceClient(event.pid)) {
            if (permission) Answer(*held, true);
            else ::close(event.fd);
            return;
        }
        if (permission) {
            {
                std::lock_guard lock(mutex_);
                held_.push_back(held);
            }
            std::thread([this, held, hooks, pid] {
                auto path = DevicePathOf(held->eventFd);
                bool allow = !path || hooks->open == nullptr || hooks->open(path->c_str(), pid);
                Answer(*held, allow);
            }).detach();
        } else if ((event.mask & FAN_CLOSE_WRITE) != 0 && hooks->closeWrite != nullptr) {
            std::thread([held, hooks, pid] {
                auto path = DevicePathOf(held->eventFd);
                ::close(held->eventFd);
                if (path) hooks->closeWrite(path->c_str(), pid);
            }).detach();
        } else {
            ::close(event.fd);
        }
    }

    // Opens past the limit are allowed: a stalled service never stalls the host.
    void AnswerExpired() {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        for (auto it = held_.begin(); it != held_.end();) {
            if ((*it)->answered.load()) {
                it = held_.erase(it);
            } else if ((*it)->deadline <= now) {
                std::fprintf(stderr, "a host open was allowed after %u ms without an answer of the hooks\n",
                             HOST_OPEN_LIMIT_MS);
                Answer(**it, true);
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Run() {
        alignas(fanotify_event_metadata) char buffer[8192];
        for (;;) {
            pollfd wait{fd_, POLLIN, 0};
            int ready = ::poll(&wait, 1, 500);
            AnswerExpired();
            if (ready <= 0) continue;
            ssize_t got = ::read(fd_, buffer, sizeof(buffer));
            if (got <= 0) continue;
            auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
            while (FAN_EVENT_OK(event, got)) {
                if (event->vers == FANOTIFY_METADATA_VERSION && event->fd >= 0) Handle(*event);
                event = FAN_EVENT_NEXT(event, got);
            }
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::list<std::shared_ptr<CHeldOpen>> held_;
};

}  // namespace

void SetHostFileHooks(const HostFileHooks* hooks) { g_hooks = hooks; }

namespace server {

void StartHostFileWatch() {
    static CHostWatch* watch = new CHostWatch();  // for the life of the server
    watch->Start();
}

}  // namespace server
}  // namespace zep
