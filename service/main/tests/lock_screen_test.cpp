// The lock screen itself on a booted device: shown full screen with its header, block-all on,
// the code typed by the keypad's taps and by the phone's keys, a wrong code answered by the
// message line; on a Smartphone only the edit box, "OK", the label and the message line.
#include <filesystem>

#include "lock_dialog.h"
#include "lock_fixture.h"
#include "main_window.h"
#include "zep/display.h"
#include "zep/png_file.h"
#include "zep/text.h"

namespace zep::service::testing {
namespace {

using zep::testing::Eventually;

// LockedService below has no lock object to ask, so it finds the lock screen by this caption
// alone.
constexpr char16_t kLockCaption[] = u"Tervandel Security";
const std::u16string kWrongCode = u"\u041d\u0435\u0432\u0435\u0440\u043d\u044b\u0439 \u043a\u043e\u0434";

// The service runs in the test process here, so the tests read the lock's state straight from its
// object, while taps and keys go through the device tool and take effect later. That is why most
// checks after input poll with Eventually.
class LockScreen : public LockHost {
protected:
    // Null until Show has found the window; Item and the tap helpers need it set.
    HWND screen = nullptr;
    CDeviceLock& lock() { return service->DeviceLock(); }

    void TearDown() override {
        // A lock the test left open ends with the service.
        if (lock().InForce()) TypeCode("1234");
        lock().WaitUntilEnded(10000);
    }
    // StartLock does not hand back the window, so the handle is picked up by polling, and the lock
    // is then awaited separately. The caption lookup at the end ties the title to this very
    // window, which Closed relies on.
    void Show() {
        lock().StartLock(TRUE);
        ASSERT_TRUE(Eventually([&] { return (screen = lock().Window()) != nullptr; }));
        ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
        EXPECT_EQ(FindWindowW(nullptr, kLockCaption), screen);
    }
    // Reads at most 63 characters; the zeroed buffer yields an empty string when there is no text.
    std::u16string Item(int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(screen, id, text, 64);
        return text;
    }
    // A tap at the middle of a control, through the device tool.
    void TapItem(int id) {
        // The rectangle is in screen coordinates, as the tap needs: a control from x 10 to 50 is
        // tapped at 30.
        RECT r{};
        ASSERT_TRUE(GetWindowRect(GetDlgItem(screen, id), &r));
        ASSERT_EQ(Tool({"tap", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)}), 0)
            << id;
    }
    void TapCode(const std::string& code) {
        // Digits 1 to 9 must have consecutive ids: '7' becomes IDC_LOCK_DIGIT_1 + 6. Zero has an
        // id of its own, and the code may hold digits only.
        for (char c : code) TapItem(c == '0' ? IDC_LOCK_DIGIT_0 : IDC_LOCK_DIGIT_1 + (c - '1'));
    }
    void TypeCode(const std::string& code) {
        for (char c : code) ASSERT_EQ(Tool({"key", std::string(1, c)}), 0);
        ASSERT_EQ(Tool({"key", "action"}), 0);
    }
    // Asks for both ends: the lock reports its end within ten seconds, and no window with the
    // caption remains.
    bool Closed() {
        return lock().WaitUntilEnded(10000) && FindWindowW(nullptr, kLockCaption) == nullptr;
    }
};

TEST_F(LockScreen, ShownFullScreenWithItsHeaderAndBlockAllOn) {
    Show();
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(screen, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, width);
    // The window reaches below the visible screen by kLockExtraHeight.
    EXPECT_EQ(r.bottom, height + kLockExtraHeight);
    // The mask covers both bits of WS_CAPTION, WS_BORDER and WS_DLGFRAME, so either one alone
    // fails the check.
    EXPECT_EQ(GetWindowLongW(screen, GWL_STYLE) & 0x00C00000, 0) << "no caption, no border";
    EXPECT_EQ(Item(IDC_LOCK_LABEL), u"\u041a\u043e\u0434");
    EXPECT_EQ(Item(IDC_LOCK_MESSAGE), u"");
    EXPECT_EQ(std::atomic_ref<HWND>(DialogSlot()).load(), screen);
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 1; }));
    EXPECT_EQ(Records(QR_EV_DEVICE_BLOCKED), 1u);

    // The screenshot: the header's line across the whole width at y 38, and the keypad drawn
    // over the dialog's background.
    const std::string png = device.Host("Temp/lock.png");
    zep::ImagePixels shot;
    // Pixels lie row by row: at width 240, the point (2, 38) is index 38 * 240 + 2 = 9122. The
    // capture is by reference, so it reads the latest screenshot.
    auto at = [&](int x, int y) { return shot.argb[static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)]; };
    RECT five{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(screen, IDC_LOCK_DIGIT_1 + 4), &five));
    // Takes a fresh screenshot on each poll until a pixel just inside the "5" key differs from the
    // background near the bottom left corner. The file must be written and read, and its width
    // match, before pixels are compared.
    ASSERT_TRUE(Eventually([&] {
        return Tool({"screenshot", png}) == 0 && zep::ReadPngFile(png, &shot) &&
               static_cast<int>(shot.width) == width && at(five.left + 3, five.top + 3) != at(2, height - 2);
    })) << "the keypad is drawn";
    const std::uint32_t line = at(width / 2, 38);
    EXPECT_NE(line, at(width / 2, 40));
    for (int x : {1, width / 4, width - 2}) EXPECT_EQ(at(x, 38), line) << x;
    // Counts on the ids from IDC_LOCK_CODE to IDC_LOCK_MESSAGE being consecutive.
    for (int id = IDC_LOCK_CODE; id <= IDC_LOCK_MESSAGE; ++id)
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(screen, id))) << id;
}

