// The service object in the test process over a booted device with bases, so that zepe
// initialises and the anti-spam library is bound: the host's list operations, the switching of
// the anti-spam component and the SMS routing's answers.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "antispam_binding.h"
#include "protection_service.h"
#include "sdk_events.h"
#include "sdk_proxy.h"
#include "service_fixture.h"
#include "window_messages.h"
#include "zep/antispam/antispam.h"
#include "zep/handle.h"
#include "zep/process.h"
#include "zep/store/protection_state.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/window.h"
#include "zep/winreg.h"

namespace zep::service::testing {
namespace {

// Fixture for the anti-spam tests: a booted device with bases and a service started in this
// process, with a window that answers the SMS question as the test tells it. Settings go in
// through the service, SMS events through the SDK callback, and the results are read back from the
// registry, the event log and the number lists.
class AntispamHost : public BootedDevice {
protected:
    CProtectionService* service = nullptr;
    // Listens for the guiSmsDlg message, so a question the routing sends lands here: askedFor
    // collects the senders asked about, and answer is what goes back.
    CQuestionWindow window{Messages().guiSmsDlg};

    void SetUp() override {
        BootedDevice::SetUp();
        // The bases must be in place before the service starts, because that start loads them; the
        // assertion below stops a test whose library could not be bound.
        InstallBases();
        service = StartInProcess(window);
        ASSERT_TRUE(Zepe().initialised) << "the bases did not load";
    }

    // Changes the two anti-spam fields and writes the whole section back. It reads the section
    // first so that the other switches, such as realTimeOn, keep the values a test gave them.
    void SetAntispam(WORD on, DWORD options) {
        ProtectionState state{};
        service->GetSetting(SECTION_PROTECTION, &state, nullptr);
        state.antispamOn = on;
        state.antispamOptions = options;
        ASSERT_EQ(service->SetSetting(SECTION_PROTECTION, &state), 0);
    }

    static bool AliveEventExists() {
        // OpenEventW opens an existing event and does not create one, so a valid handle proves
        // that somebody holds the event at this moment.
        zep::UniqueHandle event(OpenEventW(0, FALSE, ANTISPAM_ALIVE_EVENT));
        return event.valid();
    }
    // The two bracketed texts keep a missing key and a missing value apart from an empty folder,
    // which is itself a valid result: it is what is published while anti-spam is off.
    static std::u16string PublishedFolder() {
        zep::UniqueKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return u"<no key>";
        WCHAR folder[300] = {};
        // The size is in bytes and leaves out the last WCHAR, which stays zero from the
        // initialiser, so the text ends even if the stored value has no terminator.
        DWORD size = sizeof folder - 2;
        if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size) !=
            ERROR_SUCCESS)
            return u"<no value>";
        return folder;
    }
    static DWORD PublishedFlags() {
        zep::UniqueKey key;
        // The marker stays when the key or the value is missing, so a failed read cannot pass for
        // the flags 0 or 1 that the tests expect.
        DWORD flags = 0xDEAD, size = sizeof flags;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()) == ERROR_SUCCESS)
            RegQueryValueExW(key.get(), ANTISPAM_FLAGS_VALUE, nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size);
        return flags;
    }

    // Walks a list with the first and next calls, passing the same entry back in. The loop ends at
    // the first result other than S_OK, so a list that is not open reads as empty here; tests that
    // care about the error call the service directly.
    std::vector<std::u16string> Numbers(int list) {
        std::vector<std::u16string> numbers;
        AntispamEntry entry{};
        for (HRESULT hr = service->GetFirstSpamListEntry(list, &entry); hr == S_OK;
             hr = service->GetNextSpamListEntry(list, &entry))
            numbers.emplace_back(entry.number);
        return numbers;
    }

    // Puts an SMS question to the SDK callback as the SMS monitor would, with the verdict on the
    // sender as the event's number, and returns the routing's answer.
    int Sms(DWORD verdict, const char16_t* text, const char16_t* sender) {
        return OnSdkEvent(EVENT_SMS_CHECK, static_cast<int>(verdict), text, sender, 0, kMonitorSms, kServiceContext);
    }
};

