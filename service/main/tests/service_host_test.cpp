// The service object inside the test process, over a booted device with the suite installed:
// the firewall levels through the packet filter, a start without bases, the event routing and
// the host interface's operations.
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "main_window.h"
#include "main_window_fixture.h"
#include "protection_service.h"
#include "scan_event_target.h"
#include "sdk_events.h"
#include "sdk_proxy.h"
#include "service_fixture.h"
#include "single_instance.h"
#include "window_messages.h"
#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/service/gost_hash.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/protection_state.h"
#include "zep/store/path_settings.h"
#include "zep/text.h"
#include "zep/window.h"

namespace zep::service::testing {
namespace {

// Each test gets its own service, running inside the test process on a device that has the suite
// but no bases. The window stands in for the main window and answers the service's questions.
class ServiceHost : public BootedDevice {
protected:
    CProtectionService* service = nullptr;
    // The message number is looked up while the fixture is constructed, so before SetUp boots the
    // device.
    CQuestionWindow window{Messages().guiRiseDid};

    void SetUp() override {
        BootedDevice::SetUp();
        service = StartInProcess(window);
    }

    // Goes through the service, so the level is applied as well as stored. The call answers 0 even
    // for a level that is then not applied, such as 5; tests must look at the log or FirewallLevel
    // to tell.
    void SetFirewall(WORD level) {
        FirewallSettings firewall{0, level};
        EXPECT_EQ(service->SetSetting(SECTION_FIREWALL, &firewall), 0);
    }
    // Reads the whole section first so that only the action changes, then writes straight to the
    // store, bypassing the service's SetSetting.
    void SetRealTimeAction(DWORD action) {
        ProtectionState state{};
        service->GetSetting(SECTION_PROTECTION, &state, nullptr);
        state.realTimeAction = action;
        EXPECT_EQ(GetSettingsStore()->SetRaw(SECTION_PROTECTION, &state), 0);
    }
    // Levels come back in log order, which the tests compare. A record without a number makes
    // at(0) throw and fails the test.
    std::vector<DWORD> FirewallRecords() {
        std::vector<DWORD> levels;
        for (auto& e : LoggedOfType(QR_EV_FIREWALL_LEVEL)) levels.push_back(e.numbers.at(0));
        return levels;
    }
};

TEST_F(ServiceHost, FirewallLevelsGoThroughThePacketFilter) {
    for (WORD level : {2, 3, 0}) SetFirewall(level);
    EXPECT_EQ(FirewallRecords(), (std::vector<DWORD>{2, 3, 0}));
    EXPECT_EQ(service->FirewallLevel(), 0u);
    SetFirewall(5);  // above 3: nothing applied, nothing logged
    SetFirewall(0);  // none in force: nothing
    // Still the three records of 2, 3 and 0: a level is logged when it changes what is in force,
    // not each time it is set.
    EXPECT_EQ(FirewallRecords().size(), 3u);
    SetFirewall(3);
    EXPECT_TRUE(service->IsNetworkBlocked());
    // Level 3 blocks the network, so an update is refused at once instead of being started and
    // failing later.
    EXPECT_EQ(service->StartUpdate(nullptr), E_FAIL);
    ProductStatus status{};
    ASSERT_EQ(service->GetSetting(SECTION_STATUS, &status, nullptr), 0);
    EXPECT_EQ(status.firewallLevel, 3u);
}

TEST_F(ServiceHost, AStartWithoutBasesRunsWithoutScannerAndStartsWholeAgainAfterAnUpdate) {
    // zepe is there and bound, but finds no bases: no monitor, no anti-spam, the error kept.
    EXPECT_GT(ZepeLibrary().Count(), 0u);
    // Bound and initialised are separate states: the library can be loaded with its exports in
    // place while its engine has not started.
    EXPECT_FALSE(Zepe().initialised);
    EXPECT_EQ(service->MonitorRunning(), 0u);
    EXPECT_EQ(service->AntispamRunning(), 0u);
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
    HRESULT loadResult = service->ScannerLoadResult();
    EXPECT_LT(loadResult, 0);
    ProductStatus status{};
    ASSERT_EQ(service->GetSetting(SECTION_STATUS, &status, nullptr), 0);
    EXPECT_EQ(status.protectionRunning, 0u);
    // The status field is unsigned, so the negative result is compared by its bit pattern.
    EXPECT_EQ(status.scannerLoadResult, static_cast<DWORD>(loadResult));
    EXPECT_EQ(status.bases.records, 0);

    // Monitor off: the load result is 0, yet zepe never initialised, so a reload of its bases
    // would do nothing; the whole start runs again.
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    state.realTimeOn = 0;
    ASSERT_EQ(service->SetSettingInternal(SECTION_PROTECTION, &state), 0);
    service->SetScannerLoadResult(S_OK);
    // The service already holds references of its own, so the check below is for one more than
    // this count, not for a fixed number.
    DWORD quarantineUses = CZEPSdkProxy::QuarantineUses();
    // The exact result of the new start is left open here; the extra quarantine reference is what
    // shows that the whole start ran.
    EXPECT_NE(service->ReloadAfterUpdate(), E_NOTIMPL);
    EXPECT_EQ(CZEPSdkProxy::QuarantineUses(), quarantineUses + 1) << "the start took its quarantine again";
}

// Copies the texts during the call, with a null pointer kept as an empty string. It answers 7,
// which differs from the 0 and 2 given without a task, so a 7 proves that the task's own answer
// came back.
struct TaskStandIn : CScanEventTarget {
    int calls = 0, lastCode = 0;
    std::u16string lastName, lastDetection;
    int OnEvent(int source, int code, WPARAM param, LPARAM value) override {
        EXPECT_EQ(source, -1);
        ++calls;
        lastCode = code;
        lastName = param ? reinterpret_cast<const WCHAR*>(param) : u"";
        lastDetection = value ? reinterpret_cast<const WCHAR*>(value) : u"";
        return 7;
    }
};

TEST_F(ServiceHost, OnDemandEventsReachTheTaskByItsToken) {
    TaskStandIn task;
    // The cast registers the address of the base part, the type through which events call the
    // task.
    DWORD token = RegisterObjectToken(TokenKind::ScanTask, static_cast<CScanEventTarget*>(&task));
    int id = static_cast<int>(token);
    const char16_t detection[] = u"AVTST-Test-File-With-A-Long-Name";
    // The number 5 is the length of the detection name: of "AVTST-Test-File-With-A-Long-Name" the
    // task must see just "AVTST".
    EXPECT_EQ(OnSdkEvent(EVENT_DETECT, 5, u"\\a.com", detection, id, 0, kServiceContext), 7);
    EXPECT_EQ(task.lastName, u"\\a.com");
    EXPECT_EQ(task.lastDetection, u"AVTST") << "parameter characters of the detection name";
    EXPECT_EQ(OnSdkEvent(EVENT_SCAN_FINISHED, 0, nullptr, nullptr, id, 0, kServiceContext), 7);
    EXPECT_EQ(task.lastCode, EVENT_SCAN_FINISHED);
    // Requests and SMS checks are answered 2 and 0 without going to the task, even with a valid
    // token, so the call count stays at 2.
    EXPECT_EQ(OnSdkEvent(EVENT_REQUEST, 0, nullptr, nullptr, id, 0, kServiceContext), 2);
    EXPECT_EQ(OnSdkEvent(EVENT_SMS_CHECK, 0, u"text", u"+1", id, 0, kServiceContext), 0);
    EXPECT_EQ(task.calls, 2);
    // No task, a task gone, a token never given: answered 0 without a call.
    EXPECT_EQ(OnSdkEvent(EVENT_OBJECT_START, 0, u"\\b", nullptr, 0, 0, kServiceContext), 0);
    // The task object is still alive here; it is the unregistered token alone that stops the
    // events.
    ASSERT_TRUE(UnregisterObjectToken(TokenKind::ScanTask, token));
    EXPECT_EQ(OnSdkEvent(EVENT_OBJECT_START, 0, u"\\b", nullptr, id, 0, kServiceContext), 0);
    EXPECT_EQ(OnSdkEvent(EVENT_OBJECT_START, 0, u"\\b", nullptr, 0x7777, 0, kServiceContext), 0);
    EXPECT_EQ(task.calls, 2);
}

TEST_F(ServiceHost, RealTimeEventsAreAnsweredByTheConfiguredAction) {
    const char16_t detection[] = u"Virus.X";
    struct Case {
        DWORD action;
        int event;
        LRESULT userChoice;
        int answer;
        int asked;
    } cases[] = {
        {0x104, EVENT_DETECT, 3, 4, 0},      // a detection never asks
        {0x104, EVENT_ASK_ACTION, 3, 3, 1},  // the user's choice
        {0x104, EVENT_ASK_ACTION, 4, 4, 1},
        {0x104, EVENT_ASK_ACTION, 0, 1, 1},  // "skip" leaves the file alone
        {0x104, EVENT_ASK_ACTION, -1, -1, 1},
        {3, EVENT_DETECT, 4, 3, 0},
        {3, EVENT_ASK_ACTION, 4, 3, 0},
        {0x104, EVENT_OBJECT_START, 4, 0, 0},
    };
    for (const Case& c : cases) {
        // The action is stored before the event because it is looked up when the event is
        // answered.
        SetRealTimeAction(c.action);
        window.answer = c.userChoice;
        // Cleared for each case, so that the number of questions belongs to this case alone.
        window.askedFor.clear();
        // Token 0 with a last number of 1 makes this a real-time event; with 0 in both places it
        // would be answered 0 for lack of a task. The 7 is the length of "Virus.X".
        EXPECT_EQ(OnSdkEvent(c.event, 7, u"\\My Documents\\x.exe", detection, 0, 1, kServiceContext), c.answer)
            << c.action << " " << c.event << " " << c.userChoice;
        EXPECT_EQ(window.asked(), c.asked);
    }
    size_t found = LoggedOfType(GNRL_EV_VIRUS_FOUND).size(), notCured = LoggedOfType(GNRL_EV_OBJECT_NOTCURED).size();
    // Of the eight cases, the two detections log a virus found and the five action requests log an
    // object not cured. The object start logs neither.
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(notCured, 5u);
    EXPECT_EQ(LoggedOfType(GNRL_EV_VIRUS_FOUND)[0].numbers, std::vector<DWORD>{60});
    // The first pair is spelled out because its type fixes the element type of the list; the bare
    // braces after it could not be deduced.
    for (auto [event, type] : {std::pair{EVENT_OBJECT_DELETED, GNRL_EV_OBJECT_DELETED},
                               {EVENT_OBJECT_QUARANTINED, GNRL_EV_OBJECT_QUARANTINED},
                               {EVENT_OBJECT_CURED, GNRL_EV_OBJECT_CURED}}) {
        EXPECT_EQ(OnSdkEvent(event, 0, u"\\f", nullptr, 0, 1, kServiceContext), 0);
        EXPECT_EQ(LoggedOfType(type).size(), 1u) << event;
    }
}

TEST_F(ServiceHost, HostOperations) {
    // Sections the host refuses to write.
    ScheduleSettings schedule;
    EXPECT_EQ(service->SetSetting(SECTION_SCHEDULE, &schedule), -1);
    ProductStatus status{};
    EXPECT_EQ(service->SetSetting(SECTION_STATUS, &status), -1);
    // An id that is no usable section is refused for writing and for reading alike.
    EXPECT_EQ(service->SetSetting(static_cast<SettingsSectionId>(2), &status), -1);
    EXPECT_EQ(service->GetSetting(static_cast<SettingsSectionId>(2), &status, nullptr), -1);

    // Anti-theft switches: one record per feature that changes, in order.
    AntiTheftSettings antiTheft{};
    service->GetSetting(SECTION_ANTITHEFT, &antiTheft, nullptr);
    // Starts from the opposite of what is set below, SIM watch on and SMS clean off, so that both
    // switches really change whatever the defaults are. Writing to the store directly logs no
    // switch.
    antiTheft.features = static_cast<WORD>((antiTheft.features | ANTITHEFT_SIM_WATCH) & ~ANTITHEFT_SMS_CLEAN);
    ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_ANTITHEFT, &antiTheft), 0);
    antiTheft.features = static_cast<WORD>((antiTheft.features & ~ANTITHEFT_SIM_WATCH) | ANTITHEFT_SMS_CLEAN);
    EXPECT_EQ(service->SetSetting(SECTION_ANTITHEFT, &antiTheft), 0);
    // Takes the SIM watch type and every higher one, so a further record with a higher type would
    // also fail the comparison.
    std::vector<std::pair<BYTE, DWORD>> switched;
    for (auto& e : Logged())
        if (e.type >= QR_EV_SIM_WATCH_SWITCHED) switched.push_back({e.type, e.numbers.at(0)});
    EXPECT_EQ(switched, (std::vector<std::pair<BYTE, DWORD>>{{QR_EV_SIM_WATCH_SWITCHED, 0}, {QR_EV_SMS_CLEAN_SWITCHED, 1}}));

