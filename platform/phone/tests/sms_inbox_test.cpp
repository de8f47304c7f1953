// The SMS inbox service with the test rule clients registered in the device: each SMS is filed,
// seen by the chain with its text and address, deleted or kept; a client that crashes or hangs
// costs only its own call; and the device tool's sms, inbox and contacts commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rule_client_test_server.h"
#include "zep/mapi.h"
#include "zep/objbase.h"
#include "zep/phone.h"
#include "zep/process.h"
#include "zep/sync.h"
#include "phone_tool.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

constexpr char16_t kModule[] = u"\\Program Files\\ZEP\\zepruleclienttest.dll";

class SmsInboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1);
        ::setenv("ZEP_SMS_RULE_TIMEOUT_MS", "1500", 1);
    }
    void TearDown() override { ::unsetenv("ZEP_SMS_RULE_TIMEOUT_MS"); }

    static std::u16string Text(const CLSID& clsid) {
        WCHAR text[ZEP_GUID_STRING_SIZE];
        StringFromGUID2(clsid, text, ZEP_GUID_STRING_SIZE);
        return text;
    }
    std::string Name(const CLSID& clsid) {
        std::u16string t = Text(clsid);
        return std::string(t.begin(), t.end());
    }
    // Registers a client as its DllRegisterServer would, at the end of the chain.
    void Register(const CLSID& clsid, DWORD enabled = 1) {
        std::u16string path = u"CLSID\\" + Text(clsid) + u"\\InprocServer32";
        zep::UniqueKey server, rules;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, 0, nullptr, server.put(), nullptr),
                  ERROR_SUCCESS);
        std::u16string module(kModule);
        ASSERT_EQ(RegSetValueExW(server.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                                 static_cast<DWORD>((module.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules", 0, nullptr, 0, 0,
                                  nullptr, rules.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(rules.get(), Text(clsid).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled),
                                 sizeof(enabled)),
                  ERROR_SUCCESS);
    }
    void StartInbox() {
        inbox_ = std::make_unique<zep::testing::ChildProcess>(zep::testing::BinaryDir() + "/zepsmsinbox",
                                                              std::vector<std::string>{});
        ASSERT_TRUE(inbox_->Started());
        for (int i = 0; i < 500 && !zep::phone::SmsInboxRunning(); ++i) Sleep(10);
        ASSERT_TRUE(zep::phone::SmsInboxRunning());
    }
    // Delivers an SMS and waits for what the inbox made of it.
    std::string Deliver(const std::u16string& number, const std::u16string& text) {
        DWORD ticket = 0;
        EXPECT_EQ(zep::phone::QueueIncomingSms(number, nullptr, text, &ticket), S_OK);
        std::u16string outcome;
        for (int i = 0; i < 1000; ++i) {
            if (zep::phone::IncomingSmsOutcome(ticket, &outcome) == S_OK) return std::string(outcome.begin(), outcome.end());
            Sleep(10);
        }
        return "no outcome";
    }
    std::vector<std::string> RulesLog() {
        std::ifstream in(device_.Root() + "/rules.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::u16string> InboxTexts() {
        std::vector<zep::phone::StoredMessage> messages;
        EXPECT_EQ(zep::phone::ListSms(zep::phone::SmsFolder::Inbox, &messages), S_OK);
        std::vector<std::u16string> texts;
        for (const auto& m : messages) texts.push_back(m.text);
        return texts;
    }

    zep::testing::TempDevice device_;
    std::unique_ptr<zep::testing::ChildProcess> inbox_;
};

TEST_F(SmsInboxTest, EveryClientSeesTheMessageUntilOneDeletesIt) {
    Register(CLSID_TestRuleRecorder);
    Register(CLSID_TestRuleDeleter);
    Register(CLSID_TestRuleHanger, 0);  // not enabled: never made
    ASSERT_EQ(zep::phone::AddContact(u"Anna", u"+79161234567"), S_OK);
    StartInbox();

    EXPECT_EQ(Deliver(u"+79161234567", u"see you at 8"), "kept");
    EXPECT_EQ(Deliver(u"+70000000001", u"spam: you won"), "deleted by " + Name(CLSID_TestRuleDeleter));
    EXPECT_EQ(Deliver(u"+70000000002", u"plain"), "kept");

    EXPECT_EQ(RulesLog(), (std::vector<std::string>{
                              "R Initialize",
                              "D Initialize",
                              "R ProcessMessage|Anna <+79161234567>|see you at 8",
                              "D ProcessMessage|Anna <+79161234567>|see you at 8",
                              "R ProcessMessage|+70000000001|spam: you won",
                              "D ProcessMessage|+70000000001|spam: you won",
                              "R ProcessMessage|+70000000002|plain",
                              "D ProcessMessage|+70000000002|plain",
                          }));
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{u"see you at 8", u"plain"}));
}

TEST_F(SmsInboxTest, HandledDontContinueEndsTheChain) {
    Register(CLSID_TestRuleDeleter);
    Register(CLSID_TestRuleRecorder);
    StartInbox();
    EXPECT_EQ(Deliver(u"+1", u"spam"), "deleted by " + Name(CLSID_TestRuleDeleter));
    EXPECT_EQ(RulesLog(), (std::vector<std::string>{"D Initialize", "R Initialize", "D ProcessMessage|+1|spam"}));
}

