// The file monitor across real processes: the file-system server with the injected library, the
// client (this test, or a client process), device programs that open files, and this test
// answering the monitor's scan requests on ScanInput_SM / Result_SM as the service would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zep/testing/other_user.h"
#include "bases_builder.h"
#include "channel/channel.h"
#include "zep/engine/scan_object.h"
#include "zep/text.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zton/zton.h"

namespace {

using namespace zton::testing;
using zep::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

struct Client {
    bool (*start)();
    bool (*stop)();
    bool (*send)(const zton::Command&);
};

struct SeenRequest {
    std::string name;
    CScanObject record;
};

// The service's side of the monitor's requests: takes each one, waits delayMs, answers clean.
class CScanResponder {
public:
    CScanResponder() {
        CreateShared(ScanInput_SM, 0);
        CreateShared(Result_SM, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~CScanResponder() {
        stop_ = true;
        thread_.join();
        CloseShared(ScanInput_SM);
        CloseShared(Result_SM);
    }
    std::vector<SeenRequest> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    std::atomic<int> delayMs{0};
    void RemoveOnScan(const std::string& host) {
        std::lock_guard lock(mutex_);
        removeOnScan_ = host;
    }

private:
    void Run() {
        while (!stop_) {
            CScanObject request{};
            if (GetShared(ScanInput_SM, &request, sizeof(request), 100) != 0) continue;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({zep::WideToUtf8(request.name), request});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            {
                std::lock_guard lock(mutex_);
                if (!removeOnScan_.empty()) ::unlink(removeOnScan_.c_str());  // as a quarantine would
            }
            SendZEPMessage(Result_SM, static_cast<DWORD>(request.id), 0, ZEP_S_R_CLEAN, 0, 5000);
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::string removeOnScan_;
    std::thread thread_;
};

struct OpenRun {
    int exit = -1;
    double openMs = 0;
    double closeMs = 0;
};

class MonitorDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1);
        library_ = LoadLibraryW(u"zton.dll");
        ASSERT_NE(library_, nullptr);
        client_.start = reinterpret_cast<bool (*)()>(GetProcAddress(library_, "_ZN4zton12start_clientEv"));
        client_.stop = reinterpret_cast<bool (*)()>(GetProcAddress(library_, "_ZN4zton11stop_clientEv"));
        client_.send = reinterpret_cast<bool (*)(const zton::Command&)>(
            GetProcAddress(library_, "_ZN4zton12send_commandERKNS_7CommandE"));
        ASSERT_TRUE(client_.start && client_.stop && client_.send);
    }
    void TearDown() override {
        while (client_.stop()) {
        }
        responder_.reset();
        server_.reset();
        FreeLibrary(library_);
        ::unsetenv("ZEP_DEVICE");
    }

    void StartServer() {
        server_ = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zepfilesys", std::vector<std::string>{});
        ASSERT_EQ(server_->ReadLine(), "ready");
        responder_ = std::make_unique<CScanResponder>();
    }
    bool SendSettings(DWORD enabled, DWORD excluded, DWORD flags = 0x21, DWORD action = 3, DWORD timeout = 777) {
        zton::Command command{};
        command.type = zton::MONITOR_CMD_SETTINGS;
        command.payload.settings = {enabled, excluded, flags, action, timeout, 0};
        return client_.send(command);
    }
    // Starts the client with the monitor enabled, this process excluded, and waits until the
    // command thread applied it (a probe file's open is scanned).
    void StartMonitor() {
        StartServer();
        ASSERT_TRUE(client_.start());
        ASSERT_TRUE(SendSettings(1, static_cast<DWORD>(::getpid())));
        WriteHostFile(device_.Host("probe.txt"), WithTestPrefix(64, 0));
        ASSERT_TRUE(WaitForRequests("\\probe.txt", true));
        responder_->Clear();
    }
    // Opens files from the device program until its open is scanned (or, scanned false, no
    // longer scanned); bounded.
    // A client process enables the monitor (a probe file is scanned on open), then is killed.
    void EnableFromAClientThenKillIt() {
        WriteHostFile(device_.Host("probe.txt"), WithTestPrefix(64, 0));
        ChildProcess client(zep::testing::BinaryDir() + "/zepfmclient", {"1", "0"});
        ASSERT_EQ(client.ReadLine(), "sent");
        ASSERT_TRUE(WaitForRequests("\\probe.txt", true));
        client.Kill();
        client.Wait();
    }

    bool WaitForRequests(const std::string& path, bool scanned, int seconds = 10) {
        auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            std::size_t before = responder_->Count();
            Open("r", path);
            if ((responder_->Count() > before) == scanned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static OpenRun Open(const std::string& mode, const std::string& path, const std::string& data = "") {
        std::vector<std::string> args{mode, path};
        if (!data.empty()) args.push_back(data);
        ChildProcess program(zep::testing::BinaryDir() + "/zepfmopen", args);
        OpenRun run;
        std::istringstream open(program.ReadLine());
        std::string word;
        DWORD error = 0;
        open >> word >> error >> run.openMs;
        std::istringstream close(program.ReadLine());
        close >> word >> run.closeMs;
        run.exit = program.Wait();
        return run;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (auto& seen : responder_->Seen()) names.push_back(seen.name);
        return names;
    }

    zep::testing::TempDevice device_;
    HMODULE library_ = nullptr;
    Client client_{};
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<CScanResponder> responder_;
};

TEST_F(MonitorDeviceTest, ClientCountsItsStartsAndFailsWithoutAServer) {
    zton::Command command{};
    EXPECT_FALSE(client_.send(command));
    EXPECT_FALSE(client_.start());
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ZTON.SDKEvent"), nullptr);
    EXPECT_FALSE(client_.stop());

    StartServer();
    ASSERT_TRUE(client_.start());
    ASSERT_TRUE(client_.start());
    EXPECT_TRUE(client_.stop());
    EXPECT_TRUE(client_.send(command));

    // A bases path never reaches the server cut to its field.
    std::u16string longest(259, u'a');
    EXPECT_TRUE(zton::MakeBasesCommand(longest, &command));
    EXPECT_FALSE(zton::MakeBasesCommand(longest + u"b", &command));
    EXPECT_FALSE(zton::MakeBasesCommand(std::u16string(261, u'a'), &command));
    command.type = zton::MONITOR_CMD_BASES;
    std::fill(std::begin(command.payload.basesPath), std::end(command.payload.basesPath), u'a');
    EXPECT_FALSE(client_.send(command));

    EXPECT_TRUE(client_.stop());
    EXPECT_FALSE(client_.send(command));
}

TEST_F(MonitorDeviceTest, AnOpenOfTheTestFileSendsOneRequestAndWaitsForItsResult) {
    StartMonitor();
    WriteHostFile(device_.Host("sample.com"), WithTestPrefix(64, 48));
    responder_->delayMs = 400;
    OpenRun run = Open("r", "\\sample.com");
    EXPECT_EQ(run.exit, 0);
    EXPECT_GE(run.openMs, 350.0);
    auto seen = responder_->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "\\sample.com");
    EXPECT_EQ(seen[0].record.monitorID, 1);
    EXPECT_EQ(seen[0].record.object_type, 0);
    EXPECT_EQ(seen[0].record.flags, 0x21u);
    EXPECT_EQ(seen[0].record.action, 3);
    EXPECT_EQ(seen[0].record.timeout, 777);
    EXPECT_EQ(seen[0].record.waitResult, 1);
    EXPECT_EQ(seen[0].record.result, ZEP_S_R_NONSCANNED);
    EXPECT_GT(seen[0].record.id, 0);

    // This process is the excluded one: its own open of the file passes unchecked.
    responder_->Clear();
    zep::UniqueHandle own(CreateFileW(u"\\sample.com", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(own.valid());
    EXPECT_EQ(responder_->Count(), 0u);
}

TEST_F(MonitorDeviceTest, WhichOpensAreScanned) {
    StartMonitor();
    ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
    struct Case {
        const char* path;   // device path, '/' as separator on the host
        Bytes content;
        bool scanned;
    } cases[] = {
        {"\\pim.vol", WithTestPrefix(64, 0), false},
        {"\\PIM.VOL", WithTestPrefix(64, 0), false},
        {"\\Windows\\pim.vol", WithTestPrefix(64, 0), true},
        {"\\Windows\\DASKEL_EE.DLL", WithTestPrefix(64, 0), false},
        {"\\Windows\\qrtwall.dll", WithTestPrefix(64, 0), false},
        {"\\short.com", WithTestPrefix(63, 0), false},
        {"\\at48.com", WithTestPrefix(64, 48), true},
        {"\\at49.com", WithTestPrefix(64, 49), false},
        {"\\large.com", WithTestPrefix(5000, 10), true},
        {"\\clean.txt", Bytes(4096, 'c'), false},
    };
    for (const auto& c : cases) {
        std::string host = c.path + 1;
        std::replace(host.begin(), host.end(), '\\', '/');
        WriteHostFile(device_.Host(host), c.content);
        responder_->Clear();
        EXPECT_EQ(Open("r", c.path).exit, 0) << c.path;
        EXPECT_EQ(responder_->Count(), c.scanned ? 1u : 0u) << c.path;
    }
}

TEST_F(MonitorDeviceTest, BasesPatternsDecideWhichFilesAreWorthAScan) {
    StartMonitor();
    Bytes stream = FileTypeRecord(60, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'});
    Bytes mz = FileTypeRecord(0, {'M', 'Z'});
    stream.insert(stream.end(), mz.begin(), mz.end());
    stream.push_back(12);
    WriteHostFile(device_.Host("bases.avc"), BasesFile(stream, true));
    zton::Command command{};
    ASSERT_TRUE(zton::MakeBasesCommand(u"\\bases.avc", &command));
    ASSERT_TRUE(client_.send(command));
    Bytes exe(64, 'a');
    exe[0] = 'M';
    exe[1] = 'Z';
    WriteHostFile(device_.Host("prog.exe"), exe);
    EXPECT_TRUE(WaitForRequests("\\prog.exe", true));
    responder_->Clear();
    WriteHostFile(device_.Host("plain.bin"), Bytes(64, 'a'));  // only the pattern at 60 would fit
    EXPECT_EQ(Open("r", "\\plain.bin").exit, 0);
    EXPECT_EQ(responder_->Count(), 0u);

    // A bases file without its end tag leaves these patterns in force.
    WriteHostFile(device_.Host("broken.avc"), BasesFile(FileTypeRecord(0, {}), false));
    ASSERT_TRUE(zton::MakeBasesCommand(u"\\broken.avc", &command));
    ASSERT_TRUE(client_.send(command));
    EXPECT_TRUE(WaitForRequests("\\prog.exe", true));
    responder_->Clear();
    EXPECT_EQ(Open("r", "\\plain.bin").exit, 0);
    EXPECT_EQ(responder_->Count(), 0u);
}

TEST_F(MonitorDeviceTest, AWrittenFileIsScannedAgainAfterItsClose) {
    StartMonitor();
    WriteHostFile(device_.Host("new.com"), Bytes(64, 'z'));
    responder_->delayMs = 400;
    OpenRun run = Open("w", "\\new.com", "X5O!P%@AP[4\\PZX5");
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"\\new.com"});  // the open found nothing to scan
    EXPECT_GE(run.closeMs, 350.0);                                 // the close waited for the scan

    // Opened for writing and closed without a write: the open's scan only.
    responder_->delayMs = 0;
    responder_->Clear();
    EXPECT_EQ(Open("W", "\\new.com").exit, 0);
    EXPECT_EQ(responder_->Count(), 1u);
    // Opened for reading only: no close hook.
    responder_->Clear();
    EXPECT_EQ(Open("r", "\\new.com").exit, 0);
    EXPECT_EQ(responder_->Count(), 1u);
}

TEST_F(MonitorDeviceTest, DisabledMonitorKeepsAnEarlierHandlesHooksButScansNothing) {
    StartMonitor();
    WriteHostFile(device_.Host("held.com"), Bytes(64, 'z'));
    std::string go = device_.Host("go");
    ChildProcess program(zep::testing::BinaryDir() + "/zepfmopen",
                         {"g", "\\held.com", "X5O!P%@AP[4\\PZX5", go});
    program.ReadLine();
    ASSERT_EQ(program.ReadLine(), "opened");
    ASSERT_TRUE(SendSettings(0, static_cast<DWORD>(::getpid())));
    EXPECT_TRUE(WaitForRequests("\\probe.txt", false));
    responder_->Clear();
    WriteHostFile(go, {});
    program.ReadLine();
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(responder_->Count(), 0u);
    // The write went through the hooked handle all the same.
    FILE* file = std::fopen(device_.Host("held.com").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char head[4] = {};
    EXPECT_EQ(std::fread(head, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_EQ(std::string(head, 4), "X5O!");
}

// Opens made through the server that it does not keep: once CreateFileW returned, the server
// holds no copy of the open, so a close here ends its share locks and the next exclusive open
// or delete of the file never meets a sharing violation. Several threads, so that the server's
// connection threads are often preempted between handing over an open and dropping its copy.
TEST_F(MonitorDeviceTest, AFileClosedHereIsFreeAtOnceForTheNextExclusiveOpen) {
    StartServer();
    ASSERT_TRUE(client_.start());
    ASSERT_TRUE(SendSettings(0, static_cast<DWORD>(::getpid())));
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const std::u16string path = u"\\reopen" + zep::Utf8ToWide(std::to_string(t)) + u".txt";
            const std::string bytes(100, 'r');
            for (int round = 0; round < 150; ++round) {
                HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    ++violations;
                    continue;
                }
                DWORD written = 0;
                WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
                CloseHandle(file);
                HANDLE again = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (again == INVALID_HANDLE_VALUE) ++violations;
                else CloseHandle(again);
                if (!DeleteFileW(path.c_str())) ++violations;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(violations.load(), 0);
}

TEST_F(MonitorDeviceTest, AKilledClientDisablesTheMonitorWithinAPoll) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(EnableFromAClientThenKillIt());
    auto killed = Clock::now();
    EXPECT_TRUE(WaitForRequests("\\probe.txt", false, 15));
    double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_LT(seconds, 7.5);
    RecordProperty("disabled_after_seconds", std::to_string(seconds));

    // A new client hand-shakes with the same injected monitor.
    ASSERT_TRUE(client_.start());
    ASSERT_TRUE(SendSettings(1, 0));
    EXPECT_TRUE(WaitForRequests("\\probe.txt", true));
}

TEST_F(MonitorDeviceTest, AClientRestartedWithinAPollStartsFromNothing) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(EnableFromAClientThenKillIt());
    ASSERT_TRUE(client_.start());  // at once: the command thread's poll has not ended yet
    EXPECT_TRUE(WaitForRequests("\\probe.txt", false, 8));
    ASSERT_TRUE(SendSettings(1, 0));
    EXPECT_TRUE(WaitForRequests("\\probe.txt", true));
}

TEST_F(MonitorDeviceTest, ADeadOrStoppedServerNeverHoldsACaller) {
    StartMonitor();
    WriteHostFile(device_.Host("file.txt"), Bytes(100, 'f'));
    ::kill(server_->Pid(), SIGSTOP);
    auto start = Clock::now();
    OpenRun stopped = Open("w", "\\file.txt", "abc");
    EXPECT_EQ(stopped.exit, 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    server_->Kill();
    ::kill(server_->Pid(), SIGCONT);
    server_->Wait();
    start = Clock::now();
    EXPECT_EQ(Open("w", "\\file.txt", "abc").exit, 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
}

}  // namespace

namespace {

// As root: a process of another user can neither open the monitor's objects nor make them.
TEST_F(MonitorDeviceTest, ObjectsOfTheMonitorAreTheDeviceUsersOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    StartServer();
    ASSERT_TRUE(client_.start());
    EXPECT_EQ(zep::testing::RunAsOtherUser([] {
                  if (OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ZTON.SDKEvent") != nullptr) return 11;
                  if (CreateEventW(nullptr, FALSE, FALSE, u"ZTON.SDKEvent") != nullptr) return 12;
                  if (CreateShared(FileMonitor_SM, 0) != nullptr) return 13;
                  if (CreateShared(ScanInput_SM, 0) != nullptr) return 14;
                  if (CreateShared(Result_SM, 0) != nullptr) return 15;
                  return 0;
              }),
              0);
}

}  // namespace

namespace {

// Host programs (cp, cat) in a private mount namespace, on a tmpfs mounted into the device as
// "\\Storage Card": the server's watch runs the hooks for them.
TEST_F(MonitorDeviceTest, HostProgramsOpensAndWritesOfDeviceFilesAreScanned) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for fanotify and a private mount namespace";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    zep::testing::TempDevice outside;  // the host's own files, not in the device
    zep::SetDeviceRoot(device_.Root());
    std::string card = outside.Host("card");
    ASSERT_EQ(::mkdir(card.c_str(), 0700), 0);
    ASSERT_EQ(::mount("tmpfs", card.c_str(), "tmpfs", 0, "mode=0700,size=1m"), 0);
    ::mkdir(device_.Host(".zep").c_str(), 0700);
    std::string line = "\\Storage Card=" + card + "\n";
    WriteHostFile(device_.Host(".zep/mounts"), Bytes(line.begin(), line.end()));
    StartMonitor();
    WriteHostFile(outside.Host("sample.com"), WithTestPrefix(64, 0));

    auto run = [](std::vector<std::string> args) {
        std::string program = args.front();
        args.erase(args.begin());
        ChildProcess child(program, args);
        return child.Wait();
    };
    auto awaitRequest = [&](const std::string& name) {
        auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            for (const auto& seen : Names())
                if (seen == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The copy's open finds an empty file; its close after the write is scanned.
    ASSERT_EQ(run({"/bin/cp", outside.Host("sample.com"), card + "/copied.com"}), 0);
    EXPECT_TRUE(awaitRequest("\\Storage Card\\copied.com"));
    EXPECT_EQ(responder_->Count(), 1u);

    // A read is held for its scan; a clean file opens.
    responder_->Clear();
    EXPECT_EQ(run({"/bin/cat", card + "/copied.com"}), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"\\Storage Card\\copied.com"});

    // A file that the scan removes is refused to the host program.
    responder_->Clear();
    responder_->RemoveOnScan(card + "/copied.com");
    EXPECT_NE(run({"/bin/cat", card + "/copied.com"}), 0);
    EXPECT_EQ(responder_->Count(), 1u);
    responder_->RemoveOnScan("");

    // Files outside the device and clean files are answered without a request.
    responder_->Clear();
    WriteHostFile(card + "/clean.txt", Bytes(4096, 'c'));
    EXPECT_EQ(run({"/bin/cat", card + "/clean.txt"}), 0);
    EXPECT_EQ(run({"/bin/cat", outside.Host("sample.com")}), 0);
    EXPECT_EQ(responder_->Count(), 0u);
}

}  // namespace
