// The SIM watch: the alarm SMS through the device's SMS sending, and the check at the start of
// ZEPMain7 on a booted device with each state of the SIM.
#include <string>
#include <vector>

#include "lock_fixture.h"
#include "sim_alarm.h"
#include "zep/phone.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::service::testing {
namespace {

using zep::phone::SimState;

// The first flag asks for a status report and the third argument names the service centre, with
// null for the default. Four messages are tried but two are listed: the failed send and the one
// without a number leave no entry.
TEST_F(BootedDevice, AnAlarmSmsGoesOutThroughTheTextProtocolWithItsOptions) {
    ASSERT_EQ(SendSms(FALSE, TRUE, nullptr, u"+79991112233", u"Alarm"), S_OK);
    ASSERT_EQ(SendSms(TRUE, FALSE, u"+70000000000", u"+79994445566", u"With a report"), S_OK);
    ASSERT_EQ(zep::phone::SetSmsSendsFail(true), S_OK);
    EXPECT_EQ(SendSms(FALSE, TRUE, nullptr, u"+79997778899", u"Lost"), E_FAIL);
    // Sending works again from here, so the E_INVALIDARG below comes from the empty number and not
    // from the simulated failure.
    ASSERT_EQ(zep::phone::SetSmsSendsFail(false), S_OK);
    EXPECT_EQ(SendSms(FALSE, TRUE, nullptr, u"", u"No number"), E_INVALIDARG);

    std::vector<zep::phone::SentSms> sent;
    ASSERT_EQ(zep::phone::ListSentSms(&sent), S_OK);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, u"+79991112233");
    EXPECT_EQ(sent[0].text, u"Alarm");
    EXPECT_EQ(sent[0].serviceCentre, u"") << "the default centre";
    EXPECT_FALSE(sent[0].statusReport);
    EXPECT_EQ(sent[0].messageClass, 1u);
    EXPECT_EQ(sent[1].serviceCentre, u"+70000000000");
    EXPECT_TRUE(sent[1].statusReport);
}

// An empty SIM id in a saved record is filled from the device when its SIM is ready. An id that
// was given is kept even if it differs from the device's, and without a readable SIM the field
// stays empty while the save still succeeds.
TEST_F(BootedDevice, AnAntiTheftRecordWithoutASimIdTakesTheSimInTheDevice) {
    CQuestionWindow window{0};
    CProtectionService* service = StartInProcess(window);
    struct Case {
        SimState sim;
        const char16_t* given;
        const char16_t* stored;
    } cases[] = {
        {SimState::Ready, u"", u"250033333333333"},
        {SimState::Ready, u"250044444444444", u"250044444444444"},
        {SimState::Absent, u"", u""},
        {SimState::NotReady, u"", u""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zep::phone::SetSim(c.sim, u"250033333333333"), S_OK);
        AntiTheftSettings settings{};
        // Reads the current record first, so that the save changes the SIM id and keeps the other
        // settings.
        service->GetSetting(SECTION_ANTITHEFT, &settings, nullptr);
        zep::WideCopy(settings.simId, ANTITHEFT_SIM_CHARS, c.given);
        ASSERT_EQ(service->SetSetting(SECTION_ANTITHEFT, &settings), 0);
        EXPECT_EQ(std::u16string(SavedAntiTheft().simId), c.stored) << zep::WideToUtf8(c.given);
    }
}

// One start of ZEPMain7 with a trusted SIM in the settings and the device's SIM as the case says.
struct SimCase {
    const char* name;
    WORD features;
    const char16_t* trusted;
    zep::phone::SimState sim;
    const char16_t* identity;
    WORD options;
    const char16_t* secondNumber;
    // The number of messages expected, at most one for each of the two alarm numbers. The first
    // number is the same in all cases and is set in the test.
    int alarms;
    bool lock;
    const char16_t* trustedAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const SimCase& c, std::ostream* out) { *out << c.name; }

constexpr char16_t kOwnSim[] = u"250011111111111";
constexpr char16_t kOtherSim[] = u"250022222222222";

