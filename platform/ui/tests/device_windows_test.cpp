// Windows and messages across the processes of one device (zepwindowhelper plays the other
// process), the tray through the device tool, and the resident service's window protocol.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "../src/device_windows.h"
#include "ui_test_window.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/tray.h"
#include "zep/windows.h"
#include "zep/winuser.h"

namespace {

using zep::testing::ChildProcess;
using zep::testing::CRecorder;
using zep::testing::MakeWindow;

// Each test has a device folder of its own, and helpers and tools are given its root, which is how
// they come to share windows, message ids and tray icons with this process. The recorder is one
// object for the whole process, so it is cleared before and after each test.
class DeviceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        zep::testing::RegisterRecordingClass();
        CRecorder::Instance().Clear();
    }
    void TearDown() override { CRecorder::Instance().Clear(); }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        // The device root goes first, ahead of the command word and its arguments.
        std::vector<std::string> all = {device_.Root()};
        all.insert(all.end(), args.begin(), args.end());
        auto child = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zepwindowhelper", all);
        EXPECT_TRUE(child->Started());
        return child;
    }
    // Returns the helper's exit status. The call blocks until the helper has ended, so whatever it
    // posted is already on its way when the test goes on.
    int Run(const std::vector<std::string>& args) { return Start(args)->Wait(); }
    std::string Tool(const std::string& words) {
        // The command goes through a shell, which splits the words at spaces. Only standard output
        // is captured.
        std::string command = zep::testing::BinaryDir() + "/zepdevice --device " + device_.Root() + " " + words;
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            // This is the raw wait status and not an exit code: 0 means a normal exit with code 0,
            // and anything else is a failure.
            toolStatus_ = ::pclose(pipe);
        }
        return out;
    }

    zep::testing::TempDevice device_;
    // Starts at -1 so that a tool that was never run does not look like a success.
    int toolStatus_ = -1;
};

// Takes the calling thread's messages until one for hwnd arrives or the limit passes.
bool WaitFor(HWND hwnd, UINT message, DWORD ms, MSG* out) {
    DWORD start = GetTickCount();
    // The unsigned difference stays right even when the tick count wraps around during the wait.
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Every message is dispatched before it is compared, so the window procedure has
            // already handled the awaited one when this returns. Messages for other windows are
            // handled on the way, and those behind the match stay in the queue.
            DispatchMessageW(&msg);
            if (msg.hwnd == hwnd && msg.message == message) {
                *out = msg;
                return true;
            }
        }
        Sleep(2);
    }
    return false;
}

TEST_F(DeviceWindows, RegisteredIdsAreTheSameInEveryProcessAndIgnoreCase) {
    UINT riseGui = RegisterWindowMessageW(u"ZEP55_MSG_RISEGUI");
    // Registered messages have ids from 0xC000 up, clear of the WM_USER and WM_APP ranges.
    EXPECT_GE(riseGui, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"zep55_msg_risegui"), riseGui);
    auto child = Start({"register", "zep55_MSG_RiseGui", "ZEP55_MSG_SCHEDULER"});
    // The helper prints one id per line, in the order of its arguments.
    UINT inChild = static_cast<UINT>(std::stoul(child->ReadLine()));
    UINT schedulerInChild = static_cast<UINT>(std::stoul(child->ReadLine()));
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(inChild, riseGui);
    // The child has registered this name first, so here it must be looked up in the shared table
    // and not given a new id.
    EXPECT_EQ(RegisterWindowMessageW(u"ZEP55_MSG_SCHEDULER"), schedulerInChild) << "a name the other process added";
    EXPECT_NE(schedulerInChild, riseGui);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    struct stat info {};
    ASSERT_EQ(::stat((device_.Root() + "/.zep/messages").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DeviceWindows, ProcessesRegisteringAtOnceAgreeOnEveryId) {
    const std::vector<std::string> names = {"Race_A", "Race_B", "Race_C", "Race_D", "Race_E", "Race_F"};
    std::vector<std::unique_ptr<ChildProcess>> racers;
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<std::string> args = {"register"};
        // Each racer starts one name further on and wraps around: racer 1 goes from Race_B to
        // Race_F and then Race_A. Different new names are thus being added at the same time.
        for (std::size_t k = 0; k < names.size(); ++k) args.push_back(names[(i + k) % names.size()]);
        racers.push_back(Start(args));
    }
    std::map<std::string, UINT> ids;
    for (std::size_t i = 0; i < racers.size(); ++i) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            // The ids are read back in the same rotation, so that each line is matched with its
            // own name.
            const std::string& name = names[(i + k) % names.size()];
            UINT id = static_cast<UINT>(std::stoul(racers[i]->ReadLine()));
            // emplace keeps the id reported first, and every later racer is compared with that
            // one.
            auto [it, added] = ids.emplace(name, id);
            EXPECT_EQ(it->second, id) << name << " in racer " << i;
        }
        EXPECT_EQ(racers[i]->Wait(), 0);
    }
    std::set<UINT> distinct;
    for (auto& [name, id] : ids) {
        distinct.insert(id);
        EXPECT_EQ(RegisterWindowMessageW(zep::Utf8ToWide(name).c_str()), id);
    }
    // Agreement alone would also hold if all names shared one id, so the ids must differ from each
    // other too.
    EXPECT_EQ(distinct.size(), names.size());
}