    // Anti-spam not loaded: every list operation is unexpected; the reserved slot likewise.
    EXPECT_EQ(service->AddSpamListEntry(0, u"+1", u"x"), E_UNEXPECTED);
    // The answer is the same for list numbers 0, 1 and 2 and for null output pointers, as the
    // missing anti-spam decides first.
    EXPECT_EQ(service->AddSpamListEntry(2, u"+1", u"x"), E_UNEXPECTED);
    EXPECT_EQ(service->RemoveSpamListEntry(1, u"+1", u"x"), E_UNEXPECTED);
    EXPECT_EQ(service->ReplaceSpamListEntry(0, u"+1", u"+2", u"", u""), E_UNEXPECTED);
    EXPECT_EQ(service->GetFirstSpamListEntry(0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(service->GetNextSpamListEntry(1, nullptr), E_UNEXPECTED);
    EXPECT_EQ(service->Reserved(), E_UNEXPECTED);

    // Filled with non-zero values so that even a cleared buffer would show as a change.
    DWORD entry[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(service->GetScheduleEntry(0x99, entry), -1);
    EXPECT_EQ(entry[0], 1u) << "left unchanged";

    // The digest: the first out-length bytes, the rest of the caller's buffer untouched.
    const char16_t code[] = u"1234";
    BYTE expected[32];
    // The length is in bytes: four characters of two bytes each make 8, without the terminating
    // zero.
    ASSERT_TRUE(GostDigest(code, 8, expected, 32));
    BYTE out[40];
    // The fill value makes a write past the requested length visible.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(service->ComputeDigest(code, 8, out, 16), S_OK);
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    // Bytes 16 to 31 would hold the rest of the 32-byte digest if the length were ignored, and 32
    // to 39 would show a write past the digest.
    for (int i = 16; i < 40; ++i) EXPECT_EQ(out[i], 0xAB);
}

// Needs no device or service, as both functions work on their arguments alone.
TEST(ServiceWords, CommandWordsAndTheGuiLibraryFolder) {
    EXPECT_EQ(MessageOfCommandWord(u"gui"), Messages().riseGui);
    EXPECT_EQ(MessageOfCommandWord(u"AppRunAtTime"), Messages().scheduler);
    // Words match exactly: a different case or a trailing space gives 0, which means no message.
    for (const char16_t* other : {u"", u"GUI", u"gui ", u"apprunattime", u"x"})
        EXPECT_EQ(MessageOfCommandWord(other), 0u);
    EXPECT_EQ(MessageOfCommandWord(nullptr), 0u);

    // The closing backslash matters: it keeps "ZEPX" from passing as a folder that begins with
    // "ZEP".
    const std::u16string folder = u"\\Program Files\\ZEP\\";
    struct {
        const char16_t* path;
        bool taken;
    } cases[] = {
        {u"\\Program Files\\ZEP\\Daskel.dll", true},
        {u"\\program files\\zep\\daskel.dll", true},
        {u"/Program Files/ZEP/Daskel.dll", true},
        {u"\\Program Files\\ZEP\\sub\\Daskel.dll", false},
        {u"\\Program Files\\ZEP\\..\\evil.dll", false},
        {u"\\Temp\\Daskel.dll", false},
        {u"Daskel.dll", false},
        {u"\\Program Files\\ZEP\\", false},
        {u"\\Program Files\\ZEPX\\Daskel.dll", false},
    };
    // Case and the direction of slashes do not count, but after the folder there must be a plain
    // file name: not empty, and with no further separator, which rules out both "sub" and "..".
    for (auto& c : cases) EXPECT_EQ(IsFileInFolder(c.path, folder), c.taken) << zep::WideToUtf8(c.path);
    EXPECT_FALSE(IsFileInFolder(nullptr, folder));
}

}  // namespace
}  // namespace zep::service::testing

namespace zep::service::testing {
namespace {

// Gives these tests a suite name of their own over the shared fixture.
class MainWindow : public MainWindowDevice {};

// What closing gives back must follow what the raise took, not the load result at closing time.
// Otherwise the result set to S_OK in between would release a reference that belongs to the
// service itself.
TEST_F(MainWindow, ClosingTheGuiGivesBackOnlyWhatItsRaiseTook) {
    Configure(-1, 0);
    DWORD quarantineUses = CZEPSdkProxy::QuarantineUses();
    EXPECT_GT(quarantineUses, 0u) << "the service's own quarantine reference";
    EXPECT_EQ(main->RaiseGui(), 0);
    HWND gui = FindWindowW(nullptr, u"stand-in GUI");
    ASSERT_NE(gui, nullptr);
    // The scanner did not load for the GUI (no bases); another load then reports success.
    GetService()->SetScannerLoadResult(S_OK);
    main->CloseGui();  // refused: everything stays
    EXPECT_EQ(CZEPSdkProxy::QuarantineUses(), quarantineUses);
    Configure(0, 0);
    main->CloseGui();
    EXPECT_EQ(CZEPSdkProxy::QuarantineUses(), quarantineUses) << "no scanner reference was taken, none released";
    EXPECT_EQ(CZEPSdkProxy::AntispamUses(), 0u);
    EXPECT_EQ(main->RaiseGui(), 0) << "a new raise loads the library again";
}

TEST_F(MainWindow, QuestionsAnswerTheDialogsChoiceAndARaiseFrontsAnOpenDialog) {
    Configure(0, SCAN_ACTION_QUARANTINE);
    const RegisteredMessages& m = Messages();
    EXPECT_EQ(main->SendMessage(m.guiRiseDid, reinterpret_cast<WPARAM>(u"\\x.exe"), reinterpret_cast<LPARAM>(u"V")),
              4);
    EXPECT_NE(StandIn<HWND (*)()>(u"StandInSlotWhileShown")(), nullptr) << "the dialog had the slot";
    EXPECT_EQ(DialogSlot(), nullptr) << "cleared after the dialog";
    Configure(0, 0);
    EXPECT_EQ(main->SendMessage(m.guiSmsDlg, reinterpret_cast<WPARAM>(u"+1"), reinterpret_cast<LPARAM>(u"hi")), 6);

    // While a question is on screen a raise (also a tray tap) fronts it and opens no GUI.
    HWND dialog = StandIn<HWND (*)(void*, HWND)>(u"GetPlugin")(nullptr, nullptr);
    // The dialog was made by the test and not by a question, so the test has to fill the slot
    // itself.
    DialogSlot() = dialog;
    EXPECT_EQ(main->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(main->SendMessage(m.riseGui), 0);
    auto posts = StandIn<int (*)()>(u"StandInRaiseDialogPosts");
    // Posted messages arrive only when this thread empties its queue, so the wait pumps it on each
    // try. Two posts are expected, one for the tray tap and one for the raise.
    EXPECT_TRUE(zep::testing::Eventually([&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return posts() == 2;
    }));
    // The slot is shared by the whole process; a dialog left in it would catch the raises of later
    // tests.
    DialogSlot() = nullptr;
}

TEST_F(MainWindow, AGuiLibraryOutsideTheProgramFolderIsNotLoaded) {
    SetGuiPath(u"\\Temp\\guistandin.dll");
    EXPECT_EQ(main->RaiseGui(), -1);
    EXPECT_EQ(main->SendMessage(Messages().guiRiseDid, reinterpret_cast<WPARAM>(u"\\x"), reinterpret_cast<LPARAM>(u"V")),
              -1);
    // Here the folder is accepted but the file does not exist, a different failure with the same
    // answer.
    SetGuiPath(u"\\Program Files\\ZEP\\missing.dll");
    EXPECT_EQ(main->RaiseGui(), -1);
}

}  // namespace
}  // namespace zep::service::testing

namespace zep::service::testing {
namespace {

TEST_F(BootedDevice, AZepeLackingAnExportIsFreedAndLeavesTheStubs) {
    std::filesystem::create_directories(device.Host("Temp/partial"));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/zepe_partial.so", device.Host("Temp/partial/zepe.so"));
    // No service is started in this test, so the process takes the service's image path by hand
    // before the library is loaded.
    zep::SetProcessImagePath(kServiceImage);
    EXPECT_FALSE(LoadZepe(u"\\Temp\\partial"));
    EXPECT_EQ(ZepeLibrary().Count(), 0u);
    EXPECT_EQ(CZEPSdkProxy::LoadScanner(u"\\Temp\\partial", &OnSdkEvent, kServiceContext), E_FAIL);
    // The exports are stubs, the service's own component functions stay in place.
    EXPECT_EQ(StartComponent(COMPONENT_MONITOR, u"", 0, 0, 0), E_NOTIMPL);
    EXPECT_EQ(StopComponent(COMPONENT_MONITOR), E_NOTIMPL);
    // Component numbers 2 and 3 fail with E_FAIL before any export is reached, whereas the monitor
    // gets as far as the stub and its E_NOTIMPL.
    EXPECT_EQ(StartComponent(2, nullptr, 0, 0, 0), E_FAIL);
    EXPECT_EQ(StopComponent(3), E_FAIL);
    BasesInfo bases{};
    // After a failed load the pointer leads to a stub and is not null, so callers can call it
    // without a check.
    EXPECT_EQ(Zepe().getBasesInfo.load()(&bases), E_NOTIMPL);
}

TEST_F(BootedDevice, CountedLoadsFromSeveralThreadsKeepTheLibraryWhileAnyHoldsIt) {
    zep::SetProcessImagePath(kServiceImage);
    // This first reference is held throughout, so the count never drops to 0 while the threads run
    // and the library stays loaded.
    ASSERT_EQ(CZEPSdkProxy::LoadQuarantine(nullptr, u"\\Program Files\\ZEP\\Backup"), S_OK);
    std::vector<std::thread> threads;
    std::atomic<int> lost{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Failures are counted in an atomic and checked once after the threads have ended.
                if (CZEPSdkProxy::LoadQuarantine(nullptr, u"\\Program Files\\ZEP\\Backup") != S_OK) ++lost;
                // Checked between the thread's own load and release, when the object must exist
                // whatever the other threads do.
                if (!QuarantineObject()) ++lost;
                CZEPSdkProxy::ReleaseQuarantine();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lost, 0);
    // The 800 loads and 800 releases of the four threads cancel out, which leaves the first
    // reference.
    EXPECT_EQ(CZEPSdkProxy::QuarantineUses(), 1u);
    EXPECT_EQ(QuarantineLibrary().Count(), 1u);
    EXPECT_NE(QuarantineObject(), nullptr);
    // The release returns the references left; at 0 the library is freed and the object pointer
    // cleared.
    EXPECT_EQ(CZEPSdkProxy::ReleaseQuarantine(), 0u);
    EXPECT_EQ(QuarantineLibrary().Count(), 0u);
    EXPECT_EQ(QuarantineObject(), nullptr);
}

}  // namespace
}  // namespace zep::service::testing