TEST_F(AntispamHost, TheListsAreOpenWhileTheLibraryIsBound) {
    EXPECT_EQ(AntispamLibrary().Count(), 1u);
    EXPECT_EQ(CZEPSdkProxy::AntispamUses(), 1u);
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_WHITE, u"+79161234567", nullptr), S_OK);
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_WHITE, u"+79161234567", nullptr), AS_E_IN_THIS_LIST);
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_BLACK, u"+79161234567", nullptr), AS_E_IN_OTHER_LIST)
        << "the white list was saved, so the black list sees it";
    EXPECT_EQ(service->AddSpamListEntry(2, u"+7", nullptr), E_UNEXPECTED);
    EXPECT_EQ(service->GetFirstSpamListEntry(-1, nullptr), E_UNEXPECTED);

    // The list keeps 63 characters of a number: the 80 digits come back as the first 63, and the
    // removal further down still finds the entry when given all 80.
    const std::u16string longNumber(80, u'5');
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_BLACK, longNumber.c_str(), u"spam"), S_OK);
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_BLACK, u"1234", nullptr), S_OK);
    EXPECT_EQ(Numbers(AS_LIST_BLACK), (std::vector<std::u16string>{longNumber.substr(0, 63), u"1234"}));
    EXPECT_EQ(Numbers(AS_LIST_WHITE), (std::vector<std::u16string>{u"+79161234567"}));

    EXPECT_EQ(service->ReplaceSpamListEntry(AS_LIST_BLACK, u"1234", u"5678", nullptr, nullptr), S_OK);
    // A replacement needs its old number in the list: 0000 is not there, so 9999 must not be
    // added, which the listing after the removals confirms.
    EXPECT_EQ(service->ReplaceSpamListEntry(AS_LIST_BLACK, u"0000", u"9999", nullptr, nullptr), AS_E_NOT_FOUND);
    EXPECT_EQ(service->RemoveSpamListEntry(AS_LIST_BLACK, longNumber.c_str(), u"spam"), S_OK);
    EXPECT_EQ(service->RemoveSpamListEntry(AS_LIST_BLACK, longNumber.c_str(), u"spam"), AS_E_NOT_FOUND);
    EXPECT_EQ(Numbers(AS_LIST_BLACK), (std::vector<std::u16string>{u"5678"}));
    // Every change was saved: the files hold what the handles hold.
    EXPECT_FALSE(zep::testing::ReadHostFile(device.Host("Program Files/ZEP/VUNBL.asl")).empty());
    EXPECT_FALSE(zep::testing::ReadHostFile(device.Host("Program Files/ZEP/VUNWL.asl")).empty());
    EXPECT_EQ(service->RemoveSpamListEntry(AS_LIST_BLACK, u"5678", nullptr), S_OK);
    EXPECT_TRUE(zep::testing::ReadHostFile(device.Host("Program Files/ZEP/VUNBL.asl")).empty()) << "an empty list has no file";

    // The last release unbinds: the handles are gone and the table answers E_NOTIMPL.
    EXPECT_EQ(CZEPSdkProxy::ReleaseAntispam(), 0u);
    // With the count at 0 the list operations fail with E_UNEXPECTED, and the component can be
    // neither started nor stopped.
    EXPECT_EQ(AntispamLibrary().Count(), 0u);
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_WHITE, u"+1", nullptr), E_UNEXPECTED);
    EXPECT_EQ(Antispam().setFlags.load()(1), E_NOTIMPL);
    EXPECT_EQ(StartComponent(COMPONENT_ANTISPAM, u"", 0, 0, 0), E_FAIL);
    EXPECT_EQ(StopComponent(COMPONENT_ANTISPAM), E_FAIL);
}