TEST_F(DeviceWindows, ATornEntryOfTheMessageTableIsCutOffAndTheIdReused) {
    UINT first = RegisterWindowMessageW(u"First_Name");
    // A writer killed mid-append leaves part of an entry: a length and one of its units.
    {
        FILE* table = std::fopen((device_.Root() + "/.zep/messages").c_str(), "ab");
        ASSERT_NE(table, nullptr);
        // The length says nine units, which would take 18 bytes, but only the two bytes of 'X'
        // follow.
        const unsigned char torn[] = {9, 0, 'X', 0};
        std::fwrite(torn, 1, sizeof torn, table);
        std::fclose(table);
    }
    auto child = Start({"register", "Second_Name", "First_Name"});
    // The torn entry must not use up an id: the next new name gets the one right after First_Name,
    // whose own id stays as it was.
    EXPECT_EQ(static_cast<UINT>(std::stoul(child->ReadLine())), first + 1);
    EXPECT_EQ(static_cast<UINT>(std::stoul(child->ReadLine())), first);
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(RegisterWindowMessageW(u"Second_Name"), first + 1);
}

TEST_F(DeviceWindows, AnotherProcessesWindowIsFoundAndGetsPostedAndSentMessagesMarkedAsForeign) {
    auto child = Start({"window", "Echo Window"});
    // The helper's window can be looked up only after this line; searching earlier would race with
    // its creation.
    ASSERT_EQ(child->ReadLine(), "ready");
    // The title is given in lower case on purpose, since the search ignores case.
    HWND remote = FindWindowW(nullptr, u"echo window");
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(FindWindowW(u"ZepEchoWindow", nullptr), remote);
    EXPECT_TRUE(IsWindow(remote));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_NE(pid, GetCurrentProcessId());
    WCHAR title[32];
    // The length of "Echo Window" without its terminating null.
    EXPECT_EQ(GetWindowTextW(remote, title, 32), 11);

    // Posted messages keep their order and carry their two integers.
    ASSERT_TRUE(PostMessageW(remote, WM_USER + 5, 11, 22));
    // The first value needs 40 bits and the second is negative, so a cut to 32 bits or a lost sign
    // would show in the echoed line.
    ASSERT_TRUE(PostMessageW(remote, WM_USER + 6, 0xFFFFFFFFFFull, -3));
    // WM_USER is 1024, so WM_USER + 5 is echoed as 1029.
    EXPECT_EQ(child->ReadLine(), "1029 11 22 1");
    EXPECT_EQ(child->ReadLine(), "1030 1099511627775 -3 1");
    EXPECT_EQ(SendMessageW(remote, WM_USER + 7, 40, 2), 42) << "a send waits for the other process's answer";
    EXPECT_EQ(child->ReadLine(), "1031 40 2 1");

    // The other process sends back to us while we wait for its answer: we serve it meanwhile.
    HWND local = MakeWindow(u"Asker");
    // The answer shows how the message was seen: 5 when it is marked as coming from another
    // process, 50 when it is not.
    CRecorder::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_USER + 10) return false;
        *result = zep::MessageFromOtherProcess() ? 5 : 50;
        return true;
    };
    // The result is one more than the 5 the handler gives to a marked message. If this thread did
    // not serve incoming sends while it waits, the two processes would block each other.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 9, reinterpret_cast<WPARAM>(local), 0), 6);
    child->ReadLine();
    DestroyWindow(local);

    child->Kill();
    // Waits for the process to be really gone before its windows are looked for.
    child->Wait();
    EXPECT_EQ(FindWindowW(nullptr, u"Echo Window"), nullptr) << "a killed process's windows are gone";
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_FALSE(PostMessageW(remote, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageW(remote, WM_USER, 0, 0), 0);
}

