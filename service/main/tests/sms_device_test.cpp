// ZEPMain7 on a booted device with bases and the SMS rule client registered: SMS delivered
// through the device tool reach the SMS inbox, whose rule client asks the service; the new-SMS
// question is answered by the stand-in GUI library through device files.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lock_fixture.h"
#include "zep/antispam/antispam.h"
#include "zep/handle.h"
#include "zep/module.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/path_settings.h"
#include "zep/store/protection_state.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::service::testing {
namespace {

using zep::testing::Eventually;

constexpr char kBlack[] = "+79990000001";
constexpr char kWhite[] = "+79990000002";
constexpr char kUnknown[] = "+79990000003";
constexpr char kContact[] = "+79990000004";
// Compared as a whole with the rest of the tool's line, so a deletion reported under another id
// fails the test.
constexpr char kDeleted[] = "deleted by {37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}";

class SmsOnDevice : public BootedDevice {
protected:
    // Leaves four kinds of sender: one on each list, kContact in the contacts but on no list, and
    // kUnknown in neither place.
    void SetUp() override {
        BootedDevice::SetUp();
        InstallBases();
        ASSERT_EQ(Tool({"regsvr", "antispam.dll"}), 0);
        ASSERT_EQ(Tool({"contacts", "add", "Anna", kContact}), 0);
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so",
                                   device.Host("Program Files/ZEP/guistandin.so"));
        AddToList(AS_LIST_BLACK, kBlack);
        AddToList(AS_LIST_WHITE, kWhite);
    }

    // Through the library as the service would, before the service runs.
    void AddToList(int list, const char* number) {
        // An ASSERT that fails here leaves only this helper, not SetUp, which goes on with its
        // next step.
        HMODULE module = LoadLibraryW(u"\\Program Files\\ZEP\\antispam.dll");
        ASSERT_NE(module, nullptr);
        auto create = reinterpret_cast<void (*)(IAntispam**)>(GetProcAddressW(module, u"CreateAntispamObject"));
        IAntispam* antispam = nullptr;
        create(&antispam);
        ASSERT_NE(antispam, nullptr);
        ASSERT_EQ(antispam->SetFolder(u"\\Program Files\\ZEP"), S_OK);
        IAntispamList* handle = nullptr;
        ASSERT_EQ(antispam->OpenList(list, FALSE, &handle), S_OK);
        AntispamEntry entry{AS_TYPE_SMS, AS_EXPIRY_NEVER, {}, {}};
        zep::WideCopy(entry.number, AS_NUMBER_CHARS, zep::Utf8ToWide(number));
        // EXPECT rather than ASSERT, so that a failure still reaches the releases below.
        EXPECT_EQ(handle->Add(&entry), S_OK);
        EXPECT_EQ(handle->Save(), S_OK);
        // The list goes before the object that opened it, and both before FreeLibrary, because
        // their code lives in the module.
        handle->Release();
        antispam->Release();
        FreeLibrary(module);
    }

    // Writes the settings the service will find at its start, launches it and returns once it is
    // up. The options go into the store unchanged.
    void StartService(WORD antispamOn, DWORD options) {
        StoreSettings([&](CSettingsStore& store) {
            ProtectionState state{};
            // Each section is read before it is changed, so the fields not named here keep their
            // stored values.
            store.Get(SECTION_PROTECTION, &state);
            state.antispamOn = antispamOn;
            state.antispamOptions = options;
            state.realTimeOn = 0;
            ASSERT_EQ(store.SetRaw(SECTION_PROTECTION, &state), 0);
            PathSettings paths{};
            store.Get(SECTION_PATHS, &paths);
            zep::WideCopy(paths.paths[PATH_GUI_LIBRARY].path, MAX_PATH, u"\\Program Files\\ZEP\\guistandin.dll");
            ASSERT_EQ(store.SetRaw(SECTION_PATHS, &paths), 0);
            AntiTheftSettings antiTheft{};
            store.Get(SECTION_ANTITHEFT, &antiTheft);
            antiTheft.features = antiTheftFeatures;
            antiTheft.options = ANTITHEFT_WIPE_DOCUMENTS;
            Digest(kOwnerCode, antiTheft.codeDigest);
            ASSERT_EQ(store.SetRaw(SECTION_ANTITHEFT, &antiTheft), 0);
        });
        ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe"}), 0);
        // The service is there to be asked once its start published the anti-spam configuration.
        ASSERT_TRUE(Eventually([] {
            // Only the event's existence matters, not its state: opening fails until the service
            // has created it. Each poll closes its handle again.
            zep::UniqueHandle alive(OpenEventW(0, FALSE, ANTISPAM_ALIVE_EVENT));
            return alive.valid();
        }));
    }
    // Must be set before StartService, which copies it into the stored settings. The default 0
    // leaves both SMS commands switched off.
    WORD antiTheftFeatures = 0;

