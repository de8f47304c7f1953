// The rule client inside the device's SMS inbox: antispam.dll registered on the device, the
// inbox service filing real SMS in the device's message store, and a stand-in of the resident
// service that answers every question with "delete".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "channel/channel.h"
#include "zep/antispam/antispam.h"
#include "zep/handle.h"
#include "zep/module.h"
#include "zep/phone.h"
#include "zep/sync.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

// Answers 3 (delete) to each question on the channel, counting them.
class CDeletingService {
public:
    // Both channel objects are created before the thread starts, since the thread uses them at
    // once.
    CDeletingService() {
        CreateShared(Callback_SM, 0);
        CreateShared(CALLBACK_RESULT, 0);
        thread_ = std::thread([this] {
            BYTE event[1040];
            while (running_) {
                // Waits 50 ms at most, so the loop looks at running_ again soon after the
                // destructor clears it, even when no question comes.
                if (GetShared(Callback_SM, event, sizeof(event), 50) != 0) continue;
                ++asked_;
                const DWORD answer = 3;
                AddShared(CALLBACK_RESULT, &answer, sizeof(answer), 2000);
            }
        });
    }
    // The thread must have ended before the channel objects it uses are closed.
    ~CDeletingService() {
        running_ = false;
        thread_.join();
        CloseShared(Callback_SM);
        CloseShared(CALLBACK_RESULT);
    }
    int Asked() const { return asked_; }

private:
    std::atomic<bool> running_{true};
    std::atomic<int> asked_{0};
    std::thread thread_;
};

// Queues one SMS and polls for what became of it, up to 1500 times 10 ms, about 15 seconds. On a
// timeout it returns a text that matches no expected outcome, so the failure explains itself.
// Narrowing character by character is enough for the ASCII outcomes compared here.
std::string Outcome(const std::u16string& number, const std::u16string& text) {
    DWORD ticket = 0;
    EXPECT_EQ(zep::phone::QueueIncomingSms(number, nullptr, text, &ticket), S_OK);
    std::u16string outcome;
    for (int i = 0; i < 1500; ++i) {
        if (zep::phone::IncomingSmsOutcome(ticket, &outcome) == S_OK) return std::string(outcome.begin(), outcome.end());
        Sleep(10);
    }
    return "no outcome";
}

TEST(SmsInboxWithTheRuleClient, KeepsWithoutTheServiceAndDeletesWhatItSaysToDelete) {
    zep::testing::TempDevice device;
    ::setenv("ZEP_DEVICE", device.Root().c_str(), 1);
    {
        zep::UniqueKey software;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, software.put(), nullptr),
                  ERROR_SUCCESS);
    }
    const std::string command =
        zep::testing::BinaryDir() + "/zepdevice --device " + device.Root() + " regsvr antispam.dll >/dev/null";
    // The library is registered before the inbox process starts, so the inbox finds the rule
    // client from its first message.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    zep::testing::ChildProcess inbox(zep::testing::BinaryDir() + "/zepsmsinbox", {});
    ASSERT_TRUE(inbox.Started());

    // The service not running: the message stays, nobody is asked.
    EXPECT_EQ(Outcome(u"+79160000001", u"first"), "kept");

    HMODULE module = LoadLibraryW(u"antispam.dll");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<void (*)(IAntispam**)>(GetProcAddress(module, "CreateAntispamObject"));
    ASSERT_NE(create, nullptr);
    IAntispam* antispam = nullptr;
    create(&antispam);
    ASSERT_NE(antispam, nullptr);
    ASSERT_EQ(antispam->SetFlags(1), S_OK);
    ASSERT_EQ(antispam->Apply(), S_OK);
    // The client takes the service as running while this event exists, whether signalled or not.
    // The handle is therefore held until the end of the test, and Apply above supplies the other
    // condition.
    zep::UniqueHandle unload(CreateEventW(nullptr, TRUE, FALSE, u"ZEP_UnloadEvent"));
    ASSERT_TRUE(unload.valid());
    {
        CDeletingService service;
        // The outcome names the rule client by its class id, which shows that the deletion was its
        // work and not the inbox's own.
        EXPECT_EQ(Outcome(u"+79160000002", u"second"), "deleted by {37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}");
        // One question for two messages: the first was filed before the service counted as
        // running.
        EXPECT_EQ(service.Asked(), 1);
    }
    std::vector<zep::phone::StoredMessage> left;
    ASSERT_EQ(zep::phone::ListSms(zep::phone::SmsFolder::Inbox, &left), S_OK);
    // Looks in the message store itself, so a deletion that was reported but not carried out would
    // show as a second message.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].text, u"first");
    // The object's code lies in the library, so it is released before the library is unloaded.
    antispam->Release();
    FreeLibrary(module);
}

}  // namespace
