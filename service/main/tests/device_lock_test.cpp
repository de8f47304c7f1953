// The device lock's threads with a lock screen that the test opens: block-all while shown, the
// records, the persisted feature bit, two requests at once, the "BLOCK:" command, and the main
// window while a lock is in force.
#include <atomic>
#include <filesystem>
#include <thread>

#include "lock_dialog.h"
#include "lock_fixture.h"
#include "main_window_fixture.h"
#include "window_messages.h"
#include "zep/phone.h"
#include "zep/store/path_settings.h"
#include "zep/text.h"

namespace zep::service::testing {
namespace {

using zep::testing::Eventually;

// Shows nothing: says it is shown (with a window of the test, written into the slot as the
// lock dialog does), and opens when the test says so; false at once when told to fail.
class CTestScreen final : public ILockScreen {
public:
    // One count for each call of Run, by which the tests tell a request that joined a lock from
    // one that started another.
    std::atomic<int> runs{0};
    std::atomic<bool> open{false};
    std::atomic<bool> fail{false};
    // Null leaves the dialog slot alone; LockedMainWindow sets a window here to test who holds the
    // slot.
    HWND window = nullptr;

    // Runs on the lock's own thread while the test steers it through the atomic flags. False means
    // that the screen was not shown or that the service is ending; true means that it was opened,
    // with Unlocked already called.
    bool Run(CDeviceLock& lock) override {
        ++runs;
        if (fail) return false;
        // Filled before Shown is called, so a test that waits for the lock to be shown finds the
        // window in the slot. Several threads use the slot, hence the atomic access.
        if (window) std::atomic_ref<HWND>(DialogSlot()).store(window);
        lock.Shown(window);
        // The exchange uses up the request to open, so one request opens one run and a later lock
        // waits for its own. The short sleep keeps the loop looking at ServiceEnds, without which
        // the end of the service would wait here for good.
        while (!open.exchange(false)) {
            if (lock.ServiceEnds()) return false;
            Sleep(5);
        }
        lock.Unlocked();
        return true;
    }
};

// Fixture whose lock shows CTestScreen instead of the real dialog. A test starts a lock, waits
// until IsLocked says that it is shown, and calls Open to play the owner's code; the effects are
// read from the settings, the event log and the ping verdict.
class DeviceLock : public LockHost {
protected:
    CTestScreen screen;
    CDeviceLock& lock() { return service->DeviceLock(); }

    void SetUp() override {
        LockHost::SetUp();
        // The screen is set after the base has set up the service, which owns the lock, and before
        // a test can start a lock.
        lock().SetScreen(&screen);
    }
    // Ends a lock that a failed test left shown. The lock's thread uses the screen, a member of
    // this fixture, so it must have finished before the fixture is destroyed.
    void TearDown() override {
        screen.open = true;
        lock().WaitUntilEnded(10000);
    }
    // Waits for the lock's thread to end, not just for the screen to open, so that the cleared
    // bit, the record and the emptied slot can be checked straight afterwards.
    void Open() {
        screen.open = true;
        ASSERT_TRUE(lock().WaitUntilEnded(10000));
    }
    bool Persisted() { return (Features() & ANTITHEFT_DEVICE_LOCKED) != 0; }
};

TEST_F(DeviceLock, ALockBlocksAllTrafficWhileShownAndTheCodeOpensItAgain) {
    // The SIM is set before the lock because opening the lock stores the identity of the SIM then
    // in the device, which the last checks compare.
    ASSERT_EQ(zep::phone::SetSim(zep::phone::SimState::Ready, u"250019876543210"), S_OK);
    EXPECT_EQ(PingVerdict(), 0u);
    lock().StartLock(TRUE);
    ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
    EXPECT_TRUE(lock().InForce());
    EXPECT_TRUE(Persisted());
    EXPECT_TRUE(Saved().features & ANTITHEFT_DEVICE_LOCKED) << "settings.dat keeps the lock for a restart";
    // Polled, as the filter may follow the shown lock a moment later; a ping verdict of 1 means
    // blocked.
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 1; })) << "block-all on";
    EXPECT_EQ(Records(QR_EV_DEVICE_BLOCKED), 1u);
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 0u);

    Open();
    EXPECT_FALSE(lock().IsLocked());
    EXPECT_FALSE(Persisted());
    EXPECT_FALSE(Saved().features & ANTITHEFT_DEVICE_LOCKED);
    EXPECT_TRUE(Eventually([&] { return PingVerdict() == 0; })) << "block-all off";
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 1u);
    EXPECT_EQ(std::u16string(Saved().simId), u"250019876543210") << "the SIM now in the device is trusted";
    EXPECT_EQ(screen.runs, 1);
}

