// Running out of memory inside CreateFileW is a failed open with ERROR_NOT_ENOUGH_MEMORY, never
// an exception out of the layer, and it leaves no descriptor behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include "zep/testing/failing_allocator.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(FileOutOfMemory, EveryFailingAllocationIsAFailedOpen) {
    zep::testing::TempDevice device;
    // One open first: the layer keeps its device lock's file open from then on. The file it
    // makes also gives the failed opens' folder search a name to look at.
    CloseHandle(CreateFileW(u"\\warm-up file.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const int before = OpenDescriptors();
    bool opened = false;
    for (long nth = 1; nth < 200 && !opened; ++nth) {
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD error = 0;
        {
            zep::testing::CFailingAllocations failing(nth, 0, zep::testing::AllocationFailure::ThatAlone);
            file = CreateFileW(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            error = GetLastError();
        }
        if (file != INVALID_HANDLE_VALUE) {
            opened = true;
            EXPECT_TRUE(CloseHandle(file));
        } else {
            EXPECT_EQ(error, ERROR_NOT_ENOUGH_MEMORY) << nth;
        }
        EXPECT_EQ(OpenDescriptors(), before) << nth;
    }
    EXPECT_TRUE(opened);
}

}  // namespace
