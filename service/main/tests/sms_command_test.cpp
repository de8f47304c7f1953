// The anti-theft SMS commands in the service object of the test process: the chain the start
// builds, and "CLEAN:" through the SMS routing with the right code, a wrong one, other letter
// cases, a leading blank and the command switched off.
#include <filesystem>
#include <fstream>
#include <string>

#include "lock_fixture.h"
#include "sdk_events.h"
#include "window_messages.h"
#include "zep/antispam/antispam.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/protection_state.h"

namespace zep::service::testing {
namespace {

class SmsCommands : public BootedDevice {
protected:
    CProtectionService* service = nullptr;
    CQuestionWindow window{Messages().guiSmsDlg};

    void SetUp() override {
        BootedDevice::SetUp();
        service = StartInProcess(window);
    }
    void SetAntiTheft(WORD features, WORD options) {
        AntiTheftSettings settings{};
        GetSettingsStore()->Get(SECTION_ANTITHEFT, &settings);
        settings.features = features;
        settings.options = options;
        Digest(kOwnerCode, settings.codeDigest);
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_ANTITHEFT, &settings), 0);
    }
    std::string Document() { return device.Host("My Documents/letter.txt"); }
    void PutDocument() { std::ofstream(Document()) << "dear owner"; }
    int Sms(const char16_t* text, DWORD verdict = SENDER_WHITELIST) {
        return OnSdkEvent(EVENT_SMS_CHECK, static_cast<int>(verdict), text, u"+79990000009", 0, kMonitorSms,
                          kServiceContext);
    }
};

TEST_F(SmsCommands, TheStartLinksTheWipeFirstAndTheLockSecondOnceWithTheLogsTaskTag) {
    CWipeCommand& wipe = service->WipeCommand();
    CDeviceLock& lock = service->DeviceLock();
    EXPECT_TRUE(service->CommandChain().Contains(&wipe));
    EXPECT_EQ(wipe.previous, nullptr);
    EXPECT_EQ(wipe.next, &lock);
    EXPECT_EQ(lock.next, nullptr);
    EXPECT_EQ(wipe.mode, SMS_HANDLER_ANSWERS);
    EXPECT_EQ(lock.mode, SMS_HANDLER_ANSWERS);

    // A second start: the log is open and has records now, so the handlers get its next id.
    FirewallSettings firewall{0, 1};
    ASSERT_EQ(service->SetSetting(SECTION_FIREWALL, &firewall), 0);
    ASSERT_FALSE(Logged().empty());
    const DWORD tag = service->AntiTheftTaskTag();
    ASSERT_EQ(service->StartService(window.Handle()), S_OK);
    EXPECT_EQ(wipe.next, &lock);
    EXPECT_EQ(lock.previous, &wipe);
    EXPECT_EQ(lock.next, nullptr);
    EXPECT_EQ(service->CommandChain().Append(SMS_HANDLER_ANSWERS, &wipe), 1u);

    SetAntiTheft(ANTITHEFT_SMS_CLEAN, 0);
    EXPECT_EQ(Sms(u"CLEAN:1234"), 3);
    auto cleaned = LoggedOfType(QR_EV_DEVICE_CLEANED);
    ASSERT_EQ(cleaned.size(), 1u) << "options 0: nothing deleted, but logged as a wipe";
    EXPECT_EQ(cleaned[0].tag, static_cast<BYTE>(tag & 0xFF));
    EXPECT_NE(cleaned[0].tag, EVENT_TASK_NONE);
}

