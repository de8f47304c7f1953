// The executable file of a device process, as the file API names it.
#include <gtest/gtest.h>

#include <filesystem>

#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/process.h"
#include "zep/process_file.h"
#include "zep/testing/temp_device.h"

namespace {

// Starts a copied helper from the device's \Apps folder and checks the file path found through its
// process handle. The path must carry the file's real name, \Apps\Helper, although the start asked
// for \apps\helper.exe, and the file API must be able to open it. An ended process and a null
// handle give no path.
TEST(ProcessFile, NamesTheFileThatTheProcessRuns) {
    zep::testing::TempDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Apps", nullptr));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/zepprocchild", device.Host("Apps/Helper"));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/libzepplat.so", device.Host("Apps/libzepplat.so"));
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\apps\\helper.exe", u"sleep 30000", nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    zep::UniqueHandle process(info.hProcess);
    // UniqueHandle already closes the process handle, so an equal thread handle must not be closed
    // a second time.
    if (info.hThread && info.hThread != info.hProcess) CloseHandle(info.hThread);

    const auto file = zep::ProcessExecutableFile(process.get());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, u"\\Apps\\Helper");
    EXPECT_NE(GetFileAttributesW(file->c_str()), INVALID_FILE_ATTRIBUTES) << "a name the file API opens";

    ASSERT_TRUE(TerminateProcess(process.get(), 0));
    // Ending a process does not wait for its end, so the check for "ended" has to come after this
    // wait.
    ASSERT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(zep::ProcessExecutableFile(process.get()).has_value()) << "ended";
    EXPECT_FALSE(zep::ProcessExecutableFile(nullptr).has_value());
}

}  // namespace