TEST_F(DeviceLock, ALockNotPersistedLeavesTheFeatureBitAlone) {
    lock().StartLock(FALSE);
    ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
    EXPECT_FALSE(Persisted());
    Open();
    EXPECT_FALSE(Persisted());
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 1u);
}

TEST_F(DeviceLock, TwoRequestsAtOnceRunOneLockThatPersistsWhenEitherAsked) {
    struct Case {
        BOOL first, second;
    } cases[] = {{FALSE, TRUE}, {TRUE, FALSE}, {FALSE, FALSE}, {TRUE, TRUE}};
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        std::atomic<int> ready{0};
        auto request = [&](BOOL persist) {
            ++ready;
            // Holds both threads until the second has arrived, so that the two StartLock calls
            // fall as close together as possible.
            while (ready < 2) {
            }
            lock().StartLock(persist);
        };
        std::thread a(request, c.first), b(request, c.second);
        a.join();
        b.join();
        ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
        // The expected count grows by one for each case although two requests were made: the
        // second must join the first one's lock.
        EXPECT_EQ(screen.runs, ++runs) << "one lock thread";
        EXPECT_EQ(Persisted(), c.first || c.second);
        Open();
        // Checked again after the lock has ended, in case the second request was held back and
        // started a lock of its own. The cleared bit also gives the next case a clean start.
        EXPECT_EQ(screen.runs, runs);
        EXPECT_FALSE(Persisted());
    }
    EXPECT_EQ(Records(QR_EV_DEVICE_BLOCKED), 4u);
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 4u);
}

TEST_F(DeviceLock, ARequestToPersistJoiningAShownLockSetsTheBitUntilTheCode) {
    lock().StartLock(FALSE);
    ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
    EXPECT_FALSE(Persisted());
    // The lock is already shown, so this request starts no second screen, as the run count
    // confirms at the end; it just adds persistence to the lock in force.
    lock().StartLock(TRUE);
    EXPECT_TRUE(Persisted());
    EXPECT_TRUE(Saved().features & ANTITHEFT_DEVICE_LOCKED);
    lock().StartLock(FALSE);
    EXPECT_TRUE(Persisted()) << "a later request without persisting does not take it back";
    Open();
    EXPECT_EQ(screen.runs, 1);
    EXPECT_FALSE(Persisted());
}

// Opens with the code, then, before its window has gone, a "BLOCK:" with the right code comes in
// once block-all is off again: that command must lock the device once more.
class CBlockedAgainScreen final : public ILockScreen {
public:
    std::atomic<int> runs{0};
    std::atomic<bool> open{false};
    DWORD answer = 0;

    // The first run opens at once and sends the command from inside Run, while the lock's thread
    // is still busy with it; later runs behave like CTestScreen and wait for the test.
    bool Run(CDeviceLock& lock) override {
        lock.Shown(nullptr);
        if (++runs > 1) {
            while (!open.exchange(false)) {
                if (lock.ServiceEnds()) return false;
                Sleep(5);
            }
            lock.Unlocked();
            return true;
        }
        // Waits until the lock no longer counts as locked before sending the command. Sent
        // earlier, it would meet a lock still in force and simply be taken, and the gap under test
        // would not be reached.
        lock.Unlocked();
        while (lock.IsLocked()) Sleep(5);
        std::u16string text = u"BLOCK:1234";
        SmsInfo sms{3, u"+10", static_cast<DWORD>(text.size()), text.c_str()};
        answer = lock.OnSms(&sms, 0);
        return true;
    }
};