TEST_F(LockScreen, TheKeypadTypesTheCodeAWrongOneIsAnsweredAndTheRightOneOpens) {
    Show();
    TapCode("9876");
    // Waits for all four digits, so that the emptiness checked after the clear tap cannot be that
    // of a box not yet filled.
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_CODE) == u"9876"; }));
    TapItem(IDC_LOCK_CLEAR);
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_CODE).empty(); }));
    // A prefix of the right code, which must be refused like any other wrong one.
    TapCode("12");
    TapItem(IDC_LOCK_OK);
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_MESSAGE) == kWrongCode; }));
    EXPECT_EQ(Item(IDC_LOCK_CODE), u"") << "a wrong code empties the text";
    EXPECT_TRUE(lock().IsLocked());
    EXPECT_EQ(PingVerdict(), 1u);

    TapCode("1234");
    TapItem(IDC_LOCK_OK);
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(lock().IsLocked());
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 0; }));
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 1u);
    // Saved loads settings.dat anew, so this proves the bit was cleared on disk and not just in
    // the service's memory.
    EXPECT_FALSE(Saved().features & ANTITHEFT_DEVICE_LOCKED);
}

TEST_F(LockScreen, ThePhonesKeysTypeTheBackKeyTakesOneBackAndActionChecks) {
    Show();
    TypeCode("55");
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_MESSAGE) == kWrongCode; }));
    // The text grows to 1239, "back" cuts it to 123, and 4 makes it 1234. Had the wrong 55 not
    // been emptied, it would stand in front.
    for (const char* key : {"1", "2", "3", "9", "back", "4"}) ASSERT_EQ(Tool({"key", key}), 0) << key;
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_CODE) == u"1234"; })) << zep::WideToUtf8(Item(IDC_LOCK_CODE));
    ASSERT_EQ(Tool({"key", "action"}), 0);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 1u);
}

class SmartphoneLockScreen : public LockScreen {
protected:
    std::vector<std::string> CreateWords() override { return {"create", "--profile", "smartphone-176x220"}; }
};

