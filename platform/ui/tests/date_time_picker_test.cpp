// The date and time picker: the time set and read back, fields chosen by left and right and by
// taps, changed by up and down, digits and the up-down buttons, each change told to the parent;
// the locale's formats and formats of its own.
#include <gtest/gtest.h>

#include <string>

#include "control_test_parent.h"
#include "zep/commctrl.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/testing/temp_device.h"
#include "zep/winnls.h"

namespace {

using zep::testing::CNotices;
using zep::testing::Pump;

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

SYSTEMTIME Read(HWND picker) {
    SYSTEMTIME t{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), static_cast<LRESULT>(GDT_VALID));
    return t;
}

class DateTimePickerTest : public ::testing::Test {
protected:
    void SetUp() override { parent_ = zep::testing::MakeNoticeParent(240, 100); }
    void TearDown() override {
        DestroyWindow(parent_);
        Pump();
    }
    HWND MakePicker(DWORD style, LPCWSTR format) {
        HWND picker = zep::testing::MakeControl(DATETIMEPICK_CLASSW, style, parent_, 1096, {10, 10, 130, 34});
        EXPECT_NE(picker, nullptr);
        if (format) SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format));
        SYSTEMTIME noon = At(2024, 2, 29, 12, 0);
        EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&noon)));
        SetFocus(picker);
        CNotices::Instance().seen.clear();
        return picker;
    }
    void Keys(std::initializer_list<UINT> keys) {
        for (UINT vk : keys) {
            ASSERT_TRUE(zep::PressKey(vk));
            Pump();
        }
    }
    zep::testing::TempDevice device_;
    HWND parent_ = nullptr;
};

TEST_F(DateTimePickerTest, TheTimeIsSetAndReadBackAndBadTimesAreRefused) {
    HWND picker = MakePicker(DTS_TIMEFORMAT, nullptr);
    SYSTEMTIME t = Read(picker);
    EXPECT_EQ(t.wHour, 12);
    EXPECT_EQ(t.wMinute, 0);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
    struct Case {
        SYSTEMTIME time;
        bool accepted;
    };
    for (const Case& c : {Case{At(2023, 2, 29, 0, 0), false}, Case{At(2024, 13, 1, 0, 0), false},
                          Case{At(2024, 1, 1, 24, 0), false}, Case{At(2024, 1, 1, 7, 60), false},
                          Case{At(2024, 12, 31, 23, 59, 59), true}}) {
        EXPECT_EQ(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&c.time)) != 0, c.accepted)
            << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour << ":" << c.time.wMinute;
    }
    EXPECT_EQ(Read(picker).wSecond, 59);
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, 0));
    EXPECT_EQ(CNotices::Instance().CountOf(DTN_DATETIMECHANGE), 0);  // set by messages, not by the user
}

TEST_F(DateTimePickerTest, KeysChooseAndChangeTheFieldsOfTheLocalesTimeFormat) {
    // The schedule screen's format: the locale's time format without its seconds.
    WCHAR format[80] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, 80), 0);
    std::u16string hoursAndMinutes = format;
    for (auto at = hoursAndMinutes.find(u":ss"); at != std::u16string::npos; at = hoursAndMinutes.find(u":ss"))
        hoursAndMinutes.erase(at, 3);
    HWND picker = MakePicker(DTS_TIMEFORMAT | DTS_UPDOWN, hoursAndMinutes.c_str());
    Keys({VK_UP});  // the hour, first
    EXPECT_EQ(Read(picker).wHour, 13);
    Keys({VK_DOWN, VK_DOWN});  // the twelve hours wrap within the afternoon
    EXPECT_EQ(Read(picker).wHour, 23);
    Keys({VK_RIGHT, VK_DOWN});  // the minutes wrap
    EXPECT_EQ(Read(picker).wMinute, 59);
    EXPECT_EQ(Read(picker).wHour, 23);
    Keys({'3', '0'});  // two digits fill the minutes and pass on to AM / PM
    EXPECT_EQ(Read(picker).wMinute, 30);
    Keys({VK_LEFT, VK_LEFT, '7'});  // no second digit can follow: on to the minutes
    EXPECT_EQ(Read(picker).wHour, 19);
    Keys({VK_RIGHT, VK_UP});  // AM
    EXPECT_EQ(Read(picker).wHour, 7);
    EXPECT_EQ(Read(picker).wMinute, 30);
    EXPECT_EQ(Read(picker).wDay, 29);  // the date is kept
    const auto* last = CNotices::Instance().Last(DTN_DATETIMECHANGE);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->time.wHour, 7);
    EXPECT_EQ(last->time.wMinute, 30);
    EXPECT_EQ(CNotices::Instance().CountOf(DTN_DATETIMECHANGE), 8);
}

TEST_F(DateTimePickerTest, TwentyFourHourFieldsDigitsAndTheUpDownButtons) {
    HWND picker = MakePicker(DTS_TIMEFORMAT | DTS_UPDOWN, u"HH':'mm");
    Keys({'2', '3'});  // two digits fill the hour and pass on to the minutes
    EXPECT_EQ(Read(picker).wHour, 23);
    Keys({'7'});  // a digit that no second digit can follow is the field's whole value
    EXPECT_EQ(Read(picker).wMinute, 7);
    Keys({'8'});  // the last field stays chosen: the next digit starts it again
    EXPECT_EQ(Read(picker).wMinute, 8);
    EXPECT_EQ(Read(picker).wHour, 23);
    Keys({VK_LEFT, VK_UP});
    EXPECT_EQ(Read(picker).wHour, 0);  // 23 wraps to 0
    // The up-down buttons at the right edge change the chosen field.
    const int buttonX = 130 - GetSystemMetrics(SM_CXVSCROLL) / 2 - 1;
    ASSERT_TRUE(zep::TapScreen(buttonX, 14));
    Pump();
    EXPECT_EQ(Read(picker).wHour, 1);
    ASSERT_TRUE(zep::TapScreen(buttonX, 30));
    ASSERT_TRUE(zep::TapScreen(buttonX, 30));
    Pump();
    EXPECT_EQ(Read(picker).wHour, 23);
    // A tap on the minutes chooses them.
    ASSERT_TRUE(zep::TapScreen(38, 20));
    Pump();
    Keys({VK_UP});
    EXPECT_EQ(Read(picker).wMinute, 9);
    EXPECT_EQ(Read(picker).wHour, 23);
}

TEST_F(DateTimePickerTest, DateFieldsKeepTheDayInsideTheMonth) {
    HWND picker = MakePicker(DTS_SHORTDATEFORMAT, u"yyyy'-'MM'-'dd");
    Keys({VK_UP});  // 2025 has no 29 February
    SYSTEMTIME t = Read(picker);
    EXPECT_EQ(t.wYear, 2025);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 28);
    Keys({VK_RIGHT, VK_DOWN, VK_DOWN});  // the month wraps to December
    EXPECT_EQ(Read(picker).wMonth, 12);
    Keys({VK_RIGHT, VK_DOWN});  // the day wraps inside December's 31
    EXPECT_EQ(Read(picker).wDay, 27);
    Keys({VK_RIGHT, VK_UP});  // past the last field comes the first again
    EXPECT_EQ(Read(picker).wYear, 2026);
    EXPECT_EQ(Read(picker).wDayOfWeek, 0);  // 27 December 2026 is a Sunday
}

}  // namespace
