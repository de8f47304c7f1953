// Named events, mutexes and mappings across real processes (zepsynchelper plays the other side).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::UniqueHandle;
using zep::testing::ChildProcess;

// Each test gets a device of its own, and the helpers it starts are given that device's root as
// their first argument, so both sides find the same names.
class NamedObjects : public ::testing::Test {
protected:
    // A failed start is reported but the child is still returned, so the calling test goes on with
    // it.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {device_.Root()};
        all.insert(all.end(), args.begin(), args.end());
        auto child = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zepsynchelper", all);
        EXPECT_TRUE(child->Started());
        return child;
    }
    // The child returned by Start lives until the end of the full expression, so it is waited for
    // before it is destroyed.
    int Run(const std::vector<std::string>& args) { return Start(args)->Wait(); }
    std::string ObjectsFolder() const { return device_.Root() + "/.zep/objects"; }

    zep::testing::TempDevice device_;
};

TEST_F(NamedObjects, SecondCreateOpensTheSameObjectWithItsCurrentState) {
    UniqueHandle first(CreateEventW(nullptr, TRUE, FALSE, u"Probe"));
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for auto reset and a set state, the opposite of the first call in both; the checks
    // below show that an existing event takes over neither.
    UniqueHandle second(CreateEventW(nullptr, FALSE, TRUE, u"Probe"));
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT) << "the creator's initial state holds";
    EXPECT_EQ(Run({"set-event", "Probe"}), 0);
    // One set answers both waits. Had the second create switched the event to auto reset, this
    // wait would have used up the signal and the next one would time out.
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0) << "manual reset, as created first";
}

TEST_F(NamedObjects, OpenProbesExistenceAndKindsDoNotMix) {
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The helper ends with 2 when the event it should set does not exist, and with 0 when it could
    // set it.
    EXPECT_EQ(Run({"set-event", "Missing"}), 2);
    UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, u"Kind"));
    // Events, mutexes and mappings share one set of names, so a name taken by another kind fails
    // as an invalid handle, not as a name that is missing or already there.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Kind"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Kind"), nullptr);
    UniqueHandle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Kind"));
    EXPECT_TRUE(opened);
    // Both handles have to go: the name lives as long as either of them is open.
    event.reset();
    opened.reset();
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Kind"), nullptr) << "gone with its last handle";
}

TEST_F(NamedObjects, AnyCharacterIsSafeInANameAndNamesAreCaseSensitive) {
    // Used as file names as they stand, these would leave the folder, need a subfolder or be
    // hidden. "A" and "a" differ only in case, and "%0041" holds the hexadecimal code of "A", so
    // it must not end up as the same object.
    const char16_t* names[] = {u"Global\\ZTMobile60", u"../escape", u"a/b", u".hidden", u"%0041",
                               u"A", u"a", u"\u00e9v\u00e9nement", u"x:y*z?"};
    // Keeps all the events open until the files are counted, since an object goes with its last
    // handle.
    std::vector<UniqueHandle> handles;
    for (const char16_t* name : names) {
        handles.emplace_back(CreateEventW(nullptr, TRUE, FALSE, name));
        ASSERT_TRUE(handles.back());
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "each name is its own object";
    }
    std::size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(ObjectsFolder())) {
        std::string file = entry.path().filename().string();
        // Files with a leading dot are not counted, so the total only comes out right if the
        // object named ".hidden" is stored under a file name that starts with something else.
        if (file[0] != '.') ++files;
        EXPECT_TRUE(entry.is_regular_file());
    }
    EXPECT_EQ(files, std::size(names));
    EXPECT_FALSE(std::filesystem::exists(device_.Root() + "/.zep/escape"));
    // With MAX_PATH at 260 this is 259 characters, which the terminating null brings to the limit:
    // the longest name accepted. One character more is refused below.
    std::u16string longName(MAX_PATH - 1, u'\\');
    UniqueHandle longOne(CreateEventW(nullptr, TRUE, FALSE, longName.c_str()));
    EXPECT_TRUE(longOne);
    std::u16string tooLong(MAX_PATH, u'n');
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
}