TEST_F(DeviceLock, ABlockCommandAfterTheCodeButBeforeTheLockEndedLocksAgain) {
    CBlockedAgainScreen again;
    lock().SetScreen(&again);
    lock().StartLock(FALSE);
    // Both conditions are needed: the first run also passes through a locked state, and the second
    // run alone does not say that its screen is shown yet.
    ASSERT_TRUE(Eventually([&] { return again.runs == 2 && lock().IsLocked(); })) << "the command's lock is lost";
    EXPECT_EQ(again.answer, SMS_TAKE);
    EXPECT_TRUE(Persisted()) << "the command's lock persists";
    again.open = true;
    ASSERT_TRUE(lock().WaitUntilEnded(10000));
    EXPECT_FALSE(Persisted());
    // One record for the code that opened the first lock and one for the command's lock.
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 2u);
    // The local screen is about to go, so the service's lock gets the fixture's screen back, after
    // the wait above has made sure that no run still uses the local one.
    lock().SetScreen(&screen);
}

TEST_F(DeviceLock, AScreenThatCannotBeShownLogsNothingAndKeepsAPersistedLock) {
    screen.fail = true;
    // A persisted lock whose screen fails is not opened: the thread ends, block-all stays off and
    // neither record is written, but the feature bit remains for the next start.
    lock().StartLock(TRUE);
    ASSERT_TRUE(lock().WaitUntilEnded(10000));
    EXPECT_FALSE(lock().IsLocked());
    EXPECT_EQ(Records(QR_EV_DEVICE_BLOCKED), 0u);
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 0u);
    EXPECT_TRUE(Persisted()) << "the next start shows the lock again";
    EXPECT_EQ(PingVerdict(), 0u);
}

TEST_F(DeviceLock, TheServiceEndingWhileALockIsShownLeavesItPersistedWithoutARecord) {
    // Declared outside the block so that it outlives the lock whose thread runs it.
    CTestScreen own;
    {
        // A second lock over the same service. Leaving the block destroys it while its screen is
        // shown, which stands for the service ending: the screen sees ServiceEnds and returns
        // false without calling Unlocked.
        CDeviceLock ending(service);
        ending.SetContext({7, &service->EventLog()});
        ending.SetScreen(&own);
        ending.StartLock(TRUE);
        ASSERT_TRUE(Eventually([&] { return ending.IsLocked(); }));
        ASSERT_EQ(Records(QR_EV_DEVICE_BLOCKED), 1u);
        EXPECT_EQ(LoggedOfType(QR_EV_DEVICE_BLOCKED)[0].tag, 7) << "the lock's task tag";
    }
    EXPECT_EQ(own.runs, 1);
    // This is the service's own lock, which took no part; the bit checked below lives in the
    // shared settings, which is why it outlasts the lock that set it.
    EXPECT_FALSE(lock().IsLocked());
    EXPECT_EQ(Records(QR_EV_DEVICE_UNBLOCKED), 0u);
    EXPECT_TRUE(Persisted()) << "the next start shows the lock again";
}

TEST_F(DeviceLock, TheBlockCommandLocksOnlyWithTheRightCodeAndWhenSwitchedOn) {
    struct Case {
        const char16_t* text;
        WORD features;
        DWORD answer;
        // The prefix must start the text but may be in either case: " BLOCK:" is left to other
        // handlers, while "block:" is this command. Once the prefix matches, a wrong, missing or
        // switched-off code still takes the message.
        bool locks;
    } cases[] = {
        {u"BLOCK:1234", ANTITHEFT_SMS_BLOCK, SMS_TAKE, true},
        {u"block:1234", ANTITHEFT_SMS_BLOCK, SMS_TAKE, true},
        {u"Block:1234", ANTITHEFT_SMS_BLOCK | ANTITHEFT_SMS_CLEAN, SMS_TAKE, true},
        {u" BLOCK:1234", ANTITHEFT_SMS_BLOCK, SMS_NOT_MINE, false},
        {u"BLOCK:12345", ANTITHEFT_SMS_BLOCK, SMS_TAKE, false},
        {u"BLOCK:", ANTITHEFT_SMS_BLOCK, SMS_TAKE, false},
        {u"BLOCK:1234", ANTITHEFT_SMS_CLEAN, SMS_TAKE, false},  // SMS-Block off
        {u"CLEAN:1234", ANTITHEFT_SMS_BLOCK, SMS_NOT_MINE, false},
        {u"BLOC", ANTITHEFT_SMS_BLOCK, SMS_NOT_MINE, false},
        {u"hello", ANTITHEFT_SMS_BLOCK, SMS_NOT_MINE, false},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.text));
        SetAntiTheft(c.features, kOwnerCode);
        std::u16string text = c.text;
        SmsInfo sms{3, u"+10", static_cast<DWORD>(text.size()), text.c_str()};
        EXPECT_EQ(lock().OnSms(&sms, 0), c.answer);
        if (c.locks) {
            ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
            EXPECT_TRUE(Persisted()) << "the command's lock survives a restart";
            // Locked already: taken, nothing more.
            EXPECT_EQ(lock().OnSms(&sms, 0), SMS_TAKE);
            ++runs;
            Open();
        } else {
            EXPECT_FALSE(lock().InForce());
        }
        // Also covers the repeated command: had it started a second lock, the count would be one
        // too high here.
        EXPECT_EQ(screen.runs, runs);
    }
    EXPECT_EQ(lock().OnSms(nullptr, 0), SMS_NOT_MINE);
}