TEST_F(DeviceWindows, MessagesFromAnotherProcessAreMarkedAndOwnOnesAreNot) {
    HWND hwnd = MakeWindow(u"Local Target");
    ASSERT_NE(hwnd, nullptr);
    // 1030 is WM_USER + 6, the message awaited below.
    EXPECT_EQ(Run({"post", "Local Target", "1030", "5", "6"}), 0);
    MSG msg;
    ASSERT_TRUE(WaitFor(hwnd, WM_USER + 6, 5000, &msg));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(msg.lParam, 6);
    PostMessageW(hwnd, WM_USER + 7, 0, 0);
    ASSERT_TRUE(WaitFor(hwnd, WM_USER + 7, 5000, &msg));
    // The recorder notes the mark while each message is handled, so the list shows the foreign
    // post first and our own second.
    std::vector<bool> marks;
    for (auto& m : CRecorder::Instance().Seen())
        if (m.message == WM_USER + 6 || m.message == WM_USER + 7) marks.push_back(m.fromOtherProcess);
    EXPECT_EQ(marks, (std::vector<bool> {true, false}));
    EXPECT_FALSE(zep::MessageFromOtherProcess()) << "the mark lasts while the message is handled";
    // The helper exits with 1 when it finds no window of that title.
    EXPECT_EQ(Run({"post", "No Such Window", "1030", "0", "0"}), 1);
    DestroyWindow(hwnd);
    EXPECT_EQ(Run({"post", "Local Target", "1030", "0", "0"}), 1) << "a destroyed window is no longer found";
}

TEST_F(DeviceWindows, WindowsOfAllProcessesShareOneZOrder) {
    // Both windows have the same title, so a search by title tells which of them is in front.
    HWND behind = MakeWindow(u"Stacked");
    auto child = Start({"window", "Stacked"});
    ASSERT_EQ(child->ReadLine(), "ready");
    HWND remote = FindWindowW(nullptr, u"Stacked");
    EXPECT_NE(remote, behind) << "the other process's window came later, in front";
    ASSERT_TRUE(remote);
    ShowWindow(behind, SW_SHOW);
    EXPECT_EQ(FindWindowW(nullptr, u"Stacked"), behind) << "shown and activated, ours is in front";
    DestroyWindow(behind);
    EXPECT_EQ(FindWindowW(nullptr, u"Stacked"), remote);
}

// A child reaches our socket as root and then sends as the user given (0: stays root).
int SendAs(const std::string& socketPath, uid_t user, HWND hwnd, UINT message) {
    // The datagram is built and sent by hand in a forked child, because the sending user has to
    // change without changing that of the test process. The child leaves by _exit, so that it runs
    // none of the test program's exit handlers.
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte less than its size is copied, so the path always ends
        // in a null.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // The connection is made while still root, since the folder and the socket are closed to
        // other users.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The group is changed first: once the user is no longer root, the process may not change
        // its group.
        if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(4);
        zep::ui::WireMessage wire {zep::ui::kWireMagic, static_cast<std::uint32_t>(zep::ui::WireKind::Post),
                                   reinterpret_cast<std::uint64_t>(hwnd), message, 0, 1, 2, 0, 0};
        ::_exit(::send(fd, &wire, sizeof wire, 0) == static_cast<ssize_t>(sizeof wire) ? 0 : 5);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 0 means that the whole datagram was sent; 3, 4 and 5 name the step that failed, and 128
    // stands for a child that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST_F(DeviceWindows, DatagramsOfAnotherUserAreDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    HWND hwnd = MakeWindow(u"Guarded");
    std::string socketPath =
        device_.Root() + "/.zep/windows/" + std::to_string(GetCurrentProcessId()) + ".sock";
    // A longer path would be cut short in SendAs and name a different socket.
    ASSERT_LT(socketPath.size(), sizeof(sockaddr_un::sun_path));
    // Success here says only that the datagram was sent. Whether it was accepted shows in the
    // recorder below.
    ASSERT_EQ(SendAs(socketPath, 65534, hwnd, WM_USER + 77), 0);
    ASSERT_EQ(SendAs(socketPath, 0, hwnd, WM_USER + 78), 0);
    // Datagrams are taken in order: once the second is here, the first would have been too.
    MSG msg;
    ASSERT_TRUE(WaitFor(hwnd, WM_USER + 78, 5000, &msg));
    for (auto& m : CRecorder::Instance().Seen()) EXPECT_NE(m.message, WM_USER + 77) << "another user's post";
    DestroyWindow(hwnd);
}