TEST_F(NamedObjects, ObjectsBelongToTheDevicesUserOnly) {
    // Both handles stay open during the loop below, so that it meets the file of an event as well
    // as that of a mapping.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, u"Private"));
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, u"PrivateMap"));
    struct stat st {};
    ASSERT_EQ(::stat(ObjectsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (auto& entry : std::filesystem::directory_iterator(ObjectsFolder())) {
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
}

TEST_F(NamedObjects, AutoResetEventReleasesExactlyOneWaitingProcess) {
    UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, u"One"));
    std::vector<std::unique_ptr<ChildProcess>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(Start({"wait-event", "One", "1500"}));
        // Each helper says "ready" before its wait is over, so all three are running when the
        // event is set. One that has not quite begun to wait misses nothing, because the event
        // stays set until a wait takes it.
        EXPECT_EQ(waiters.back()->ReadLine(), "ready");
    }
    SetEvent(event.get());
    int released = 0;
    // Status 0 means released. The other two give up at their limit of 1500 ms, so these waits end
    // as well.
    for (auto& waiter : waiters) released += waiter->Wait() == 0 ? 1 : 0;
    EXPECT_EQ(released, 1);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST_F(NamedObjects, WaitOnSeveralObjectsWakesForAnotherProcess) {
    UniqueHandle a(CreateEventW(nullptr, FALSE, FALSE, u"MultiA"));
    UniqueHandle b(CreateEventW(nullptr, FALSE, FALSE, u"MultiB"));
    UniqueHandle local(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The helper may set the event before or after the wait below begins; an auto-reset event
    // keeps its signal until a wait takes it, so either order passes.
    auto setter = Start({"set-event", "MultiB"});
    HANDLE handles[] = {a.get(), b.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(setter->Wait(), 0);
    // Named and unnamed together: counted on different generations, still woken.
    auto second = Start({"set-event", "MultiA"});
    HANDLE mixed[] = {local.get(), a.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(second->Wait(), 0);
}

TEST_F(NamedObjects, KilledLastHolderTakesTheObjectAwayAndANewCreateGetsTheInitialState) {
    auto holder = Start({"hold-event", "Held"});
    ASSERT_EQ(holder->ReadLine(), "ready");  // created, then set
    // Opened while the helper still lives, which makes this process the last holder once the
    // helper is killed.
    UniqueHandle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Held"));
    ASSERT_TRUE(opened);
    holder->Kill();
    holder->Wait();
    EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0) << "alive while we hold it";
    opened.reset();
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Held"), nullptr);

    // This time nobody else has the event open, so a killed process is its last holder. It closed
    // nothing itself, and the open below must still find the name gone.
    auto again = Start({"hold-event", "Held"});
    ASSERT_EQ(again->ReadLine(), "ready");
    again->Kill();
    again->Wait();
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Held"), nullptr) << "nobody holds it any more";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The same death once more, but now the create below is the first call to meet what the dead
    // holder left, with no open in between.
    again = Start({"hold-event", "Held"});
    ASSERT_EQ(again->ReadLine(), "ready");
    again->Kill();
    again->Wait();
    UniqueHandle fresh(CreateEventW(nullptr, TRUE, FALSE, u"Held"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(fresh.get(), 0), WAIT_TIMEOUT) << "initial state, not the dead one's";
}

TEST_F(NamedObjects, MutexOfAKilledOwnerGoesToTheNextWaiterAsAbandoned) {
    auto owner = Start({"hold-mutex", "Owned"});
    ASSERT_EQ(owner->ReadLine(), "ready");
    // Asks for initial ownership of a mutex that already exists: the request is ignored, and the
    // call still succeeds with a handle.
    UniqueHandle mutex(CreateMutexW(nullptr, TRUE, u"Owned"));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT) << "initial ownership only for a creator";
    owner->Kill();
    owner->Wait();
    // The wait that takes over from a dead owner does get the mutex and has to release it. The
    // mark is given once: after that release the next wait returns a plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));

    // Also within a wait on several objects.
    auto next = Start({"hold-mutex", "Owned"});
    ASSERT_EQ(next->ReadLine(), "ready");
    // Never set, so only the mutex at index 1 can end the infinite wait below.
    UniqueHandle quiet(CreateEventW(nullptr, TRUE, FALSE, u"Quiet"));
    HANDLE handles[] = {quiet.get(), mutex.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
    next->Kill();
    next->Wait();
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_F(NamedObjects, MappingIsSharedAndAViewOutlivesItsHandle) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, u"Slot");
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);
    // The last of the 8192 bytes: a new mapping reads as zeros over its whole size.
    EXPECT_EQ(view[8191], 0);
    EXPECT_EQ(Run({"write-mapping", "Slot", "hello"}), 0);
    EXPECT_STREQ(view, "hello");
    EXPECT_TRUE(CloseHandle(mapping));
    // This write would fault if closing the handle had also removed the view.
    view[8191] = 7;  // still mapped
    UniqueHandle reopened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Slot"));
    ASSERT_TRUE(reopened) << "the view still holds the object";
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    reopened.reset();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"Slot"), nullptr);
    // With no file behind the mapping there is nothing to take a size from, so a size of zero is
    // refused.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Empty"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NamedObjects, ManyProcessesRacingToCreateAndCloseOneNameNeverSplitIt) {
    // Held here for the whole test, so the mapping named to the racers exists before the first one
    // starts and after the last one ends.
    UniqueHandle guard(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"RaceGuard"));
    ASSERT_TRUE(guard);
    std::vector<std::unique_ptr<ChildProcess>> racers;
    for (int i = 0; i < 8; ++i) racers.push_back(Start({"race", "Raced", "RaceGuard", "300"}));
    for (auto& racer : racers) EXPECT_EQ(racer->Wait(), 0);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Raced"), nullptr) << "closed by every racer";
}

}  // namespace