// Alarms need a SIM that can be read and differs from the trusted one. The lock needs its option,
// and also takes effect when the SIM is absent or not readable. The trusted id is kOwnSim after
// each case, so another SIM does not become trusted by being started with.
const SimCase kSimCases[] = {
    {"FirstStartStoresTheSim", ANTITHEFT_SIM_WATCH, u"", SimState::Ready, kOwnSim, ANTITHEFT_LOCK_ON_SIM_CHANGE,
     u"+79992222222", 0, false, kOwnSim},
    {"TheSameSimDoesNothing", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::Ready, kOwnSim, ANTITHEFT_LOCK_ON_SIM_CHANGE,
     u"+79992222222", 0, false, kOwnSim},
    {"AnotherSimSendsTheAlarms", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::Ready, kOtherSim, 0, u"+79992222222", 2,
     false, kOwnSim},
    {"AnEmptyNumberGetsNoAlarm", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::Ready, kOtherSim, 0, u"", 1, false, kOwnSim},
    {"AnotherSimWithTheOptionAlsoLocks", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::Ready, kOtherSim,
     ANTITHEFT_LOCK_ON_SIM_CHANGE, u"+79992222222", 2, true, kOwnSim},
    {"NoSimLocksWithoutAlarm", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::Absent, u"", ANTITHEFT_LOCK_ON_SIM_CHANGE,
     u"+79992222222", 0, true, kOwnSim},
    {"ASimNotReadableLocksWithoutAlarm", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::NotReady, kOtherSim,
     ANTITHEFT_LOCK_ON_SIM_CHANGE, u"+79992222222", 0, true, kOwnSim},
    {"ASimNotReadableWithoutTheOptionDoesNothing", ANTITHEFT_SIM_WATCH, kOwnSim, SimState::NotReady, kOtherSim, 0,
     u"+79992222222", 0, false, kOwnSim},
    {"TheWatchOffDoesNothing", ANTITHEFT_SMS_BLOCK, kOwnSim, SimState::Ready, kOtherSim,
     ANTITHEFT_LOCK_ON_SIM_CHANGE, u"+79992222222", 0, false, kOwnSim},
};

class SimWatch : public BootedDevice, public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimWatch, AtTheStartOfTheService) {
    const SimCase& c = GetParam();
    ASSERT_EQ(zep::phone::SetSim(c.sim, c.identity), S_OK);
    // Written before the program runs, because the SIM check takes place during its start.
    StoreSettings([&](CSettingsStore& store) {
        AntiTheftSettings settings{};
        store.Get(SECTION_ANTITHEFT, &settings);
        settings.features = c.features;
        settings.options = c.options;
        zep::WideCopy(settings.simId, ANTITHEFT_SIM_CHARS, c.trusted);
        zep::WideCopy(settings.alarmNumbers[0].number, ANTITHEFT_NUMBER_CHARS, u"+79991111111");
        // An empty second number brings the expected alarms down from two to one.
        zep::WideCopy(settings.alarmNumbers[1].number, ANTITHEFT_NUMBER_CHARS, c.secondNumber);
        ASSERT_EQ(store.SetRaw(SECTION_ANTITHEFT, &settings), 0);
    });
    ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe"}), 0);
    // The shortcut is written after the SIM check: by then the alarm thread and the lock are started.
    ASSERT_TRUE(zep::testing::Eventually(
        [&] { return !zep::testing::ReadHostFile(device.Host("Windows/StartUp/ZEPMobile7.lnk")).empty(); }));
    std::vector<zep::phone::SentSms> sent;
    if (c.alarms > 0) {
        EXPECT_TRUE(zep::testing::Eventually([&] {
            zep::phone::ListSentSms(&sent);
            return static_cast<int>(sent.size()) >= c.alarms;
        }));
    } else {
        // Nothing signals that a message was not sent, so the test allows half a second in which
        // an unwanted one could appear.
        Sleep(500);
    }
    // Lists the messages again for an exact count, since the wait above is content with at least
    // the expected number.
    zep::phone::ListSentSms(&sent);
    ASSERT_EQ(static_cast<int>(sent.size()), c.alarms);
    if (c.alarms > 0) {
        EXPECT_EQ(sent[0].number, u"+79991111111");
        // Written as character escapes, so the comparison does not depend on the encoding of the
        // source file.
        EXPECT_EQ(sent[0].text, u"\u0412\u043d\u0438\u043c\u0430\u043d\u0438\u0435! \u0412\u0430\u0448 "
                                u"\u0442\u0435\u043b\u0435\u0444\u043e\u043d \u0443\u043f\u0435\u0440\u043b\u0438.");
        EXPECT_FALSE(sent[0].statusReport);
    }
    if (c.alarms > 1) {
        EXPECT_EQ(sent[1].number, c.secondNumber);
    }

    const AntiTheftSettings saved = SavedAntiTheft();
    EXPECT_EQ(std::u16string(saved.simId), c.trustedAfter);
    if (c.lock) {
        // The lock is recognised by its event-log record, which may take longer than the SIM
        // check, hence the limit of 15 seconds.
        EXPECT_TRUE(zep::testing::Eventually([&] { return !LoggedOfType(QR_EV_DEVICE_BLOCKED).empty(); }, 15000));
    } else {
        EXPECT_TRUE(LoggedOfType(QR_EV_DEVICE_BLOCKED).empty());
    }
    // A lock of the SIM watch is not persisted.
    EXPECT_FALSE(SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SimWatch, ::testing::ValuesIn(kSimCases),
                         [](const ::testing::TestParamInfo<SimCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::service::testing
