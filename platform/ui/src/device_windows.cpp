/*
 * Lets the processes of one device see each other's windows and pass messages between them. Each
 * process keeps a lock, a list of its windows and a datagram socket in a shared folder; the held
 * lock is what marks it as alive. Posts go out as single datagrams. A send is first entered among
 * the pending ones, then travels to the target, whose CompleteSent returns a reply that Deliver
 * matches to the waiting entry. Incoming datagrams are taken by a receiver thread or by a thread
 * waiting for its queue.
 */
#include "device_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "local_messages.h"
#include "message_queue.h"
#include "tray_state.h"
#include "window_table.h"
#include "zep/device.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

constexpr int kSendWaitMs = 2000;

std::string PidName(std::uint32_t pid, const char* suffix) { return std::to_string(pid) + suffix; }

// True means the end of the file was reached. On false, out may hold the part read before the
// error.
bool ReadAll(int fd, std::vector<std::uint8_t>* out) {
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->insert(out->end(), buffer, buffer + n);
    }
}

// The text may fill its field without a terminator, so the capacity bounds the search.
std::u16string FieldText(const char16_t* field, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && field[n]) ++n;
    return std::u16string(field, n);
}

// Answers the other processes' SendMessageW: the senders waiting here, by their id.
struct CPendingSend {
    // Shared with the sending thread, so an answer that comes as the sender gives up still has an
    // object to write to.
    std::shared_ptr<CSentMessage> sent;
    std::uint32_t targetPid;  // only the target's process may answer
};

struct CPendingSends {
    std::mutex mutex;
    std::map<std::uint64_t, CPendingSend> byId;
    // Starts at 1, so no pending send has the 0 that posts carry in this place.
    std::uint64_t nextId = 1;
};

CPendingSends& Pending() {
    static auto* pending = new CPendingSends;  // lives until exit: the receiver thread uses it
    return *pending;
}

class CEndpoint;
// The endpoint whose socket the process's waiting threads watch, and how many watch it now.
std::atomic<CEndpoint*> g_receiving {nullptr};
std::atomic<int> g_socketWaiters {0};
// One millisecond, spent by the receiver thread before it takes datagrams while some thread waits
// on the socket.
constexpr long kWaiterFirstNs = 1'000'000;

// This process's place in one device's window folder.
class CEndpoint {
public:
    explicit CEndpoint(const std::string& root) : folder_(root + "/.zep/windows"), pid_(::getpid()) {
        ::mkdir((root + "/.zep").c_str(), 0700);
        ::mkdir(folder_.c_str(), 0700);
        // O_PATH is enough, as the descriptor only serves as the base for the calls relative to
        // the folder and for the socket paths in Address.
        dirFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Lets the process post before it has shown a window of its own; once Open succeeds, Send
        // uses the receiving socket instead.
        sendFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }

    // The lock, the socket and the receiver: made when this process first shows itself.
    bool Open() {
        std::lock_guard lock(openMutex_);
        if (receiving_) return true;
        if (dirFd_ < 0) return false;
        // The lock is kept when a later step fails, so a new attempt does not open the file again.
        // A flock belongs to the open file, and a second one would wait for the first for ever.
        if (lockFd_ < 0) {
            lockFd_ = ::openat(dirFd_, PidName(pid_, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                               0600);
            if (lockFd_ < 0) return false;
            // May wait for a short time while another process holds the shared lock in ReadProcess
            // and removes files left under the same process id. Only after that may this process
            // put its own files there.
            while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        ::unlinkat(dirFd_, PidName(pid_, ".sock").c_str(), 0);
        // The old socket file is removed before this, since bind fails on a path that already
        // exists.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // Without the senders' credentials nothing could be checked: no socket then.
        int on = 1;
        sockaddr_un address = Address(pid_);
        // The option comes before bind: once the socket has its name datagrams may arrive, and
        // those without credentials are dropped.
        if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        ::fchmodat(dirFd_, PidName(pid_, ".sock").c_str(), 0600, 0);
        // Set before receiving_, which Send reads without the mutex: whoever sees the flag true
        // also sees the descriptor.
        recvFd_ = fd;
        receiving_ = true;
        std::thread([this] { Receive(); }).detach();
        // Comes last, so waiting threads get the descriptor only when the endpoint is ready.
        g_receiving.store(this);
        return true;
    }

    int ReceiveFd() const { return recvFd_; }

    // Takes the datagrams waiting now: all of them for the receiver thread (all true), one for a
    // thread that waits for its queue (it comes back for the next). One taker at a time keeps each
    // sender's messages in order; a waiting thread that finds another taker at work leaves the
    // datagrams to it.
    void TakeDatagrams(bool all) {
        std::unique_lock lock(takeMutex_, std::defer_lock);
        if (all)
            lock.lock();
        else if (!lock.try_lock())
            return;
        const uid_t ownUser = ::geteuid();
        for (;;) {
            WireMessage message {};
            iovec io {&message, sizeof message};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            // Built anew for each datagram, because recvmsg overwrites the control length with
            // what it received.
            msghdr header {};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            // Does not block: another taker may have emptied the socket since the poll, and the
            // error then ends the loop.
            ssize_t n = ::recvmsg(recvFd_, &header, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const ucred* credentials = nullptr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
                    credentials = reinterpret_cast<const ucred*>(CMSG_DATA(c));
            // Only the device's own user may reach its windows; everything else is dropped.
            if (!credentials || credentials->uid != ownUser) continue;
            if (n != static_cast<ssize_t>(sizeof message) || message.magic != kWireMagic) continue;
            // The sender's id comes from the credentials and not from the message, and Deliver
            // checks replies against it.
            Deliver(message, static_cast<std::uint32_t>(credentials->pid));
            // Reached only after a delivery; dropped datagrams do not count as the one a waiting
            // thread takes.
            if (!all) return;
        }
    }

    // Writes the list beside the old one and renames it into place, so a reader finds either list
    // whole. If a write fails, the old list stays.
    void Publish(const std::vector<WindowRecord>& records) {
        if (!Open()) return;
        WindowListHeader header {kWindowListMagic, static_cast<std::uint32_t>(records.size()), pid_, 0};
        std::string temp = PidName(pid_, ".tmp");
        int fd = ::openat(dirFd_, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        bool ok = ::write(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
        std::size_t bytes = records.size() * sizeof(WindowRecord);
        if (ok && bytes) ok = ::write(fd, records.data(), bytes) == static_cast<ssize_t>(bytes);
        ::close(fd);
        if (ok) ::renameat(dirFd_, temp.c_str(), dirFd_, PidName(pid_, ".windows").c_str());
    }

    // The windows of a live process; nullopt when it is gone (its files are then removed).
    std::optional<std::vector<WindowRecord>> ReadProcess(std::uint32_t pid) {
        int lockFd = ::openat(dirFd_, PidName(pid, ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lockFd < 0) return std::nullopt;
        // The owner holds this lock exclusively while it lives, so even a shared one is refused
        // then. Not blocking matters: waiting here would last until the owner ended.
        if (::flock(lockFd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds it: the process died. A new process of the same id waits for our lock
            // before it writes, so what we remove is the dead one's.
            ::unlinkat(dirFd_, PidName(pid, ".windows").c_str(), 0);
            ::unlinkat(dirFd_, PidName(pid, ".sock").c_str(), 0);
            ::close(lockFd);
            // The lock file itself stays, since a new process of this id may already have it open
            // and be waiting on it.
            return std::nullopt;
        }
        ::close(lockFd);
        int fd = ::openat(dirFd_, PidName(pid, ".windows").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // Alive but with no list to read yet: empty, not nullopt, which callers take for a dead
        // process.
        if (fd < 0) return std::vector<WindowRecord> {};
        std::vector<std::uint8_t> bytes;
        bool ok = ReadAll(fd, &bytes);
        ::close(fd);
        WindowListHeader header {};
        if (!ok || bytes.size() < sizeof header) return std::vector<WindowRecord> {};
        std::memcpy(&header, bytes.data(), sizeof header);
        // The size must match the count exactly: a count of 3 needs the header and three records,
        // no more and no less. The count is widened before multiplying so that the product does
        // not wrap at 32 bits.
        if (header.magic != kWindowListMagic ||
            bytes.size() != sizeof header + std::size_t {header.count} * sizeof(WindowRecord))
            return std::vector<WindowRecord> {};
        std::vector<WindowRecord> records(header.count);
        if (header.count) std::memcpy(records.data(), bytes.data() + sizeof header, header.count * sizeof(WindowRecord));
        // Forces an end on both texts, whatever the file holds.
        for (auto& record : records) {
            record.className[kRecordClassChars - 1] = 0;
            record.title[kRecordTitleChars - 1] = 0;
        }
        return records;
    }

    // Whether a live process published hwnd, from the list read last time while its file is
    // unchanged: a post needs no more (a process that died since refuses the datagram).
    bool Published(std::uint32_t pid, std::uint64_t hwnd) {
        struct stat info {};
        if (::fstatat(dirFd_, PidName(pid, ".windows").c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        std::lock_guard lock(cacheMutex_);
        CCachedList& cached = cache_[pid];
        if (!cached.valid || cached.inode != info.st_ino || cached.size != info.st_size ||
            cached.changed.tv_sec != info.st_ctim.tv_sec || cached.changed.tv_nsec != info.st_ctim.tv_nsec) {
            // The file's state was taken before this read. If the list is replaced in between, the
            // stored state is the older one and the next call reads again.
            auto records = ReadProcess(pid);
            if (!records) {
                cached.valid = false;
                return false;
            }
            // Only the handles are kept. Publish's rename brings in a new file, so its inode or
            // times differ and the entry goes stale by itself.
            cached = CCachedList {true, info.st_ino, info.st_size, info.st_ctim, {}};
            for (auto& record : *records) cached.windows.push_back(record.hwnd);
        }
        return std::find(cached.windows.begin(), cached.windows.end(), hwnd) != cached.windows.end();
    }

    // Finds processes by their list files, dead ones included; ReadProcess sorts those out.
    std::vector<std::uint32_t> OtherProcesses() {
        std::vector<std::uint32_t> pids;
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return pids;
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(entry->d_name, &end, 10);
            // "1234.windows" parses to 1234 with ".windows" left over and is taken; "1234.lock"
            // and names without a leading number are passed over.
            if (end == entry->d_name || std::strcmp(end, ".windows") != 0 || pid == pid_) continue;
            pids.push_back(static_cast<std::uint32_t>(pid));
        }
        ::closedir(dir);
        return pids;
    }

    bool Send(std::uint32_t pid, const WireMessage& message) {
        int fd = receiving_ ? recvFd_ : sendFd_;
        sockaddr_un address = Address(pid);
        for (;;) {
            ssize_t n = ::sendto(fd, &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL,
                                 reinterpret_cast<sockaddr*>(&address), sizeof address);
            if (n == static_cast<ssize_t>(sizeof message)) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                // The receiver's queue is full for now; its thread drains it.
                pollfd wait {fd, POLLOUT, 0};
                if (::poll(&wait, 1, kSendWaitMs) > 0) continue;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
            // Such as no socket at the path, or a file whose process is gone and refuses the
            // datagram: to the caller the window does not exist.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    }

private:
    // "/proc/self/fd/N/<pid>.sock" stays short however long the device's folder is.
    sockaddr_un Address(std::uint32_t pid) const {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::string path = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + PidName(pid, ".sock");
        // The zeroed address and the limit of one less keep the path terminated. With folder
        // descriptor 7, process 1234 gives "/proc/self/fd/7/1234.sock", 25 characters.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    // The receiver thread: it takes what no waiting thread of the process takes first. While a
    // thread waits on the socket, it gets a moment to take the datagram itself.
    void Receive() {
        for (;;) {
            pollfd ready {recvFd_, POLLIN, 0};
            // An interrupted wait goes on to TakeDatagrams, which returns at once if nothing is
            // there; other errors end the thread.
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
            if (g_socketWaiters.load() > 0) {
                timespec moment {0, kWaiterFirstNs};
                ::nanosleep(&moment, nullptr);
            }
            TakeDatagrams(true);
        }
    }

    // Runs on the receiver thread or on a waiting thread, so it does not call the window itself:
    // messages go to the queue of the window's thread.
    void Deliver(const WireMessage& message, std::uint32_t senderPid) {
        HWND hwnd = reinterpret_cast<HWND>(message.hwnd);
        switch (static_cast<WireKind>(message.kind)) {
        case WireKind::Reply: {
            std::shared_ptr<CSentMessage> sent;
            {
                std::lock_guard lock(Pending().mutex);
                auto it = Pending().byId.find(message.sendId);
                // An unknown id is an answer that came after its sender gave up. An answer from a
                // process other than the target is dropped and the entry stays for the real one.
                if (it == Pending().byId.end() || it->second.targetPid != senderPid) return;
                sent = it->second.sent;
                // Erased with the first answer, so a second one for the same id finds nothing.
                Pending().byId.erase(it);
            }
            CompleteSent(*sent, static_cast<LRESULT>(message.result));
            return;
        }
        case WireKind::Send: {
            auto sent = std::make_shared<CSentMessage>();
            if (IsLocalOnlyMessage(message.message)) {
                // Answered 0 without reaching the window: its parameters would be pointers here.
                sent->replyPid = senderPid;
                sent->replyId = message.sendId;
                sent->fromOtherProcess = true;
                CompleteSent(*sent, 0);
                return;
            }
            sent->hwnd = hwnd;
            sent->message = message.message;
            sent->wParam = static_cast<WPARAM>(message.wParam);
            sent->lParam = static_cast<LPARAM>(message.lParam);
            sent->fromOtherProcess = true;
            sent->replyPid = senderPid;
            sent->replyId = message.sendId;
            auto window = CWindowTable::Instance().Get(hwnd);
            // With the window gone or its queue refusing, 0 goes back at once; otherwise the
            // sender would wait for an answer nobody gives.
            if (!window || !window->queue->PostSent(sent)) CompleteSent(*sent, 0);
            return;
        }
        case WireKind::Post:
        case WireKind::TrayTap: {
            auto window = CWindowTable::Instance().Get(hwnd);
            // Dropped without a word, as a post has no one waiting for a result.
            if (!window || IsLocalOnlyMessage(message.message)) return;
            MSG msg {};
            msg.hwnd = hwnd;
            msg.message = message.message;
            msg.wParam = static_cast<WPARAM>(message.wParam);
            msg.lParam = static_cast<LPARAM>(message.lParam);
            // The time of arrival by this process's tick count; the datagram carries no time of
            // its own.
            msg.time = GetTickCount();
            // A tap of an icon this process put in the tray is the notification the window asked
            // for: it arrives as the window's own.
            bool own = static_cast<WireKind>(message.kind) == WireKind::TrayTap &&
                       IsOwnTrayCallback(hwnd, static_cast<UINT>(message.wParam), message.message) &&
                       static_cast<LPARAM>(message.lParam) == WM_LBUTTONDOWN;
            // A tap that fails one of the three tests is still posted, but with the same flag as
            // an ordinary post from another process.
            window->queue->Post(msg, !own);
            return;
        }
        }
    }

    // The handles read from one process's list, with the inode, size and change time that tell
    // whether its file is still the same.
    struct CCachedList {
        bool valid = false;
        ino_t inode = 0;
        off_t size = 0;
        timespec changed {};
        std::vector<std::uint64_t> windows;
    };

    const std::string folder_;
    const std::uint32_t pid_;
    std::mutex cacheMutex_;
    std::map<std::uint32_t, CCachedList> cache_;
    int dirFd_ = -1;
    int sendFd_ = -1;
    // Stays open as long as the process runs: closing it would release the lock, and the others
    // would take this process for dead and remove its files.
    int lockFd_ = -1;
    int recvFd_ = -1;
    std::mutex openMutex_;
    std::mutex takeMutex_;
    // Atomic because Send reads it without taking openMutex_.
    std::atomic<bool> receiving_ {false};
};

CEndpoint& Endpoint() {
    static std::mutex mutex;
    // Endpoints live until exit: their receiver threads keep running.
    static auto* endpoints = new std::map<std::string, CEndpoint*>;
    std::string root = DeviceRoot();
    std::lock_guard lock(mutex);
    // A root not seen before gets a null entry here, filled on the next line, so each device
    // folder has one endpoint in this process.
    CEndpoint*& endpoint = (*endpoints)[root];
    if (!endpoint) endpoint = new CEndpoint(root);
    return *endpoint;
}

// The process id is the one from the file's name, as the record's own fields do not supply it.
CRemoteWindow FromRecord(const WindowRecord& record, std::uint32_t pid) {
    CRemoteWindow window;
    window.hwnd = reinterpret_cast<HWND>(record.hwnd);
    window.processId = pid;
    window.threadId = record.threadId;
    window.style = record.style;
    window.zOrder = record.zOrder;
    window.className = FieldText(record.className, kRecordClassChars);
    window.title = FieldText(record.title, kRecordTitleChars);
    return window;
}

// Reads the target's list again, so it turns false when the process dies and also when just the
// window leaves the list.
bool RemoteStillThere(HWND hwnd) { return FindRemoteWindow(hwnd).has_value(); }

}  // namespace

// The windows come grouped by process in the folder's order, not by zOrder; sorting is left to the
// caller.
std::vector<CRemoteWindow> RemoteTopLevelWindows() {
    CEndpoint& endpoint = Endpoint();
    std::vector<CRemoteWindow> out;
    for (std::uint32_t pid : endpoint.OtherProcesses()) {
        auto records = endpoint.ReadProcess(pid);
        if (!records) continue;
        for (auto& record : *records) out.push_back(FromRecord(record, pid));
    }
    return out;
}

std::vector<WindowRecord> DeviceWindowRecords() {
    CEndpoint& endpoint = Endpoint();
    std::vector<std::uint32_t> pids = endpoint.OtherProcesses();
    // The own list is read from its file like the others. That works because the flock belongs to
    // the open file: the second open in ReadProcess is refused the lock, so this process counts as
    // alive.
    pids.push_back(static_cast<std::uint32_t>(::getpid()));
    std::vector<WindowRecord> out;
    for (std::uint32_t pid : pids)
        if (auto records = endpoint.ReadProcess(pid)) out.insert(out.end(), records->begin(), records->end());
    return out;
}

std::optional<CRemoteWindow> FindRemoteWindow(HWND hwnd) {
    std::uint32_t pid = HandleProcess(hwnd);
    if (!hwnd || IsOwnHandle(hwnd) || pid == 0) return std::nullopt;
    auto records = Endpoint().ReadProcess(pid);
    if (!records) return std::nullopt;
    for (auto& record : *records)
        if (record.hwnd == reinterpret_cast<std::uint64_t>(hwnd)) return FromRecord(record, pid);
    return std::nullopt;
}

void PublishRecords(const std::vector<WindowRecord>& records) { Endpoint().Publish(records); }

// The caller adds 1 when it begins to wait on the socket and must take it back afterwards, or the
// receiver thread keeps pausing before each take.
void CountSocketWaiter(int delta) { g_socketWaiters.fetch_add(delta); }

// Gives -1 until some endpoint has opened, which poll ignores as a descriptor.
int DatagramFd() {
    CEndpoint* endpoint = g_receiving.load();
    return endpoint ? endpoint->ReceiveFd() : -1;
}

void TakeDatagrams() {
    if (CEndpoint* endpoint = g_receiving.load()) endpoint->TakeDatagrams(false);
}

// Needs no Open, as nothing comes back. True means that the datagram was handed over, not that the
// window got it.
bool PostToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::uint32_t pid = HandleProcess(hwnd);
    CEndpoint& endpoint = Endpoint();
    if (IsOwnHandle(hwnd) || !endpoint.Published(pid, reinterpret_cast<std::uint64_t>(hwnd))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    WireMessage wire {kWireMagic, static_cast<std::uint32_t>(WireKind::Post), reinterpret_cast<std::uint64_t>(hwnd),
                      message, 0, static_cast<std::uint64_t>(wParam), static_cast<std::uint64_t>(lParam), 0, 0};
    return endpoint.Send(pid, wire);
}

bool SendToProcess(std::uint32_t processId, const WireMessage& message) {
    return Endpoint().Send(processId, message);
}

LRESULT SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto target = FindRemoteWindow(hwnd);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    CEndpoint& endpoint = Endpoint();
    // Also starts the receiver, which takes the answer if no waiting thread does.
    if (!endpoint.Open()) return 0;  // the answer needs an address of ours
    auto own = CurrentQueue();
    auto sent = std::make_shared<CSentMessage>();
    sent->sender = own;
    std::uint64_t id;
    {
        std::lock_guard lock(Pending().mutex);
        id = Pending().nextId++;
        // Entered before the datagram leaves, because the answer may arrive before Send returns
        // and would otherwise find no entry.
        Pending().byId[id] = CPendingSend {sent, target->processId};
    }
    WireMessage wire {kWireMagic, static_cast<std::uint32_t>(WireKind::Send), reinterpret_cast<std::uint64_t>(hwnd),
                      message, 0, static_cast<std::uint64_t>(wParam), static_cast<std::uint64_t>(lParam), id, 0};
    LRESULT result = 0;
    // If the datagram cannot be sent there is nothing to wait for: the result stays 0 and the last
    // error is the one Send set.
    if (endpoint.Send(target->processId, wire)) result = WaitForAnswer(*sent, *own, &RemoteStillThere, hwnd);
    std::lock_guard lock(Pending().mutex);
    // Does nothing when the answer has already removed the entry; otherwise it lets a late answer
    // be dropped.
    Pending().byId.erase(id);
    return result;
}

// Finishes a send on either side. With a replyPid the sender is in another process and the result
// travels back as a datagram; without one, the waiting thread is here and is woken.
void CompleteSent(CSentMessage& sent, LRESULT result) {
    if (sent.replyPid != 0) {
        WireMessage reply {kWireMagic, static_cast<std::uint32_t>(WireKind::Reply), 0, 0, 0, 0, 0, sent.replyId,
                           static_cast<std::int64_t>(result)};
        SendToProcess(sent.replyPid, reply);
        return;
    }
    sent.result = result;
    // Stored after the result with release order, so a thread that sees done with acquire order
    // also sees the result.
    sent.done.store(1, std::memory_order_release);
    if (sent.sender) sent.sender->Wake();
}

}  // namespace zep::ui