// A crash and a hang each cost their own call: the message stays, the next client still sees
// it, and the next message finds the clients made and initialised again.
TEST_F(SmsInboxTest, AClientThatCrashesOrHangsDoesNotTakeTheInboxDown) {
    Register(CLSID_TestRuleCrasher);
    Register(CLSID_TestRuleHanger);
    Register(CLSID_TestRuleDeleter);
    StartInbox();
    const std::string crasher = Name(CLSID_TestRuleCrasher), hanger = Name(CLSID_TestRuleHanger);

    EXPECT_EQ(Deliver(u"+1", u"crash me"), "kept (" + crasher + " crashed (signal 6))");
    EXPECT_EQ(Deliver(u"+2", u"hang on"), "kept (" + hanger + " did not answer in 1500 ms)");
    EXPECT_EQ(Deliver(u"+3", u"spam after all that"), "deleted by " + Name(CLSID_TestRuleDeleter));
    EXPECT_EQ(Deliver(u"+4", u"fine"), "kept");
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{u"crash me", u"hang on", u"fine"}));

    auto log = RulesLog();
    auto count = [&](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    EXPECT_EQ(count("D ProcessMessage|+1|crash me"), 1);
    EXPECT_EQ(count("D ProcessMessage|+2|hang on"), 1);
    EXPECT_EQ(count("C ProcessMessage|+2|hang on"), 1);  // the crasher keeps what it does not crash on
    EXPECT_EQ(count("C Initialize"), 3);                  // the first worker and one after each death
    EXPECT_EQ(count("D ProcessMessage|+4|fine"), 1);
}

// A client that never comes back from Initialize costs the first message one time limit; it is
// then left out, and the others serve every message.
TEST_F(SmsInboxTest, AClientThatHangsWhileItIsMadeIsLeftOut) {
    Register(CLSID_TestRuleInitHanger);
    Register(CLSID_TestRuleDeleter);
    StartInbox();
    const std::string deleter = Name(CLSID_TestRuleDeleter);
    EXPECT_EQ(Deliver(u"+1", u"spam one"),
              "deleted by " + deleter + " (" + Name(CLSID_TestRuleInitHanger) + " was not made in 1500 ms)");
    EXPECT_EQ(Deliver(u"+2", u"spam two"), "deleted by " + deleter);
    EXPECT_EQ(Deliver(u"+3", u"kept"), "kept");
    EXPECT_EQ(RulesLog(), (std::vector<std::string>{"I Initialize", "D Initialize", "D ProcessMessage|+1|spam one",
                                                    "D ProcessMessage|+2|spam two", "D ProcessMessage|+3|kept"}));
}

// Killed while a client hangs on a message, the inbox takes the worker with it; started again, it
// goes on with the message it had filed instead of filing it twice.
TEST_F(SmsInboxTest, AnInboxEndedMidWayGoesOnWithTheSameMessage) {
    ::setenv("ZEP_SMS_RULE_TIMEOUT_MS", "60000", 1);
    Register(CLSID_TestRuleHanger);
    StartInbox();
    DWORD ticket = 0;
    ASSERT_EQ(zep::phone::QueueIncomingSms(u"+1", nullptr, u"hang here", &ticket), S_OK);
    for (int i = 0; i < 500 && RulesLog().size() < 2; ++i) Sleep(10);
    ASSERT_EQ(RulesLog(), (std::vector<std::string>{"H Initialize", "H ProcessMessage|+1|hang here"}));
    EXPECT_EQ(zep::ListDeviceProcesses().size(), 2u);  // the inbox and its worker
    inbox_->Kill();
    inbox_->Wait();
    // The worker went with it: no process of the device is left.
    for (int i = 0; i < 500 && !zep::ListDeviceProcesses().empty(); ++i) Sleep(10);
    EXPECT_TRUE(zep::ListDeviceProcesses().empty());

    Register(CLSID_TestRuleHanger, 0);
    Register(CLSID_TestRuleRecorder);
    StartInbox();
    std::u16string outcome;
    for (int i = 0; i < 1000 && zep::phone::IncomingSmsOutcome(ticket, &outcome) != S_OK; ++i) Sleep(10);
    EXPECT_EQ(outcome, u"kept");
    EXPECT_EQ(InboxTexts(), std::vector<std::u16string>{u"hang here"});
    EXPECT_EQ(RulesLog().back(), "R ProcessMessage|+1|hang here");
}

TEST_F(SmsInboxTest, TheDeviceToolDeliversListsAndAddsContacts) {
    Register(CLSID_TestRuleDeleter);
    auto tool = [&](std::vector<std::string> args, int status = 0) {
        return zep::testing::RunPhoneTool(device_, std::move(args), status);
    };
    // The device exists once its hidden folder does.
    ASSERT_EQ(zep::phone::AddContact(u"x", u"+0"), S_OK);
    EXPECT_EQ(tool({"sms", "+5", "early"}), "SMS from +5: queued (the SMS inbox is not running; boot the device)\n");
    StartInbox();
    EXPECT_EQ(tool({"contacts", "add", "Boris", "+79990001122"}), "contact Boris <+79990001122>\n");
    EXPECT_EQ(tool({"sms", "+79990001122", "hello"}), "SMS from +79990001122: kept\n");
    EXPECT_EQ(tool({"sms", "+6", "spam!"}), "SMS from +6: deleted by " + Name(CLSID_TestRuleDeleter) + "\n");
    EXPECT_EQ(tool({"sms", "+7", "hi", "--name", "Vera"}), "SMS from +7: kept\n");
    std::vector<zep::phone::StoredMessage> messages;
    ASSERT_EQ(zep::phone::ListSms(zep::phone::SmsFolder::Inbox, &messages), S_OK);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].sender, u"+5");  // the one queued before the inbox ran
    EXPECT_EQ(messages[1].sender, u"Boris <+79990001122>");
    EXPECT_EQ(messages[2].sender, u"Vera <+7>");
    std::string listed = tool({"inbox"});
    EXPECT_NE(listed.find("\tBoris <+79990001122>\thello\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("spam!"), std::string::npos) << listed;
}

}  // namespace