    // The file is truncated on each call, so it holds just the latest answer, as decimal digits
    // without a newline.
    void OwnerAnswers(int answer) {
        std::string text = std::to_string(answer);
        std::FILE* file = std::fopen(device.Host("Temp/standin-sms-answer").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // The senders the owner was asked about, in order.
    std::vector<std::string> Asked() {
        std::vector<std::string> senders;
        std::string all = zep::testing::ReadHostFile(device.Host("Temp/standin-sms-asked"));
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            // A line is the sender, a tab and the rest. With "+79990000003" at the start the tab
            // is at 12, so substr(0, 12) yields the number alone.
            senders.push_back(all.substr(at, all.find('\t', at) - at));
            // A last line without a newline moves to the end of the text and so ends the loop.
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return senders;
    }

    // What became of an SMS: "kept" or kDeleted.
    std::string Sms(const std::string& from, const std::string& text) {
        auto result = zep::testing::RunDeviceTool(device.Root(), {"sms", from, text});
        EXPECT_EQ(result.status, 0) << result.out;
        std::string prefix = "SMS from " + from + ": ";
        std::string out = result.out.substr(0, result.out.find('\n'));
        // A line that does not start with the prefix is returned whole, so the failed comparison
        // shows what the tool printed.
        return out.rfind(prefix, 0) == 0 ? out.substr(prefix.size()) : out;
    }

    // Opens the lists from their folder in the test process while the service runs, so it sees an
    // owner's answer only once the service has saved it.
    std::vector<std::u16string> ListNumbers(int list) {
        std::vector<std::u16string> numbers;
        // ASSERT cannot be used in a function that returns a value; a list that does not open
        // gives an empty result instead.
        HMODULE module = LoadLibraryW(u"\\Program Files\\ZEP\\antispam.dll");
        auto create = reinterpret_cast<void (*)(IAntispam**)>(GetProcAddressW(module, u"CreateAntispamObject"));
        IAntispam* antispam = nullptr;
        create(&antispam);
        antispam->SetFolder(u"\\Program Files\\ZEP");
        IAntispamList* handle = nullptr;
        if (antispam->OpenList(list, FALSE, &handle) == S_OK) {
            AntispamEntry entry{};
            // Any result but S_OK ends the walk, the one from GetFirst included.
            for (HRESULT hr = handle->GetFirst(&entry); hr == S_OK; hr = handle->GetNext(&entry))
                numbers.emplace_back(entry.number);
            handle->Release();
        }
        antispam->Release();
        FreeLibrary(module);
        return numbers;
    }
};

TEST_F(SmsOnDevice, UnknownSendersAskedAboutAndContactsAsked) {
    StartService(1, 0);  // unknown senders not accepted, contacts do not pass
    // The first number is the options passed in, 0; the second is 1 because unknown senders are
    // not accepted.
    EXPECT_EQ(LoggedOfType(QR_EV_ANTISPAM_STARTED).at(0).numbers, (std::vector<DWORD>{0, 1}));
    EXPECT_EQ(Sms(kBlack, "buy now"), kDeleted);
    EXPECT_EQ(Sms(kWhite, "hi"), "kept");
    OwnerAnswers(7);  // no: black-listed
    EXPECT_EQ(Sms(kUnknown, "who is this"), kDeleted);
    OwnerAnswers(6);  // yes: white-listed
    EXPECT_EQ(Sms(kContact, "dinner?"), "kept");
    // The listed senders kBlack and kWhite were settled without a question.
    EXPECT_EQ(Asked(), (std::vector<std::string>{kUnknown, kContact}));
    // The answers put the senders on the lists: the next message is not asked about.
    EXPECT_EQ(Sms(kUnknown, "again"), kDeleted);
    EXPECT_EQ(Sms(kContact, "again"), "kept");
    EXPECT_EQ(Asked().size(), 2u);
    // Each list holds the number from SetUp first, then the one the owner's answer added.
    EXPECT_EQ(ListNumbers(AS_LIST_BLACK), (std::vector<std::u16string>{u"+79990000001", u"+79990000003"}));
    EXPECT_EQ(ListNumbers(AS_LIST_WHITE), (std::vector<std::u16string>{u"+79990000002", u"+79990000004"}));
    // Three messages were deleted up to here, yet two records are expected: not every deletion is
    // logged as a block.
    EXPECT_EQ(LoggedOfType(QR_EV_SMS_MESSAGE_BLOCKED).size(), 2u) << "the black-listed sender twice";
    OwnerAnswers(2);  // cancel
    // This number is on no list and not in the contacts, so it leads to a question; cancelling
    // keeps the message.
    EXPECT_EQ(Sms("+79990000005", "cancelled"), "kept");
}

TEST_F(SmsOnDevice, AcceptedUnknownSendersAndPassingContactsAreNotAskedAbout) {
    // Bits 0 and 16 are set; with both clear, as in the test above, the same two senders lead to
    // questions.
    StartService(1, 0x00010001);
    EXPECT_EQ(Sms(kUnknown, "hello"), "kept");
    EXPECT_EQ(Sms(kContact, "hello"), "kept");
    // The black list still decides when unknown senders are accepted.
    EXPECT_EQ(Sms(kBlack, "hello"), kDeleted);
    EXPECT_TRUE(Asked().empty());
}

TEST_F(SmsOnDevice, AntispamOffKeepsEveryMessageButTheServiceIsStillAsked) {
    // StartService returning shows that the alive event exists with anti-spam off too, although no
    // start is logged.
    StartService(0, 0);
    EXPECT_TRUE(LoggedOfType(QR_EV_ANTISPAM_STARTED).empty());
    for (const char* from : {kBlack, kUnknown, kContact}) EXPECT_EQ(Sms(from, "hello"), "kept") << from;
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(LoggedOfType(QR_EV_SMS_MESSAGE_BLOCKED).empty());
}

TEST_F(SmsOnDevice, CommandsWithTheRightCodeWipeAndLockAndEveryCommandIsTaken) {
    // Comes before StartService, which is what stores it.
    antiTheftFeatures = ANTITHEFT_SMS_CLEAN | ANTITHEFT_SMS_BLOCK;
    StartService(0, 0);  // anti-spam off: the service is asked all the same
    const std::string document = device.Host("My Documents/letter.txt");
    std::ofstream(document) << "dear owner";

    // A deleted message only shows that the command was taken; whether the wipe ran shows in the
    // document and the log.
    EXPECT_EQ(Sms(kUnknown, "clean:9999"), kDeleted);
    EXPECT_TRUE(std::filesystem::exists(document));
    EXPECT_EQ(Sms(kUnknown, " CLEAN:1234"), "kept") << "a leading blank: no command";
    EXPECT_TRUE(std::filesystem::exists(document));
    EXPECT_TRUE(LoggedOfType(QR_EV_DEVICE_CLEANED).empty());
    EXPECT_EQ(Sms(kUnknown, "Clean:1234"), kDeleted);
    EXPECT_FALSE(std::filesystem::exists(document));
    EXPECT_EQ(LoggedOfType(QR_EV_DEVICE_CLEANED).size(), 1u);

    EXPECT_EQ(Sms(kUnknown, "BLOCK:0000"), kDeleted);
    EXPECT_FALSE(SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED) << "a wrong code starts no lock";
    EXPECT_EQ(Sms(kUnknown, "block:1234"), kDeleted);
    // The lock is carried out in another process and may come after the tool has returned, so its
    // effects are polled for.
    EXPECT_TRUE(Eventually([] { return (SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED) != 0; }))
        << "a commanded lock persists";
    EXPECT_TRUE(Eventually([&] { return !LoggedOfType(QR_EV_DEVICE_BLOCKED).empty(); }, 15000)) << "shown";
    EXPECT_TRUE(Eventually([] { return PingVerdict() == 1; })) << "block-all on";
    EXPECT_EQ(Sms(kUnknown, "BLOCK:1234"), kDeleted) << "already locked";
    EXPECT_EQ(Sms(kUnknown, "CLEAN 1234"), "kept");
    // Counted after the second right BLOCK, which was taken but must not add a record.
    EXPECT_EQ(LoggedOfType(QR_EV_DEVICE_BLOCKED).size(), 1u) << "one lock";
}

TEST_F(SmsOnDevice, CommandsSwitchedOffAreTakenAndDoNothing) {
    // antiTheftFeatures stays 0, so both commands are off, while the stored options still ask for
    // documents to be wiped.
    StartService(1, 1);
    const std::string document = device.Host("My Documents/letter.txt");
    std::ofstream(document) << "dear owner";
    // The sender is white-listed and the code is right, so the deletion comes from the command
    // being taken, not from the anti-spam rules.
    EXPECT_EQ(Sms(kWhite, "CLEAN:1234"), kDeleted);
    EXPECT_EQ(Sms(kWhite, "BLOCK:1234"), kDeleted);
    EXPECT_TRUE(std::filesystem::exists(document));
    EXPECT_FALSE(SavedAntiTheft().features & ANTITHEFT_DEVICE_LOCKED);
    EXPECT_TRUE(LoggedOfType(QR_EV_DEVICE_CLEANED).empty());
}

}  // namespace
}  // namespace zep::service::testing