TEST_F(SmsCommands, CleanWipesOnlyWithTheCommandOnAndTheRightCode) {
    struct Case {
        const char16_t* text;
        WORD features;
        int answer;
        bool wiped;
    } cases[] = {
        {u"CLEAN:1234", ANTITHEFT_SMS_CLEAN, 3, true},
        {u"clean:1234", ANTITHEFT_SMS_CLEAN, 3, true},
        {u"Clean:1234", ANTITHEFT_SMS_CLEAN, 3, true},
        {u"CLEAN:9999", ANTITHEFT_SMS_CLEAN, 3, false},
        {u"CLEAN:12345", ANTITHEFT_SMS_CLEAN, 3, false},
        {u"CLEAN:", ANTITHEFT_SMS_CLEAN, 3, false},  // the empty code's digest is not the stored one
        {u"CLEAN:1234", ANTITHEFT_SMS_BLOCK, 3, false},  // switched off: taken all the same
        {u" CLEAN:1234", ANTITHEFT_SMS_CLEAN, 0, false},  // no command: the anti-spam rules keep it
        {u"CLEAN 1234", ANTITHEFT_SMS_CLEAN, 0, false},
        {u"CLEA", ANTITHEFT_SMS_CLEAN, 0, false},
        {u"BLOCK:9999", ANTITHEFT_SMS_BLOCK | ANTITHEFT_SMS_CLEAN, 3, false},  // the lock's, wrong code
    };
    size_t wipes = 0;
    for (const Case& c : cases) {
        SetAntiTheft(c.features, ANTITHEFT_WIPE_DOCUMENTS);
        PutDocument();
        EXPECT_EQ(Sms(c.text), c.answer) << zep::WideToUtf8(c.text);
        EXPECT_EQ(!std::filesystem::exists(Document()), c.wiped) << zep::WideToUtf8(c.text);
        if (c.wiped) ++wipes;
        EXPECT_EQ(LoggedOfType(QR_EV_DEVICE_CLEANED).size(), wipes) << zep::WideToUtf8(c.text);
    }
    EXPECT_FALSE(service->DeviceLock().InForce()) << "a wrong code starts no lock";
    // The prefix alone digests nothing: it matches only the empty code.
    AntiTheftSettings settings{};
    GetSettingsStore()->Get(SECTION_ANTITHEFT, &settings);
    settings.features = ANTITHEFT_SMS_CLEAN;
    Digest(u"", settings.codeDigest);
    ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_ANTITHEFT, &settings), 0);
    PutDocument();
    EXPECT_EQ(Sms(u"CLEAN:"), 3);
    EXPECT_FALSE(std::filesystem::exists(Document()));
    EXPECT_TRUE(std::filesystem::is_directory(device.Host("My Documents"))) << "the folder itself stays";
    EXPECT_EQ(window.asked(), 0);
}

TEST_F(SmsCommands, ACommandIsTakenWithAntispamOffAndOtherTextsReachTheRules) {
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    state.antispamOn = 0;
    ASSERT_EQ(service->SetSetting(SECTION_PROTECTION, &state), 0);
    SetAntiTheft(ANTITHEFT_SMS_CLEAN, 0);
    EXPECT_EQ(Sms(u"CLEAN:1234", SENDER_BLACK_LIST), 3);
    EXPECT_EQ(Sms(u"hello", SENDER_BLACK_LIST), 0) << "anti-spam off keeps it";
    EXPECT_EQ(LoggedOfType(QR_EV_DEVICE_CLEANED).size(), 1u);
    EXPECT_TRUE(LoggedOfType(QR_EV_SMS_MESSAGE_BLOCKED).empty());
}

TEST_F(SmsCommands, AReportAfterTheServiceEndedIsAnsweredWithoutIt) {
    // zepe's callback thread outlives the service object: what it reports then is not the
    // service's to handle any more.
    DestroyService();
    EXPECT_EQ(Sms(u"BLOCK:1234"), 0);
    EXPECT_EQ(Sms(u"hello", SENDER_BLACK_LIST), 0);
    EXPECT_EQ(OnSdkEvent(EVENT_OBJECT_DELETED, 0, u"\\x.exe", nullptr, 0, 1, kServiceContext), 0);
}

}  // namespace
}  // namespace zep::service::testing
