// Processes across real host processes: exit codes through waits, TerminateProcess, OpenProcess,
// the device's process table in snapshots (children listed, host processes never), reading a
// child's memory, and what a child gets from CreateProcessW.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/sync.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/tlhelp32.h"

namespace {

using zep::testing::Eventually;

// Runs the process API against real children and checks what comes back through handles, snapshots
// and files. Tests of the Processes fixture start the helper with a command line whose first word
// tells it what to do: exit with a code, sleep, report what it was given, or show a piece of its
// memory. Sleeping children run far longer than a test needs, so the tests end them with
// TerminateProcess. The CommandLine test at the end checks the splitting of words alone and starts
// no process.
const char16_t kChild[] = u"\\Program Files\\ZEP\\zepprocchild.exe";

// GoogleTest builds a new fixture object for each test, so each test has a TempDevice of its own,
// and files left by one do not show up in the next.
class Processes : public ::testing::Test {
protected:
    zep::testing::TempDevice device;

    // Starts the helper with a command line; the test owns the returned process handle.
    zep::UniqueHandle Start(const std::u16string& line, DWORD* id = nullptr) {
        PROCESS_INFORMATION info{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a handle.
        EXPECT_TRUE(CreateProcessW(kChild, line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            << "error " << GetLastError();
        CloseHandle(info.hThread);
        if (id) *id = info.dwProcessId;
        return zep::UniqueHandle(info.hProcess);
    }

    std::string ReadDeviceFile(const std::string& relative) { return zep::testing::ReadHostFile(device.Host(relative)); }


    // The ids listed at this moment. A snapshot that cannot be made gives an empty set, so a test
    // that expects an id to be absent should first have seen it present.
    static std::set<DWORD> SnapshotIds() {
        std::set<DWORD> ids;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return ids;
        PROCESSENTRY32W entry{};
        // Process32FirstW refuses an entry whose dwSize is smaller than the structure.
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            ids.insert(entry.th32ProcessID);
        CloseToolhelp32Snapshot(snapshot);
        return ids;
    }
};

TEST_F(Processes, ExitCodeComesThroughTheWait) {
    // 255 is the largest exit code that a host process can hand to its parent through the usual
    // wait status.
    for (int code : {0, 7, 255}) {
        auto process = Start(u"exit " + zep::Utf8ToWide(std::to_string(code)));
        ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
        // A start value that is none of the tested codes, so a call that succeeds without writing
        // the code is noticed.
        DWORD exit = 1234;
        ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit));
        EXPECT_EQ(exit, static_cast<DWORD>(code));
    }
}

TEST_F(Processes, RunningProcessIsStillActiveAndTimesOut) {
    auto process = Start(u"sleep 30000");
    // The helper sleeps for much longer than these 50 ms, so the wait has to run out.
    EXPECT_EQ(WaitForSingleObject(process.get(), 50), WAIT_TIMEOUT);
    DWORD exit = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit));
    EXPECT_EQ(exit, STILL_ACTIVE);
    // Programs may hold the number itself, so the constant is pinned to its value.
    EXPECT_EQ(STILL_ACTIVE, 259u);
    ASSERT_TRUE(TerminateProcess(process.get(), 0));
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
}