TEST_F(SmartphoneLockScreen, OnlyTheEditBoxOkTheLabelAndTheMessageShow) {
    // Makes sure the profile took effect before the controls are judged by it.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 176);
    Show();
    for (int id = IDC_LOCK_CODE; id <= IDC_LOCK_MESSAGE; ++id) {
        const bool shown = id == IDC_LOCK_CODE || id == IDC_LOCK_OK || id == IDC_LOCK_LABEL || id == IDC_LOCK_MESSAGE;
        EXPECT_EQ(IsWindowVisible(GetDlgItem(screen, id)) != 0, shown) << id;
    }
    for (const char* key : {"1", "2", "3", "9", "back", "4"}) ASSERT_EQ(Tool({"key", key}), 0) << key;
    EXPECT_TRUE(Eventually([&] { return Item(IDC_LOCK_CODE) == u"1234"; })) << zep::WideToUtf8(Item(IDC_LOCK_CODE));
    ASSERT_EQ(Tool({"key", "action"}), 0);
    EXPECT_TRUE(Closed());
}

// ZEPMain7 itself with a lock left in force in settings.dat.
class LockedService : public BootedDevice {
protected:
    // Loads the file over the defaults, changes only the anti-theft section and saves it all. Must
    // run before StartResident, so that the service finds the lock already in force.
    void StoreLockedSettings() {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(u"\\Program Files\\ZEP\\settings.dat");
        AntiTheftSettings settings{};
        store.Get(SECTION_ANTITHEFT, &settings);
        settings.features = ANTITHEFT_SMS_BLOCK | ANTITHEFT_DEVICE_LOCKED;
        Digest(kOwnerCode, settings.codeDigest);
        ASSERT_EQ(store.SetRaw(SECTION_ANTITHEFT, &settings), 0);
        ASSERT_EQ(store.Save(u"\\Program Files\\ZEP\\settings.dat"), 0);
    }
    // Runs the service as a device process of its own and returns once its main window exists.
    void StartResident() {
        ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe"}), 0);
        ASSERT_TRUE(Eventually([&] { return FindWindowW(nullptr, u"ZEPMainSystemWnd") != nullptr; }));
    }
    // Termination leaves the service no chance to tidy up, so the lock must survive through what
    // settings.dat already holds. Waiting for the count to reach zero keeps a following start from
    // overlapping the old process.
    void KillService() {
        for (const auto& p : zep::ListDeviceProcesses()) {
            if (p.image != kServiceImage) continue;
            zep::UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, p.id));
            ASSERT_TRUE(process);
            ASSERT_TRUE(TerminateProcess(process.get(), 1));
        }
        ASSERT_TRUE(Eventually([&] { return ServiceProcesses() == 0; }));
    }
    bool LockShown() { return FindWindowW(nullptr, kLockCaption) != nullptr; }
};

TEST_F(LockedService, APersistedLockIsShownAgainAfterARestartOfTheServiceUntilTheCode) {
    StoreLockedSettings();
    StartResident();
    ASSERT_TRUE(Eventually([&] { return LockShown(); }));
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 1; }));
    EXPECT_TRUE(Eventually([&] { return LoggedOfType(QR_EV_DEVICE_BLOCKED).size() == 1; }));

    KillService();
    EXPECT_TRUE(Eventually([&] { return !LockShown(); }));
    EXPECT_TRUE(SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED);
    StartResident();
    ASSERT_TRUE(Eventually([&] { return LockShown(); })) << "shown again after the restart";
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 1; }));
    // The log outlives the restart, and showing the lock again adds a second record.
    EXPECT_TRUE(Eventually([&] { return LoggedOfType(QR_EV_DEVICE_BLOCKED).size() == 2; }));

    for (const char* key : {"1", "2", "3", "4", "action"}) ASSERT_EQ(Tool({"key", key}), 0) << key;
    EXPECT_TRUE(Eventually([&] { return !LockShown(); }));
    // Polled, since another process writes the file and may do so after its window has gone.
    EXPECT_TRUE(Eventually([&] { return !(SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED); }));
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 0; }));
    EXPECT_TRUE(Eventually([&] { return LoggedOfType(QR_EV_DEVICE_UNBLOCKED).size() == 1; }));
    // The right code ends the lock but leaves the service running.
    EXPECT_EQ(ServiceProcesses(), 1);
}

}  // namespace
}  // namespace zep::service::testing
