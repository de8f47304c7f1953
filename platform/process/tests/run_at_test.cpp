// Timed starts across processes: registrations kept per application, the clock service starting
// a program when the device clock reaches its time (also after the clock was moved, and when the
// time had passed before the service ran), and a registration replaced before it fired.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "zep/notify.h"
#include "zep/process.h"
#include "zep/shortcut.h"
#include "zep/sync.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

using zep::testing::Eventually;

// Run with a command line that is not one of its own verbs, this helper appends a line to
// \started.txt, which is how a start becomes visible here.
const char16_t kChild[] = u"\\Program Files\\ZEP\\zepprocchild.exe";
// FILETIME counts in steps of 100 ns, 10,000,000 to the second, so an hour is 36,000,000,000.
constexpr ULONGLONG kHour = 3600ull * 10'000'000ull;

class TimedStart : public ::testing::Test {
protected:
    zep::testing::TempDevice device;
    zep::UniqueHandle clock;

    // The service must have ended before the device folder goes: members are destroyed after this
    // body, so the wait of up to 10 seconds comes first.
    ~TimedStart() override {
        if (clock) {
            TerminateProcess(clock.get(), 0);
            WaitForSingleObject(clock.get(), 10000);
        }
    }

    void StartClockService() {
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(u"zepclock.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        CloseHandle(info.hThread);
        clock.reset(info.hProcess);
    }

    // The device's local time some hours from now.
    static SYSTEMTIME LocalIn(double hours) {
        FILETIME now, local;
        GetSystemTimeAsFileTime(&now);
        // The signed cast lets negative hours work: -0.5 gives -18,000,000,000, which wraps when
        // added to the unsigned time and so subtracts half an hour.
        ULONGLONG at = zep::FileTimeToU64(now) + static_cast<LONGLONG>(hours * static_cast<double>(kHour));
        FILETIME when = zep::U64ToFileTime(at);
        FileTimeToLocalFileTime(&when, &local);
        SYSTEMTIME st{};
        FileTimeToSystemTime(&local, &st);
        return st;
    }

    static void MoveClock(double hours) {
        // Moves add up, since each starts from the current offset: 1.01 and then 1.0 leave the
        // clock 2.01 hours ahead. The signal comes after the new offset is set, so whoever it
        // wakes reads the moved clock.
        ASSERT_TRUE(zep::SetDeviceClockOffsetMs(zep::DeviceClockOffsetMs() + static_cast<std::int64_t>(hours * 3600'000)));
        zep::SignalClockChange();
    }

    std::string Started() { return zep::testing::ReadHostFile(device.Host("started.txt")); }


    // The whole file is compared with this one line, so a second start, which appends another
    // line, fails the test too.
    static std::string OneStart() { return "AppRunAtTime|" + zep::WideToUtf8(kChild) + "\n"; }
};

TEST_F(TimedStart, OneRegistrationPerApplicationAndNullRemovesIt) {
    SYSTEMTIME first = LocalIn(1), second = LocalIn(2);
    ASSERT_TRUE(CeRunAppAtTime(kChild, &first));
    // The same path in another case counts as the same application, so this replaces the first
    // registration.
    ASSERT_TRUE(CeRunAppAtTime(u"\\program files\\zep\\ZEPPROCCHILD.EXE", &second));
    ASSERT_TRUE(CeRunAppAtTime(u"\\Other.exe", &first));
    auto entries = zep::ReadRunAtEntries();
    ASSERT_EQ(entries.size(), 2u);
    // The replaced registration keeps the name it was last given, and only its new time.
    const zep::RunAtEntry* child = nullptr;
    const zep::RunAtEntry* other = nullptr;
    for (const auto& entry : entries) (entry.application == u"\\Other.exe" ? other : child) = &entry;
    ASSERT_TRUE(child && other);
    EXPECT_EQ(child->application, u"\\program files\\zep\\ZEPPROCCHILD.EXE");
    // Two hours less one is 3600 seconds; the slack of 1 covers the two LocalIn calls falling on
    // either side of a full second.
    EXPECT_NEAR(static_cast<double>(child->unixSeconds - other->unixSeconds), 3600.0, 1.0);

    ASSERT_TRUE(CeRunAppAtTime(kChild, nullptr));
    ASSERT_EQ(zep::ReadRunAtEntries().size(), 1u);

    SYSTEMTIME bad = first;
    bad.wMonth = 13;
    EXPECT_FALSE(CeRunAppAtTime(kChild, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CeRunAppAtTime(nullptr, &first));
    EXPECT_FALSE(CeRunAppAtTime(u"\\a.exe\n", &first));  // one line each in the store
}

TEST_F(TimedStart, EventStartsAreKeptAndClearedWithEventNone) {
    ASSERT_TRUE(CeRunAppAtEvent(kChild, 5));
    ASSERT_TRUE(CeRunAppAtEvent(kChild, 9));
    ASSERT_TRUE(CeRunAppAtEvent(kChild, 5));
    SYSTEMTIME at = LocalIn(1);
    ASSERT_TRUE(CeRunAppAtTime(kChild, &at));
    auto entries = zep::ReadRunAtEntries();
    // Events 5 and 9 plus the timed start make three: the repeated 5 adds no entry.
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(CeRunAppAtEvent(kChild, NOTIFICATION_EVENT_NONE));
    entries = zep::ReadRunAtEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].timed);
}

TEST_F(TimedStart, FiresWhenTheClockIsMovedToItsTime) {
    StartClockService();
    SYSTEMTIME at = LocalIn(1);
    ASSERT_TRUE(CeRunAppAtTime(kChild, &at));
    Sleep(1500);
    EXPECT_EQ(Started(), "");
    // 1.01 hours is about 36 seconds past the registered time.
    MoveClock(1.01);
    ASSERT_TRUE(Eventually([&] { return !Started().empty(); }));
    EXPECT_EQ(Started(), OneStart());
    EXPECT_TRUE(zep::ReadRunAtEntries().empty());  // a timed start happens once
}

TEST_F(TimedStart, ReplacedBeforeItFiresOnlyTheNewTimeCounts) {
    StartClockService();
    SYSTEMTIME first = LocalIn(1), later = LocalIn(2);
    ASSERT_TRUE(CeRunAppAtTime(kChild, &first));
    ASSERT_TRUE(CeRunAppAtTime(kChild, &later));
    MoveClock(1.01);
    Sleep(2000);
    EXPECT_EQ(Started(), "");
    // The clock is now about 2.01 hours ahead, past the later time as well.
    MoveClock(1.0);
    ASSERT_TRUE(Eventually([&] { return !Started().empty(); }));
    // Leaves time for an unwanted second start to write its line before the file is compared.
    Sleep(1200);
    EXPECT_EQ(Started(), OneStart());
}

TEST_F(TimedStart, TimePassedBeforeTheServiceRanFiresAtItsStart) {
    SYSTEMTIME past = LocalIn(-0.5);
    ASSERT_TRUE(CeRunAppAtTime(kChild, &past));
    StartClockService();
    ASSERT_TRUE(Eventually([&] { return !Started().empty(); }));
    EXPECT_EQ(Started(), OneStart());
}

TEST(Shortcut, ReadsTheDeviceTextForm) {
    struct Case {
        const char* text;
        bool valid;
        const char16_t* program;
        const char16_t* arguments;
    };
    // A valid text is digits, '#', a program with or without quotes, then optional arguments
    // without the line end. The number need not match the length: 12 stands before a longer
    // command. The invalid ones lack the digits, the '#', the closing quote or the program.
    const Case cases[] = {
        {"99#\"\\Program Files\\ZEP\\ZEPMain7.exe\"", true, u"\\Program Files\\ZEP\\ZEPMain7.exe", u""},
        {"40#\"\\Windows\\a b.exe\" gui now\r\n", true, u"\\Windows\\a b.exe", u"gui now"},
        {"12#\\Windows\\x.exe -q", true, u"\\Windows\\x.exe", u"-q"},
        {"#\"\\x.exe\"", false, u"", u""},
        {"99\"\\x.exe\"", false, u"", u""},
        {"99#\"\\x.exe", false, u"", u""},
        {"99#", false, u"", u""},
        {"", false, u"", u""},
    };
    for (const auto& c : cases) {
        auto target = zep::ParseShortcut(c.text);
        ASSERT_EQ(target.has_value(), c.valid) << c.text;
        if (!target) continue;
        EXPECT_EQ(target->program, c.program) << c.text;
        EXPECT_EQ(target->arguments, c.arguments) << c.text;
    }
}

}  // namespace