TEST_F(Processes, TerminateGivesItsExitCodeOnceOnly) {
    auto process = Start(u"sleep 30000");
    ASSERT_TRUE(TerminateProcess(process.get(), 42));
    // The second TerminateProcess below must meet a process that has already ended, not one that
    // is still ending.
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    DWORD exit = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit));
    EXPECT_EQ(exit, 42u);
    // An ended process cannot be ended again, so a second caller cannot pass for the one who set
    // the exit code.
    EXPECT_FALSE(TerminateProcess(process.get(), 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Processes, WaitForSeveralProcessesAnswersTheOneThatEnded) {
    auto slow = Start(u"sleep 30000");
    auto quick = Start(u"exit 3");
    HANDLE both[] = {slow.get(), quick.get()};
    // With FALSE the wait returns for any one of the handles and adds its index to WAIT_OBJECT_0;
    // the quick child is at index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
    TerminateProcess(slow.get(), 0);
}

TEST_F(Processes, ChildGetsItsCommandLineImageAndDevice) {
    auto process = Start(u"report \\out.txt");
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    // The report has three lines: the command line, the child's own image path and the root of its
    // device.
    EXPECT_EQ(ReadDeviceFile("out.txt"),
              "report \\out.txt\n\\Program Files\\ZEP\\zepprocchild.exe\n" + device.Root() + "\n");
    WCHAR image[MAX_PATH];
    // A process handle passed in place of a module asks for the image path of that process, here
    // the child's.
    ASSERT_GT(GetModuleFileNameW(reinterpret_cast<HMODULE>(process.get()), image, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(image), kChild);
}

TEST_F(Processes, ImageFirstWordOfTheCommandLine) {
    PROCESS_INFORMATION info{};
    // The quotes are needed because the path has a blank in "Program Files"; without them the
    // first word would end there.
    std::u16string line = u"\"" + std::u16string(kChild) + u"\" report \\line.txt";
    ASSERT_TRUE(CreateProcessW(nullptr, line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    zep::UniqueHandle process(info.hProcess), thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    // 17 characters are the 16 of the command line and its line end. The image word is missing
    // from them: the child gets just what follows it.
    EXPECT_EQ(ReadDeviceFile("line.txt").substr(0, 17), "report \\line.txt\n");
}

TEST_F(Processes, ImagesThatDoNotRunAreRefused) {
    struct Case {
        const char16_t* image;
        DWORD error;
    };
    const Case cases[] = {
        {u"\\Program Files\\ZEP\\nothere.exe", ERROR_FILE_NOT_FOUND},
        {u"\\Program Files\\ZEP\\zeptestmod.dll", ERROR_FILE_NOT_FOUND},  // a library is no program
        {u"\\Windows\\zepprocchild.exe", ERROR_FILE_NOT_FOUND},           // not in the device's \Windows
        {u"\\Program Files\\ZEP\\data.exe", ERROR_BAD_EXE_FORMAT},
    };
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files\\ZEP", nullptr));
    {
        // The file is called "data" while the case asks for "data.exe": a program lies on the host
        // without the extension, so this file is found and then refused for its content.
        std::ofstream data(device.Host("Program Files/ZEP/data"));
        data << "not a program";
    }
    // With the execute bit set, the refusal can't come from missing permission, which would hide
    // the bad format.
    ASSERT_EQ(::chmod(device.Host("Program Files/ZEP/data").c_str(), 0700), 0);
    for (const auto& c : cases) {
        PROCESS_INFORMATION info{};
        EXPECT_FALSE(CreateProcessW(c.image, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            << zep::WideToUtf8(c.image);
        EXPECT_EQ(GetLastError(), c.error) << zep::WideToUtf8(c.image);
    }
}

TEST_F(Processes, ProgramInTheDeviceFolderComesFirst) {
    // An installed copy in the device's program folder is what runs, and answers with its own path.
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files\\ZEP", nullptr));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/zepprocchild", device.Host("Program Files/ZEP/Helper"));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/libzepplat.so", device.Host("Program Files/ZEP/libzepplat.so"));
    PROCESS_INFORMATION info{};
    // Asked for in another case and with an extension that the host file lacks. The child must
    // still report the name as the file has it, Helper, with ".exe" added.
    ASSERT_TRUE(CreateProcessW(u"\\program files\\zep\\helper.EXE", u"report \\h.txt", nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    zep::UniqueHandle process(info.hProcess), thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    // The line ends on both sides make this match a whole line, not a part of a longer path.
    EXPECT_NE(ReadDeviceFile("h.txt").find("\n\\Program Files\\ZEP\\Helper.exe\n"), std::string::npos);
}

TEST_F(Processes, SnapshotListsChildrenAndNeverHostProcesses) {
    DWORD id = 0;
    auto process = Start(u"sleep 30000", &id);
    // A child enters itself in the table while it starts, so it may not be listed yet when
    // CreateProcessW returns.
    ASSERT_TRUE(Eventually([&] { return SnapshotIds().count(id) == 1; }));
    auto ids = SnapshotIds();
    EXPECT_EQ(ids.count(GetCurrentProcessId()), 0u);  // this test is a host program
    EXPECT_EQ(ids.count(1), 0u);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != id) continue;
        found = true;
        EXPECT_EQ(std::u16string(entry.szExeFile), u"zepprocchild.exe");
        // The entry's parent is the host parent that the child saw when it registered, which is
        // this test.
        EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
    }
    EXPECT_TRUE(found);
    // The loop above ran to the end, so one more call must fail again and not start over.
    EXPECT_FALSE(Process32NextW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    CloseToolhelp32Snapshot(snapshot);

    ASSERT_TRUE(TerminateProcess(process.get(), 0));
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    // The child's lock on its table entry went with the process, so no polling is needed once the
    // wait has returned.
    EXPECT_EQ(SnapshotIds().count(id), 0u);
}

TEST_F(Processes, ProcessStartedByHandWithTheDeviceIsListedAndCanBeEnded) {
    ::setenv("ZEP_DEVICE", device.Root().c_str(), 1);
    ::setenv("ZEP_CMDLINE", "sleep 30000", 1);
    // Both variables are set for this one start and removed right after it, so children of later
    // tests do not inherit them.
    zep::testing::ChildProcess byHand(zep::testing::BinaryDir() + "/zepprocchild", {});
    ::unsetenv("ZEP_DEVICE");
    ::unsetenv("ZEP_CMDLINE");
    ASSERT_TRUE(byHand.Started());
    DWORD id = 0;
    // Finds the child by its image path in the table. The path is the device's name for the
    // program, although the file was started from the host's build folder.
    ASSERT_TRUE(Eventually([&] {
        for (const auto& p : zep::ListDeviceProcesses())
            if (p.image == kChild) id = p.id;
        return id != 0;
    }));
    zep::UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id));
    ASSERT_TRUE(process.valid());
    DWORD exit = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit));
    EXPECT_EQ(exit, STILL_ACTIVE);
    ASSERT_TRUE(TerminateProcess(process.get(), 9));
    ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit));
    EXPECT_EQ(exit, 9u);
    // The two sides see different ends: the handle above gives the code passed to
    // TerminateProcess, while the host parent sees a death by signal, 128 + 9 = 137.
    EXPECT_EQ(byHand.Wait(), 128 + SIGKILL);
}

