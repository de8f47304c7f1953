// The device's SMS inbox service: files each incoming SMS in the inbox of the SMS store, then
// runs the rule clients registered under HKEY_LOCAL_MACHINE "\Software\Microsoft\Inbox\Svc\SMS\Rules"
// over it, in the order of their registration, until one answers MRC_HANDLED_DONTCONTINUE.
//
// The clients are foreign code, so they run in a worker process of the inbox: the worker creates
// each client once through COM and initialises it once, then serves message after message. A
// client that crashes takes only the worker down, and one that does not answer within the time
// limit (ZEP_SMS_RULE_TIMEOUT_MS, 120 s by default: a client may wait for the user) is killed
// with it; the inbox logs it, starts a new worker and goes on with the next client of the chain.
// A client that crashes or hangs while it is made (CoCreateInstance, Initialize) is left out
// until the registration of the rule clients changes.
// Each SMS is filed once, so an inbox ended mid-way goes on with the same message when it starts
// again. Started by the device's boot; `--worker INBOXPID CLSID...` is the worker.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zep/handle.h"
#include "zep/mapi.h"
#include "zep/objbase.h"
#include "zep/phone.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/winreg.h"

extern char** environ;

namespace {

constexpr char16_t kRulesKey[] = u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules";
constexpr int kDefaultTimeoutMs = 120000;
constexpr DWORD kIdleWaitMs = 1000;
constexpr int kToWorkerFd = 3;
constexpr int kFromWorkerFd = 4;

// What the inbox asks of the worker, and each step the worker reports back.
struct WorkerRequest {
    DWORD message;
    DWORD firstClient;
};
static_assert(sizeof(WorkerRequest) == 8);
enum ReportKind : DWORD { kCalling = 1, kAnswered = 2, kChainEnd = 3, kMaking = 4, kReady = 5 };
struct WorkerReport {
    DWORD kind;
    DWORD client;
    LONG hr;
    DWORD handled;
};
static_assert(sizeof(WorkerReport) == 16);

void Log(const std::string& line) {
    std::fprintf(stderr, "zepsmsinbox: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string Hex(LONG hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The class ids registered as rule clients (a value named by the class id, DWORD 1).
std::vector<std::u16string> RegisteredClients() {
    std::vector<std::u16string> clients;
    zep::UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return clients;
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        DWORD nameSize = 64, type = 0, value = 0, size = sizeof(value);
        LONG rc = RegEnumValueW(key.get(), i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;
        CLSID clsid{};
        if (type == REG_DWORD && size == sizeof(value) && value == 1 && CLSIDFromString(name, &clsid) == S_OK)
            clients.emplace_back(name, nameSize);
    }
    return clients;
}

// ---- The worker: the clients live here.

int RunWorker(pid_t inbox, const std::vector<std::u16string>& classes) {
    // The worker never outlives its inbox (a client may hang for ever).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != inbox) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    IMAPISession* session = nullptr;
    IMsgStore* store = nullptr;
    auto storeId = zep::phone::SmsStoreEntryId();
    if (MAPILogonEx(0, nullptr, nullptr, 0, &session) != S_OK ||
        session->OpenMsgStore(0, static_cast<ULONG>(storeId.size()), reinterpret_cast<ENTRYID*>(storeId.data()),
                              nullptr, 0, &store) != S_OK) {
        Log("worker: the SMS store cannot be opened");
        return 1;
    }
    std::vector<IMailRuleClient*> clients;
    for (const auto& name : classes) {
        WorkerReport making{kMaking, static_cast<DWORD>(clients.size()), 0, 0};
        if (!WriteAll(kFromWorkerFd, &making, sizeof(making))) return 1;
        CLSID clsid{};
        IMailRuleClient* client = nullptr;
        HRESULT hr = CLSIDFromString(name.c_str(), &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMailRuleClient,
                                  reinterpret_cast<void**>(&client));
        MRCACCESS access = MRC_ACCESS_NONE;
        if (SUCCEEDED(hr) && client) hr = client->Initialize(store, &access);
        if (FAILED(hr) || client == nullptr) {
            Log("rule client " + zep::WideToUtf8(name) + " cannot be created or initialised: " + Hex(hr));
            if (client) client->Release();
            client = nullptr;
        }
        clients.push_back(client);
    }
    WorkerReport ready{kReady, 0, 0, 0};
    if (!WriteAll(kFromWorkerFd, &ready, sizeof(ready))) return 1;
    auto inboxId = zep::phone::SmsFolderEntryId(zep::phone::SmsFolder::Inbox);
    WorkerRequest request{};
    while (ReadAll(kToWorkerFd, &request, sizeof(request))) {
        auto messageId = zep::phone::SmsMessageEntryId(request.message);
        for (DWORD i = request.firstClient; i < clients.size(); ++i) {
            if (clients[i] == nullptr) continue;
            WorkerReport calling{kCalling, i, 0, 0};
            if (!WriteAll(kFromWorkerFd, &calling, sizeof(calling))) return 1;
            ULONG eventType = 0;
            MRCHANDLED handled = MRC_NOT_HANDLED;
            HRESULT hr = clients[i]->ProcessMessage(
                store, static_cast<ULONG>(messageId.size()), reinterpret_cast<LPENTRYID>(messageId.data()),
                static_cast<ULONG>(inboxId.size()), reinterpret_cast<LPENTRYID>(inboxId.data()), &eventType, &handled);
            WorkerReport answered{kAnswered, i, hr, handled};
            if (!WriteAll(kFromWorkerFd, &answered, sizeof(answered))) return 1;
            if (handled == MRC_HANDLED_DONTCONTINUE) break;
        }
        WorkerReport end{kChainEnd, 0, 0, 0};
        if (!WriteAll(kFromWorkerFd, &end, sizeof(end))) return 1;
    }
    for (auto* client : clients)
        if (client) client->Release();
    store->Release();
    session->Release();
    CoUninitialize();
    return 0;
}

// ---- The inbox: the worker seen from outside.

class CRuleWorker {
public:
    ~CRuleWorker() { Stop(); }

    bool Running() const { return pid_ > 0; }
    const std::vector<std::u16string>& Classes() const { return classes_; }

    bool Start(const std::vector<std::u16string>& classes) {
        Stop();
        int toWorker[2], fromWorker[2];
        if (::pipe2(toWorker, O_CLOEXEC) != 0) return false;
        if (::pipe2(fromWorker, O_CLOEXEC) != 0) {
            ::close(toWorker[0]);
            ::close(toWorker[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toWorker[0], kToWorkerFd);
        posix_spawn_file_actions_adddup2(&actions, fromWorker[1], kFromWorkerFd);
        std::vector<std::string> args{"zepsmsinbox", "--worker", std::to_string(::getpid())};
        for (const auto& c : classes) args.push_back(zep::WideToUtf8(c));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int error = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toWorker[0]);
        ::close(fromWorker[1]);
        to_ = toWorker[1];
        from_ = fromWorker[0];
        if (error != 0) {
            pid_ = -1;
            Stop();
            return false;
        }
        classes_ = classes;
        return true;
    }

    void Stop() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        to_ = from_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
        classes_.clear();
    }

    bool Send(const WorkerRequest& request) { return WriteAll(to_, &request, sizeof(request)); }

    enum class Got { Report, Died, TimedOut };
    Got Receive(WorkerReport* report, int timeoutMs) {
        pollfd fd{from_, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&fd, 1, timeoutMs)) < 0 && errno == EINTR) {
        }
        if (ready == 0) return Got::TimedOut;
        return ReadAll(from_, report, sizeof(*report)) ? Got::Report : Got::Died;
    }

    // How the worker ended, for the log ("signal 11", "exit 1").
    std::string Reap() {
        int status = 0;
        std::string how = "gone";
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                      : "exit " + std::to_string(WEXITSTATUS(status));
        pid_ = -1;
        return how;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::vector<std::u16string> classes_;
};

int RuleTimeoutMs() {
    const char* text = std::getenv("ZEP_SMS_RULE_TIMEOUT_MS");
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : kDefaultTimeoutMs;
}

struct ChainResult {
    std::string notes;    // clients that crashed or hung
    std::string handler;  // the last client that said it handled the message, else the last one called
};

// The clients of the chain: those registered, less those that crashed or hung while they were
// made (left out until the registration changes, so that one broken client does not stop the
// others for every message).
struct CChainClients {
    std::vector<std::u16string> registered;
    std::vector<std::u16string> leftOut;

    std::vector<std::u16string> Active() const {
        std::vector<std::u16string> active;
        for (const auto& c : registered)
            if (std::find(leftOut.begin(), leftOut.end(), c) == leftOut.end()) active.push_back(c);
        return active;
    }
};

// Starts the worker for the active clients and waits until it has made them all; false and the
// words of what happened when one of them crashed or hung (that one is then left out).
bool StartWorker(CRuleWorker& worker, CChainClients& chain, int timeoutMs, std::string* notes) {
    for (;;) {
        const std::vector<std::u16string> active = chain.Active();
        if (!worker.Start(active)) {
            Log("the rule worker cannot be started");
            *notes += std::string(notes->empty() ? "" : "; ") + "no rule client could run";
            return false;
        }
        DWORD making = 0;
        for (;;) {
            WorkerReport report{};
            auto got = worker.Receive(&report, timeoutMs);
            if (got == CRuleWorker::Got::Report && report.kind == kReady) return true;
            if (got == CRuleWorker::Got::Report) {
                if (report.kind == kMaking && report.client < active.size()) making = report.client;
                continue;
            }
            const std::string name = making < active.size() ? zep::WideToUtf8(active[making]) : "?";
            std::string what = got == CRuleWorker::Got::TimedOut
                                   ? name + " was not made in " + std::to_string(timeoutMs) + " ms"
                                   : name + " crashed while it was made (" + worker.Reap() + ")";
            worker.Stop();
            Log("rule client " + what + "; it is left out until the rule clients' registration changes");
            *notes += (notes->empty() ? "" : "; ") + what;
            if (making >= active.size()) return false;
            chain.leftOut.push_back(active[making]);
            break;
        }
    }
}

// Runs the chain of clients over one filed message.
ChainResult RunChain(CRuleWorker& worker, CChainClients& chain, DWORD message, int timeoutMs) {
    ChainResult result;
    std::string& notes = result.notes;
    std::vector<std::u16string> registered = RegisteredClients();
    if (registered != chain.registered) chain = CChainClients{registered, {}};
    bool handled = false;
    DWORD next = 0;
    std::vector<std::u16string> classes = chain.Active();
    while (next < classes.size()) {
        // A new registration or a dead worker: the clients are made again.
        if (!worker.Running() || worker.Classes() != classes) {
            if (!StartWorker(worker, chain, timeoutMs, &notes)) return result;
            // Clients left out while it started change the positions: go on after the last one asked.
            std::vector<std::u16string> active = chain.Active();
            DWORD position = 0;
            for (DWORD i = 0; i < next && i < classes.size(); ++i)
                if (std::find(active.begin(), active.end(), classes[i]) != active.end()) ++position;
            classes = active;
            next = position;
            if (next >= classes.size()) break;
        }
    DWORD current = next;
        bool sent = worker.Send({message, next});
        bool ended = false;
        while (!ended) {
            WorkerReport report{};
            auto got = sent ? worker.Receive(&report, timeoutMs) : CRuleWorker::Got::Died;
            if (got == CRuleWorker::Got::Report) {
                if (report.kind == kCalling && report.client < classes.size()) {
                    current = report.client;
                    if (!handled) result.handler = zep::WideToUtf8(classes[current]);
                } else if (report.kind == kAnswered && report.client < classes.size()) {
                    if (report.handled != MRC_NOT_HANDLED) {
                        result.handler = zep::WideToUtf8(classes[report.client]);
                        handled = true;
                    }
                    if (FAILED(report.hr))
                        Log("rule client " + zep::WideToUtf8(classes[report.client]) + " failed on message " +
                            std::to_string(message) + ": " + Hex(report.hr));
                } else if (report.kind == kChainEnd) {
                    return result;
                }
                continue;
            }
            const std::string name = zep::WideToUtf8(classes[current]);
            std::string what;
            if (got == CRuleWorker::Got::TimedOut) {
                worker.Stop();
                what = name + " did not answer in " + std::to_string(timeoutMs) + " ms";
            } else {
                what = name + " crashed (" + worker.Reap() + ")";
                worker.Stop();
            }
            Log("rule client " + what + " on message " + std::to_string(message) + "; the worker is restarted");
            notes += (notes.empty() ? "" : "; ") + what;
            next = current + 1;
            ended = true;
        }
    }
    return result;
}

void Deliver(CRuleWorker& worker, CChainClients& chain, const zep::phone::IncomingSms& sms, int timeoutMs) {
    std::u16string address = sms.named && !sms.name.empty() ? sms.name + u" <" + sms.number + u">"
                                                            : zep::phone::SenderAddress(sms.number);
    DWORD message = sms.filed;
    if (message == 0) {
        HRESULT hr = zep::phone::FileIncomingSms(sms.ticket, address, sms.text, &message);
        if (FAILED(hr)) {
            Log("SMS " + std::to_string(sms.ticket) + " cannot be filed: " + Hex(hr));
            zep::phone::FinishIncomingSms(sms.ticket, 0, u"lost: the inbox cannot file it");
            return;
        }
    }
    ChainResult result = RunChain(worker, chain, message, timeoutMs);
    // What the store holds now says whether a client deleted it.
    zep::phone::StoredMessage left;
    std::string outcome = zep::phone::GetSms(message, &left) == MAPI_E_NOT_FOUND ? "deleted by " + result.handler : "kept";
    if (!result.notes.empty()) outcome += " (" + result.notes + ")";
    Log("SMS " + std::to_string(message) + " from " + zep::WideToUtf8(address) + ": " + outcome);
    zep::phone::FinishIncomingSms(sms.ticket, message, zep::Utf8ToWide(outcome));
}

}  // namespace

int main(int argc, char** argv) {
    // A worker that outlives a write to a dead inbox must not die of the signal.
    ::signal(SIGPIPE, SIG_IGN);
    if (argc >= 3 && std::string(argv[1]) == "--worker") {
        std::vector<std::u16string> classes;
        for (int i = 3; i < argc; ++i) classes.push_back(zep::Utf8ToWide(argv[i]));
        return RunWorker(static_cast<pid_t>(std::atol(argv[2])), classes);
    }
    int lock = zep::phone::LockSmsInbox();
    if (lock < 0) {
        Log("another SMS inbox runs on this device");
        return 1;
    }
    const int timeoutMs = RuleTimeoutMs();
    zep::UniqueHandle arrived(CreateEventW(nullptr, FALSE, FALSE, zep::phone::kSmsArrivedEvent));
    CRuleWorker worker;
    CChainClients chain;
    for (;;) {
        zep::phone::IncomingSms sms;
        while (zep::phone::NextIncomingSms(&sms) == S_OK) Deliver(worker, chain, sms, timeoutMs);
        if (arrived) WaitForSingleObject(arrived.get(), kIdleWaitMs);
        else Sleep(kIdleWaitMs);
    }
}