// The main window with the stand-in GUI library while a lock is in force.
class LockedMainWindow : public DeviceLock {
protected:
    CStandInMainWindow gui;
    std::unique_ptr<CMainSystemWnd>& main = gui.main;

    void SetUp() override {
        DeviceLock::SetUp();
        gui.Make(device, service);
        // Gives the test screen a real window, so that raises can be counted on it and its handle
        // recognised in the dialog slot.
        screen.window = window.Handle();
    }
    void TearDown() override {
        DeviceLock::TearDown();
        gui.Release();
    }
    // Raises reach the test's window as messages of this thread, so they are counted only when the
    // queue is pumped; the waits below therefore pump within their conditions.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    LRESULT AskVirusQuestion() {
        return main->SendMessage(Messages().guiRiseDid, reinterpret_cast<WPARAM>(u"\\x.exe"),
                                 reinterpret_cast<LPARAM>(u"V"));
    }
};

TEST_F(LockedMainWindow, ARaiseFrontsTheLockAndAQuestionGivesTheSlotBackToIt) {
    lock().StartLock(FALSE);
    ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
    EXPECT_EQ(lock().Window(), window.Handle());

    // Raises (the launcher's and a tray tap) front the lock and never open the GUI, also when
    // the slot is empty.
    std::atomic_ref<HWND>(DialogSlot()).store(nullptr);
    EXPECT_EQ(main->RaiseGui(), 0);
    EXPECT_EQ(main->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN), 0);
    EXPECT_TRUE(Eventually([&] {
        Pump();
        // One raise from RaiseGui and one from the tray tap, although the slot was emptied just
        // before: the main window finds the lock without it.
        return window.raises == 2;
    }));
    EXPECT_EQ(FindWindowW(nullptr, u"stand-in GUI"), nullptr) << "no GUI over the lock";

    // A question over the lock: its dialog had the slot, the lock has it again afterwards.
    gui.Configure(0, SCAN_ACTION_DELETE);
    EXPECT_EQ(AskVirusQuestion(), SCAN_ACTION_DELETE);
    // While the question was shown, the slot held something other than the lock's window, so the
    // equality that follows shows a hand-back and not a slot left untouched.
    EXPECT_NE(gui.StandIn<HWND (*)()>(u"StandInSlotWhileShown")(), window.Handle());
    EXPECT_EQ(std::atomic_ref<HWND>(DialogSlot()).load(), window.Handle());
    EXPECT_EQ(main->SendMessage(Messages().guiSmsDlg, reinterpret_cast<WPARAM>(u"+1"), reinterpret_cast<LPARAM>(u"hi")),
              7);
    EXPECT_EQ(std::atomic_ref<HWND>(DialogSlot()).load(), window.Handle());
    EXPECT_EQ(main->RaiseGui(), 0);
    EXPECT_TRUE(Eventually([&] {
        Pump();
        return window.raises == 3;
    }));

    Open();
    EXPECT_EQ(std::atomic_ref<HWND>(DialogSlot()).load(), nullptr);
    EXPECT_EQ(AskVirusQuestion(), SCAN_ACTION_DELETE);
    EXPECT_EQ(std::atomic_ref<HWND>(DialogSlot()).load(), nullptr) << "no lock: the slot is empty after a question";
    EXPECT_EQ(main->RaiseGui(), 0);
    Pump();
    // Still the three raises from before the code, so the last RaiseGui did not go to the former
    // lock's window.
    EXPECT_EQ(window.raises, 3) << "unlocked, a raise is the GUI's again";
}

