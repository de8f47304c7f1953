// Memory running out in the middle of a registry call is that call's ERROR_OUTOFMEMORY, never an
// exception, and leaves the store as it was or as the call left it.
#include <gtest/gtest.h>

#include <string>

#include "zep/testing/failing_allocator.h"
#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

bool SuccessOrOutOfMemory(LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_OUTOFMEMORY; }

TEST(RegistryOutOfMemory, EveryFailingAllocationIsAFailedCall) {
    zep::testing::TempDevice device;
    const DWORD flags = 7;
    int failed = 0;
    bool allSucceeded = false;
    for (long nth = 1; nth <= 400 && !allSucceeded; ++nth) {
        HKEY key = nullptr;
        LONG create, set = ERROR_SUCCESS, query = ERROR_SUCCESS, remove = ERROR_SUCCESS;
        {
            zep::testing::CFailingAllocations failing(nth, 0, zep::testing::AllocationFailure::ThatAlone);
            create = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Memory\\Key", 0, nullptr, 0, 0, nullptr, &key, nullptr);
            if (create == ERROR_SUCCESS) {
                set = RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4);
                DWORD value = 0, size = 4;
                query = RegQueryValueExW(key, u"Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
                remove = RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Memory");
            }
        }
        EXPECT_TRUE(SuccessOrOutOfMemory(create)) << nth << ": " << create;
        EXPECT_TRUE(SuccessOrOutOfMemory(set)) << nth << ": " << set;
        EXPECT_TRUE(SuccessOrOutOfMemory(query) || (set != ERROR_SUCCESS && query == ERROR_FILE_NOT_FOUND))
            << nth << ": " << query;
        EXPECT_TRUE(SuccessOrOutOfMemory(remove)) << nth << ": " << remove;
        failed += create == ERROR_OUTOFMEMORY || set == ERROR_OUTOFMEMORY || query == ERROR_OUTOFMEMORY ||
                  remove == ERROR_OUTOFMEMORY;
        allSucceeded = create == ERROR_SUCCESS && set == ERROR_SUCCESS && query == ERROR_SUCCESS &&
                       remove == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        // Whatever failed, the registry works on.
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Memory");
        HKEY gone = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Memory", 0, 0, &gone), ERROR_FILE_NOT_FOUND) << nth;
    }
    // Every allocation of the calls failed once, and then the calls went through.
    EXPECT_TRUE(allSucceeded);
    EXPECT_GT(failed, 3);
}

}  // namespace