TEST_F(AntispamHost, SwitchingAntispamPublishesTheFolderOrTheEmptyOneAndLogsEachChange) {
    // The defaults: anti-spam on, contacts pass, unknown senders accepted.
    EXPECT_EQ(service->AntispamRunning(), 1u);
    EXPECT_EQ(PublishedFolder(), u"\\Program Files\\ZEP\\");
    EXPECT_EQ(PublishedFlags(), 1u);
    EXPECT_TRUE(AliveEventExists());
    auto started = LoggedOfType(QR_EV_ANTISPAM_STARTED);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].numbers, (std::vector<DWORD>{1, 0}));
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    // Real-time protection goes off so that the icon depends on anti-spam alone; otherwise the
    // later checks for a hidden icon could not hold.
    state.realTimeOn = 0;
    ASSERT_EQ(service->SetSetting(SECTION_PROTECTION, &state), 0);
    EXPECT_EQ(service->TrayShown(), 1u) << "anti-spam alone keeps the icon";

    SetAntispam(1, 0x00000000);  // new options while running: restarted, nothing logged
    EXPECT_EQ(PublishedFlags(), 0u);
    EXPECT_EQ(LoggedOfType(QR_EV_ANTISPAM_STARTED).size(), 1u);
    EXPECT_EQ(service->AntispamRunning(), 1u);

    // Off: the empty folder keeps the rule client asking for the commands, without lists.
    SetAntispam(0, 0x00000001);
    EXPECT_EQ(service->AntispamRunning(), 0u);
    EXPECT_EQ(PublishedFolder(), u"");
    EXPECT_TRUE(AliveEventExists());
    EXPECT_EQ(LoggedOfType(QR_EV_ANTISPAM_STOPPED).size(), 1u);
    EXPECT_EQ(service->TrayShown(), 0u);
    // The options change from 1 to 0 while the switch stays off, so the section is written again
    // without a change of state to record.
    SetAntispam(0, 0);
    EXPECT_EQ(LoggedOfType(QR_EV_ANTISPAM_STOPPED).size(), 1u) << "already off: no second record";
    EXPECT_EQ(service->TrayShown(), 0u);

    SetAntispam(1, 0x00010000);
    started = LoggedOfType(QR_EV_ANTISPAM_STARTED);
    // Two records in all: the start with the service and this one. The restart for new options in
    // between added none.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].numbers, (std::vector<DWORD>{1, 1})) << "unknown senders now blocked";
    EXPECT_EQ(PublishedFolder(), u"\\Program Files\\ZEP\\");
    EXPECT_EQ(service->TrayShown(), 1u);
}

TEST_F(AntispamHost, IncomingSmsIsAnsweredByTheVerdictTheSwitchAndTheOwner) {
    struct Case {
        WORD on;
        DWORD options;
        DWORD verdict;
        // 6 sends the sender to the white list and lets the message stay, 7 sends it to the black
        // list and blocks the message, and 2 or -1 leaves both lists alone and lets it stay.
        LRESULT choice;  // the owner's answer in the dialog
        // What the routing returns: 0 leaves the message, 3 blocks it.
        int answer;
        bool asked;
        int list;  // where the sender went, -1 nowhere
    } cases[] = {
        {0, 0, SENDER_BLACK_LIST, 7, 0, false, -1},  // anti-spam off: everything stays
        {0, 0, SENDER_CONTACT, 7, 0, false, -1},
        {1, 0, SENDER_BLACK_LIST, 6, 3, false, -1},
        {1, 0, SENDER_WHITELIST, 7, 0, false, -1},
        {1, 1, SENDER_UNKNOWN, 7, 0, false, -1},  // unknown senders accepted
        {1, 0, SENDER_UNKNOWN, 7, 3, true, AS_LIST_BLACK},
        {1, 0x10000, SENDER_UNKNOWN, 2, 0, true, -1},  // cancelled
        {1, 0, SENDER_UNKNOWN, -1, 0, true, -1},       // no GUI library
        {1, 1, SENDER_CONTACT, 6, 0, true, AS_LIST_WHITE},  // a contact is always asked about
        {1, 1, SENDER_CONTACT, 7, 3, true, AS_LIST_BLACK},
        {1, 0, 9, 7, 0, false, -1},  // a verdict the rule client never sends
    };
    int n = 0;
    size_t blocked = 0;
    for (const Case& c : cases) {
        SetAntispam(c.on, c.options);
        window.answer = c.choice;
        window.askedFor.clear();
        // A fresh sender for each case, since a number listed by an earlier case would spoil the
        // list checks. n runs from 0 to 10, so the last one ends in ':', the character after '9';
        // it merely has to differ. Because n is raised here, the failure texts below count the
        // cases from 1.
        const std::u16string sender = u"+7916000000" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        EXPECT_EQ(Sms(c.verdict, u"hello", sender.c_str()), c.answer) << n;
        EXPECT_EQ(window.askedFor.size(), c.asked ? 1u : 0u) << n;
        if (c.asked) {
            EXPECT_EQ(window.askedFor.at(0), sender) << n;
        }
        for (int list : {AS_LIST_BLACK, AS_LIST_WHITE}) {
            auto numbers = Numbers(list);
            bool there = std::find(numbers.begin(), numbers.end(), sender) != numbers.end();
            // A list of -1 equals neither list, so such a case demands that the sender is in
            // neither of them.
            EXPECT_EQ(there, list == c.list) << n << " list " << list;
        }
        // One case qualifies, so one record is expected. The two senders the owner sends to the
        // black list are answered 3 as well, but leave no such record.
        if (c.on && c.verdict == SENDER_BLACK_LIST) ++blocked;
    }
    EXPECT_EQ(LoggedOfType(QR_EV_SMS_MESSAGE_BLOCKED).size(), blocked);

    // The same question through monitor 0 is a scan's event and answered 0.
    SetAntispam(1, 0);
    // Without kMonitorSms even a black-listed sender gets 0, although the same verdict is answered
    // 3 through the SMS monitor.
    EXPECT_EQ(OnSdkEvent(EVENT_SMS_CHECK, SENDER_BLACK_LIST, u"x", u"+1", 0, 0, kServiceContext), 0);
}