TEST_F(LockedMainWindow, ASlotLeftWithTheWindowOfAnEndedLockDoesNotKeepTheGuiShut) {
    // A question that returns just as the lock ends may hand the slot back to the lock's window
    // after that window has gone; the next raise must open the GUI all the same.
    lock().StartLock(FALSE);
    ASSERT_TRUE(Eventually([&] { return lock().IsLocked(); }));
    Open();
    CRaisedWindow gone;
    // Makes a handle that was a real window and is one no longer, as a slot filled too late would
    // hold; the assertion after DestroyWindow makes sure that it is stale.
    ASSERT_NE(gone.Create(u"LockHostTest", nullptr, nullptr, u"ended lock", 0), nullptr);
    const HWND stale = gone.Handle();
    DestroyWindow(stale);
    ASSERT_FALSE(IsWindow(stale));
    std::atomic_ref<HWND>(DialogSlot()).store(stale);
    gui.Configure(0, 0);
    EXPECT_EQ(main->RaiseGui(), 0);
    EXPECT_NE(FindWindowW(nullptr, u"stand-in GUI"), nullptr) << "the raise went to a window that is gone";
    std::atomic_ref<HWND>(DialogSlot()).store(nullptr);
}

TEST(LockLayout, TheKeypadFollowsTheScreen) {
    struct Case {
        int width, height, button;
    } cases[] = {{320, 320, 23}, {240, 240, 23}, {480, 480, 23}, {240, 320, 30}, {480, 640, 30}, {400, 400, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The last three arguments come back as the heights of the label (44 to 57), the edit
        // field (58 to 78) and the message line (83 to 96).
        const LockLayout l = ComputeLockLayout(c.width, c.height, 13, 20, 13);
        const int s = c.button;
        EXPECT_EQ(l.buttonSize, s);
        EXPECT_EQ(l.label.left, 4);
        EXPECT_EQ(l.label.right, c.width - 4);
        EXPECT_EQ(l.label.top, 44);
        EXPECT_EQ(l.label.bottom, 57);
        EXPECT_EQ(l.edit.left, 12);
        EXPECT_EQ(l.edit.right, c.width - 48);
        EXPECT_EQ(l.edit.top, 58);
        EXPECT_EQ(l.edit.bottom, 78);
        EXPECT_EQ(l.ok.left, c.width - 46);
        EXPECT_EQ(l.ok.right, c.width - 4);
        EXPECT_EQ(l.ok.top, l.edit.top);
        EXPECT_EQ(l.ok.bottom, l.edit.bottom);
        EXPECT_EQ(l.message.top, 83);
        EXPECT_EQ(l.message.bottom, 96);
        // The middle column is centred and its neighbours lie one button and a 2-pixel gap away.
        // At 240 wide with 30-pixel buttons the centre is 120 - 15 = 105, and the columns start at
        // 73, 105 and 137.
        const int centre = c.width / 2 - s / 2;
        const int columns[3] = {centre - s - 2, centre, centre + s + 2};
        for (int i = 0; i < 9; ++i) {
            const RECT& d = l.digits[static_cast<size_t>(i)];
            EXPECT_EQ(d.left, columns[i % 3]) << i + 1;
            EXPECT_EQ(d.top, 98 + (i / 3) * (s + 2)) << i + 1;
            EXPECT_EQ(d.right - d.left, s);
            EXPECT_EQ(d.bottom - d.top, s);
        }
        // The fourth row, below three rows of button plus gap: 98 + 3 * 25 = 173 for the small
        // buttons and 98 + 3 * 32 = 194 for the large ones.
        const int lastRow = 98 + 3 * (s + 2);
        EXPECT_EQ(l.digits[9].left, columns[0]);
        EXPECT_EQ(l.digits[9].top, lastRow);
        EXPECT_EQ(l.clear.left, centre);
        // The clear key covers the middle and right columns with the gap between them: 48 pixels
        // for small buttons, 62 for large ones.
        EXPECT_EQ(l.clear.right - l.clear.left, 2 * s + 2);
        EXPECT_EQ(l.clear.top, lastRow);
        EXPECT_EQ(l.clear.bottom, lastRow + s);
    }
}

}  // namespace
}  // namespace zep::service::testing
