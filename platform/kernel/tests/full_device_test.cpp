// A device whose file system is full: every call that maps a shared file of the layer (the
// share-mode count, the file-system server's word, named objects, the debug ring) must fail or
// do without it, never end the process.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

// Runs steps in a child whose device lies on a 64 KiB file system in memory, mounted in a mount
// namespace of its own and filled up before the steps; the child's exit status (10: no such file
// system could be mounted).
template <typename Steps>
int RunOnAFullDevice(const std::string& folder, Steps steps) {
    std::filesystem::create_directory(folder);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(10);
        zep::SetDeviceRoot(folder);
        std::ofstream(folder + "/file.dat", std::ios::binary) << "data";
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
        ::_exit(steps());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FullDevice, NoCallEndsTheProcess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system of its own";
    zep::testing::TempDevice device;
    const int status = RunOnAFullDevice(device.Host("Full"), [] {
        auto open = [](DWORD share) {
            HANDLE file = CreateFileW(u"\\file.dat", GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            CloseHandle(file);
            return true;
        };
        // Files already there open and delete, without the shared words where these have no room.
        if (!open(FILE_SHARE_READ | FILE_SHARE_WRITE)) return 2;
        if (!open(0)) return 3;
        // A named object needs room of its own: it may fail, with the disk full as its cause.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"full.event");
        if (event == nullptr && GetLastError() != ERROR_DISK_FULL) return 4;
        if (event != nullptr) CloseHandle(event);
        OutputDebugStringW(u"a line nobody reads");
        if (!DeleteFileW(u"\\file.dat")) return 5;
        return 0;
    });
    if (status == 10) GTEST_SKIP() << "no small file system could be mounted";
    EXPECT_EQ(status, 0) << "above 128: ended by signal " << status - 128;
}

}  // namespace