TEST_F(AntispamHost, TextsOfTheQuestionAreTakenOnlyUpToTheirFields) {
    SetAntispam(1, 0);
    window.answer = 2;
    // Neither field terminated: the routing reads 256 characters of each and no further.
    std::vector<char16_t> text(600, u'a'), sender(600, u'7');
    // A contact is asked about whatever the options, so the sender is sure to reach the window,
    // where its length shows how far the routing read.
    EXPECT_EQ(Sms(SENDER_CONTACT, text.data(), sender.data()), 0);
    ASSERT_EQ(window.askedFor.size(), 1u);
    EXPECT_EQ(window.askedFor[0].size(), 256u);
}

// Uses the plain booted device, because the damaged file has to be there before the library loads
// its lists, and AntispamHost would have started the service by then.
TEST_F(BootedDevice, AWhiteListThatCannotBeReadLeavesTheBlackListUsable) {
    InstallBases();
    std::ofstream(device.Host("Program Files/ZEP/VUNWL.asl"), std::ios::binary) << "bad";
    zep::SetProcessImagePath(kServiceImage);
    CProtectionService* service = GetService();  // the settings, with the bases' path
    // The load reports the unreadable white list but still counts as a use, so it has to be paired
    // with the release at the end.
    EXPECT_EQ(CZEPSdkProxy::LoadAntispam(nullptr, &OnSdkEvent, kServiceContext), E_ACCESSDENIED);
    EXPECT_EQ(CZEPSdkProxy::AntispamUses(), 1u) << "the count is taken";
    AntispamEntry entry{};
    EXPECT_EQ(service->GetFirstSpamListEntry(AS_LIST_BLACK, &entry), AS_E_NOT_FOUND) << "open, and empty";
    // Adding to the black list first looks for the number in the white list, to refuse one that is
    // there; with that list unreadable, the addition is refused too, although the black list
    // itself is open.
    EXPECT_EQ(service->AddSpamListEntry(AS_LIST_BLACK, u"+79990000001", nullptr), E_ACCESSDENIED)
        << "an addition reads the other list first";
    EXPECT_EQ(service->GetFirstSpamListEntry(AS_LIST_WHITE, &entry), E_UNEXPECTED);
    EXPECT_EQ(CZEPSdkProxy::ReleaseAntispam(), 0u);
}

}  // namespace
}  // namespace zep::service::testing