TEST_F(Processes, ProcessStartedByHandTakesItsCommandLineFromItsArguments) {
    ::setenv("ZEP_DEVICE", device.Root().c_str(), 1);
    // Without ZEP_CMDLINE the child has to build its command line from these two arguments, the
    // second of which holds a blank.
    zep::testing::ChildProcess byHand(zep::testing::BinaryDir() + "/zepprocchild", {"report", "\\hand out.txt"});
    ::unsetenv("ZEP_DEVICE");
    ASSERT_TRUE(byHand.Started());
    ASSERT_EQ(byHand.Wait(), 0);
    // Words with blanks come back quoted, so the line splits into the same words again.
    std::string report = ReadDeviceFile("hand out.txt");
    EXPECT_EQ(report.substr(0, report.find('\n')), "report \"\\hand out.txt\"");
}

TEST_F(Processes, OpenProcessReachesDeviceProcessesOnly) {
    DWORD id = 0;
    auto child = Start(u"sleep 30000", &id);
    // A second handle to the same child, opened by id. Ending the child through it must show in
    // the first handle too, in the wait and in the exit code.
    zep::UniqueHandle again(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    ASSERT_TRUE(again.valid());
    ASSERT_TRUE(TerminateProcess(again.get(), 5));
    ASSERT_EQ(WaitForSingleObject(child.get(), 10000), WAIT_OBJECT_0);
    DWORD exit = 0;
    GetExitCodeProcess(child.get(), &exit);
    EXPECT_EQ(exit, 5u);

    // This test, a host program itself; the host's first process; and an id far above those that
    // Linux gives out. All three get the same error, so the answer does not tell a host process
    // from a missing one.
    for (DWORD host : {GetCurrentProcessId(), 1u, 0x7FFFFFF0u}) {
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, host), nullptr) << host;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(Processes, ReadProcessMemoryOfAChild) {
    DWORD id = 0;
    auto process = Start(u"memory \\address.txt", &id);
    std::string text;
    ASSERT_TRUE(Eventually([&] {
        text = ReadDeviceFile("address.txt");
        // The file can be seen before it is fully written. The line end comes last, so waiting for
        // it keeps a cut-off address from being parsed.
        return !text.empty() && text.back() == '\n';
    }));
    auto address = reinterpret_cast<LPCVOID>(std::stoull(text, nullptr, 16));
    unsigned char bytes[64] = {};
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(process.get(), address, bytes, sizeof bytes, &read)) << GetLastError();
    EXPECT_EQ(read, sizeof bytes);
    // Byte i of the child's block is 0xA5 ^ i, so byte 0 is 0xA5 and byte 1 is 0xA4. The 64 values
    // all differ, and a read from a shifted address would fail.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], static_cast<unsigned char>(0xA5 ^ i));

    // Address 16 lies in the first page, which is not mapped, so nothing can be copied and the
    // count must go back from 64 to 0.
    EXPECT_FALSE(ReadProcessMemory(process.get(), reinterpret_cast<LPCVOID>(16), bytes, sizeof bytes, &read));
    EXPECT_EQ(GetLastError(), ERROR_PARTIAL_COPY);
    EXPECT_EQ(read, 0u);

    // The module entry and the memory base of the snapshot both lead to the executable's image.
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id);
    ASSERT_NE(modules, INVALID_HANDLE_VALUE);
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    ASSERT_TRUE(Module32FirstW(modules, &module));
    EXPECT_EQ(std::u16string(module.szExePath), kChild);
    EXPECT_GT(module.modBaseSize, 0u);
    // The module list of a process holds its executable alone, so the second step already finds
    // the end.
    EXPECT_FALSE(Module32NextW(modules, &module));
    CloseToolhelp32Snapshot(modules);
    char magic[4] = {};
    ASSERT_TRUE(ReadProcessMemory(process.get(), module.modBaseAddr, magic, 4, &read));
    // An ELF file begins with these four bytes, so the module's base is the start of the image.
    // The literal is in two parts because the E would otherwise be read as a further hex digit of
    // \x7f.
    EXPECT_EQ(std::string(magic, 4), "\x7f" "ELF");

    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(processes, &entry); more; more = Process32NextW(processes, &entry)) {
        if (entry.th32ProcessID != id) continue;
        // Both snapshots must lead to the same address: the process entry's base plus the fixed
        // offset is the module's base.
        EXPECT_EQ(entry.th32MemoryBase + kProcessImageOffset, reinterpret_cast<ULONG_PTR>(module.modBaseAddr));
    }
    CloseToolhelp32Snapshot(processes);

    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10000);
    // The handle is still open, but the ended process has no memory left, which gives another
    // error than a bad address in a running one.
    EXPECT_FALSE(ReadProcessMemory(process.get(), address, bytes, sizeof bytes, &read));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Processes, ModuleSnapshotOfAHostProcessIsRefused) {
    // Id 1 exists on the host but is not in the device's table, so there is no image to describe.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A flag other than the process and module ones is refused, whatever the process id.
    EXPECT_EQ(CreateToolhelp32Snapshot(0x1, 0), INVALID_HANDLE_VALUE);
}

TEST(CommandLine, SplitsWordsAsTheDeviceRuntimeDid) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> words;
    };
    // An empty line has no words, but a pair of quotes makes one empty word. Blanks and tabs
    // separate words outside quotes, a backslash before a quote makes the quote a plain character,
    // and the other backslashes stay, as paths need them.
    const Case cases[] = {
        {u"", {}},
        {u"AppRunAtTime", {u"AppRunAtTime"}},
        {u"  a   b\tc ", {u"a", u"b", u"c"}},
        {u"\"\\Program Files\\ZEP\\x.exe\" gui", {u"\\Program Files\\ZEP\\x.exe", u"gui"}},
        {u"say \\\"hi\\\"", {u"say", u"\"hi\""}},
        {u"\"\"", {u""}},
    };
    for (const auto& c : cases) EXPECT_EQ(zep::SplitCommandLine(c.line), c.words) << zep::WideToUtf8(c.line);
}

}  // namespace
