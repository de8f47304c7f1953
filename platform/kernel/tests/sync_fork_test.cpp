// A child forked without exec is another owner: it must not pass through a mutex its parent holds,
// and its close of an inherited handle must not take a named object away from its parent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zep/windows.h"
#include "zep/testing/temp_device.h"

namespace {

TEST(SyncFork, ForkedChildDoesNotInheritMutexOwnership) {
    zep::testing::TempDevice device;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"ForkOwnedMutex");
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursive for the owner itself

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DWORD result = WaitForSingleObject(mutex, 50);
        ::_exit(result == WAIT_TIMEOUT ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the forked child took its parent's mutex";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(SyncFork, ForkedChildClosingAnInheritedHandleLeavesTheNameToItsParent) {
    zep::testing::TempDevice device;
    zep::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, u"ForkClosedEvent"));
    ASSERT_TRUE(event);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(CloseHandle(event.release()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    zep::UniqueHandle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ForkClosedEvent"));
    ASSERT_TRUE(opened) << "the parent still holds the object, so its name must stay";
    ASSERT_TRUE(SetEvent(opened.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "one object, not two";
}

}  // namespace