TEST_F(DeviceWindows, TheWindowFolderIsPrivate) {
    HWND hwnd = MakeWindow(u"Private");
    struct stat info {};
    ASSERT_EQ(::stat((device_.Root() + "/.zep/windows").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A process's files are named after its process id and differ only in their suffix.
    std::string own = device_.Root() + "/.zep/windows/" + std::to_string(GetCurrentProcessId());
    for (const char* suffix : {".windows", ".sock", ".lock"}) {
        ASSERT_EQ(::stat((own + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }
    DestroyWindow(hwnd);
}

TEST_F(DeviceWindows, TheServiceRunsOnceAndASecondInstanceHandsOverItsCommandWord) {
    auto service = Start({"service"});
    ASSERT_EQ(service->ReadLine(), "ready hidden");
    HWND window = FindWindowW(nullptr, u"ZEPMainSystemWnd");
    ASSERT_NE(window, nullptr);

    // The second instance hands its word over and ends with 0, while the first one goes on running
    // and reports what it received.
    EXPECT_EQ(Run({"service", "gui"}), 0);
    EXPECT_EQ(service->ReadLine(), "risegui");
    EXPECT_EQ(Run({"service", "AppRunAtTime"}), 0);
    EXPECT_EQ(service->ReadLine(), "scheduler");
    // The service prints nothing for this word. That is checked by the next line read, which must
    // already be the one for WM_CLOSE.
    EXPECT_EQ(Run({"service", "GUI"}), 0) << "command words are compared with case";
    // WM_CLOSE from outside is consumed; a message that could carry pointers is refused.
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(service->ReadLine(), "close-ignored");
    UINT riseDid = RegisterWindowMessageW(u"ZEP55_MSG_GUI_RISEDID");
    // A refused send is answered with 0, and the service reports the message's id.
    EXPECT_EQ(SendMessageW(window, riseDid, 0x1000, 0x2000), 0);
    EXPECT_EQ(service->ReadLine(), "refused " + std::to_string(riseDid));
    EXPECT_TRUE(IsWindow(window));

    // The tray: the service's icon is listed by the device tool, and a tap reaches the window as
    // the notification it asked for.
    std::string listing = Tool("tray");
    EXPECT_EQ(toolStatus_, 0);
    std::istringstream lines(listing);
    std::string header, id, hwndText, uid, message;
    // The first line holds the column headings. Only the first four columns of the first icon are
    // read after it.
    std::getline(lines, header);
    lines >> id >> hwndText >> uid >> message;
    EXPECT_EQ(uid, "101");
    EXPECT_EQ(message, "3025");
    Tool("tray tap " + id);
    EXPECT_EQ(toolStatus_, 0);
    EXPECT_EQ(service->ReadLine(), "tray");
    // A plain post of the same message from outside is still refused.
    ASSERT_TRUE(PostMessageW(window, 3025, 101, WM_LBUTTONDOWN));
    EXPECT_EQ(service->ReadLine(), "refused 3025");
    Tool("tray tap 999");
    EXPECT_NE(toolStatus_, 0);

    service->Kill();
    service->Wait();
    EXPECT_EQ(FindWindowW(nullptr, u"ZEPMainSystemWnd"), nullptr);
    EXPECT_TRUE(zep::ListTrayIcons().empty()) << "the icon of a dead window is not listed";
}

TEST_F(DeviceWindows, TrayIconsAreAddedModifiedAndDeletedAndATapPostsTheCallback) {
    HWND hwnd = MakeWindow(u"Tray Owner");
    NOTIFYICONDATAW data {};
    data.cbSize = 152;
    data.hWnd = hwnd;
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_USER + 50;
    std::u16string tip = u"Protected";
    // The structure was zeroed, so the text is null-terminated although only its nine characters
    // are copied.
    std::copy(tip.begin(), tip.end(), data.szTip);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data)) << "one icon per window and id";
    auto icons = zep::ListTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, u"Protected");
    EXPECT_FALSE(icons[0].hasIcon);

    // Only the icon is named now. The message and tip still in the structure have to be ignored.
    data.uFlags = NIF_ICON;
    // The handle only has to be non-null here; the listing is asked just whether there is an icon.
    data.hIcon = reinterpret_cast<HICON>(1);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &data));
    icons = zep::ListTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons[0].hasIcon);
    EXPECT_EQ(icons[0].tip, u"Protected") << "a modify changes only what its flags name";

    ASSERT_TRUE(zep::TapTrayIcon(icons[0].id));
    MSG msg;
    ASSERT_TRUE(WaitFor(hwnd, WM_USER + 50, 2000, &msg));
    // The callback carries the icon's uID in wParam and the mouse message in lParam.
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, WM_LBUTTONDOWN);

    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_TRUE(zep::ListTrayIcons().empty());
    // The list still holds the copy taken before the deletion, so its id now names an icon that no
    // longer exists.
    EXPECT_FALSE(zep::TapTrayIcon(icons[0].id));
    // A made-up handle that belongs to no window of this process.
    data.hWnd = reinterpret_cast<HWND>(std::uintptr_t {0x40});
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data)) << "only a window of this process";
    DestroyWindow(hwnd);
}

}  // namespace
