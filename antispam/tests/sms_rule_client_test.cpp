// The rule client as the SMS inbox meets it: antispam.dll registered on the device, its client
// made through COM, and each incoming message judged against the lists and a stand-in of the
// resident service that answers on the channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "fake_message_store.h"
#include "zep/antispam/antispam.h"
#include "zep/engine/zep_codes.h"
#include "zep/handle.h"
#include "zep/module.h"
#include "zep/sync.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace {

using namespace antispam_test;

constexpr WCHAR kFolder[] = u"\\Program Files\\ZEP";

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// The service's side of the question: takes each event from Callback_SM, keeps it, and answers
// 3 (delete) for the black list and 0 for everything else, as the service's rules would.
class CServiceStandIn {
public:
    // Creates the channel objects before the thread starts and before a test can deliver a
    // message, so the client finds somewhere to put its question.
    CServiceStandIn() {
        CreateShared(Callback_SM, 0);
        CreateShared(CALLBACK_RESULT, 0);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve waits at most 50 ms for a question, so the join is short. The objects are closed after
    // it because the thread uses them until it ends.
    ~CServiceStandIn() {
        running_ = false;
        thread_.join();
        CloseShared(Callback_SM);
        CloseShared(CALLBACK_RESULT);
    }
    // Returns a copy made under the lock, as the serving thread may append while a test reads.
    std::vector<ScanEvent> Questions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return questions_;
    }

private:
    void Serve() {
        while (running_) {
            ScanEvent event{};
            if (GetShared(Callback_SM, &event, sizeof(event), 50) != 0) continue;
            {
                // The question is stored before the answer is sent. A client that got its answer
                // has thus returned to a test that can already see the question, with no waiting.
                // The lock is dropped before the put, which may block.
                std::lock_guard<std::mutex> lock(mutex_);
                questions_.push_back(event);
            }
            const DWORD answer = event.par == SENDER_BLACK_LIST ? 3 : 0;
            AddShared(CALLBACK_RESULT, &answer, sizeof(answer), 2000);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<ScanEvent> questions_;
    std::thread thread_;
};

// Gives each test a fresh device with the library registered, one black-listed and one
// white-listed number, and a client made through COM over the fake store. At this point no service
// counts as running: a test calls StartService for that, and creates a CServiceStandIn if
// questions are to be answered.
class SmsRuleClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The device as the suite installs it: the library registered through the device tool.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, scratch_.put(), nullptr),
                  ERROR_SUCCESS);
        scratch_.reset();
        const std::string tool = zep::testing::BinaryDir() + "/zepdevice";
        const std::string command = tool + " --device " + device_.Root() + " regsvr antispam.dll >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        module_ = LoadLibraryW(u"antispam.dll");
        ASSERT_NE(module_, nullptr);
        auto create = reinterpret_cast<void (*)(IAntispam**)>(GetProcAddress(module_, "CreateAntispamObject"));
        ASSERT_NE(create, nullptr);
        create(&antispam_);
        ASSERT_NE(antispam_, nullptr);
        ASSERT_EQ(antispam_->SetFolder(kFolder), S_OK);
        ASSERT_EQ(antispam_->OpenList(AS_LIST_BLACK, TRUE, &black_), S_OK);
        ASSERT_EQ(antispam_->OpenList(AS_LIST_WHITE, TRUE, &white_), S_OK);
        AddEntry(black_, u"+79160000001", u"");
        AddEntry(white_, u"5550001", u"");

        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_SmsRuleClient, nullptr, CLSCTX_INPROC_SERVER, IID_IMailRuleClient,
                                   reinterpret_cast<void**>(&client_)),
                  S_OK);
        // Starts as "none", so the write access expected below must have been set by the client.
        MRCACCESS access = MRC_ACCESS_NONE;
        ASSERT_EQ(client_->Initialize(&store_, &access), S_OK);
        EXPECT_EQ(access, MRC_ACCESS_WRITE);
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ended SetUp early, hence the null checks. The objects
        // are released before FreeLibrary because their code lies in the library.
        if (client_) client_->Release();
        if (black_) black_->Release();
        if (white_) white_->Release();
        if (antispam_) antispam_->Release();
        CoUninitialize();
        if (module_) FreeLibrary(module_);
    }

    // An ASSERT here leaves this helper only, not the caller, though the test is still marked as
    // failed. The entry is zeroed first so that fields not set here, such as the expiry, hold 0.
    static void AddEntry(IAntispamList* list, const std::u16string& number, const std::u16string& text) {
        AntispamEntry entry{};
        entry.typeMask = AS_TYPE_SMS;
        zep::WideCopy(entry.number, AS_NUMBER_CHARS, number);
        zep::WideCopy(entry.text, AS_TEXT_CHARS, text);
        ASSERT_EQ(list->Add(&entry), S_OK);
        ASSERT_EQ(list->Save(), S_OK);
    }
    // The service runs: its configuration published, the SDK front's event there.
    void StartService(DWORD flags) {
        // May be called again within a test to change the flags. The new event handle is opened
        // before reset closes the old one, so the named event does not vanish in between.
        ASSERT_EQ(antispam_->SetFlags(flags), S_OK);
        ASSERT_EQ(antispam_->Apply(), S_OK);
        unloadEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, u"ZEP_UnloadEvent"));
        ASSERT_TRUE(unloadEvent_.valid());
    }
    struct Outcome {
        HRESULT hr;
        MRCHANDLED handled;
        ULONG eventType;
    };
    // Sets both properties. A test that needs one of them absent fills the store itself and calls
    // the overload without arguments.
    Outcome Deliver(const std::u16string& sender, const std::u16string& text) {
        store_.message.sender = sender;
        store_.message.subject = text;
        return Deliver();
    }
    Outcome Deliver() {
        char message[] = "message", folder[] = "folder";
        // The starting values match no expected result, so a client that returns without setting
        // the handled state fails the comparison instead of passing by luck.
        Outcome out{E_UNEXPECTED, static_cast<MRCHANDLED>(77), 0};
        // 7 and 6 are the byte lengths of "message" and "folder" without terminators, as the fake
        // store compares them.
        out.hr = client_->ProcessMessage(&store_, 7, reinterpret_cast<LPENTRYID>(message), 6,
                                         reinterpret_cast<LPENTRYID>(folder), &out.eventType, &out.handled);
        return out;
    }

    // Declared first and so destroyed last, after the key and event handles that belong to the
    // device are closed.
    zep::testing::TempDevice device_;
    zep::UniqueKey scratch_;
    HMODULE module_ = nullptr;
    IAntispam* antispam_ = nullptr;
    IAntispamList* black_ = nullptr;
    IAntispamList* white_ = nullptr;
    IMailRuleClient* client_ = nullptr;
    zep::UniqueHandle unloadEvent_;
    CFakeStore store_;
};

TEST_F(SmsRuleClient, RegisteredForTheInbox) {
    zep::UniqueKey key;
    const std::u16string classKey = std::u16string(u"CLSID\\") + CLSID_SmsRuleClient_String + u"\\InprocServer32";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
    WCHAR path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    ASSERT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size),
              ERROR_SUCCESS);
    // Compares the file name alone, as the folder depends on the installation. With no backslash
    // in the path, rfind gives npos, npos + 1 wraps to 0 and the whole text is compared.
    EXPECT_TRUE(zep::WideEqualNoCase(std::u16string_view(path).substr(std::u16string_view(path).rfind(u'\\') + 1),
                                     u"antispam.dll"))
        << zep::WideToUtf8(path);
    // The registry reports bytes with the terminator: a bare "antispam.dll" would be (12 + 1) * 2
    // = 26.
    EXPECT_EQ(size, (zep::WideLength(path) + 1) * 2);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules", 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    DWORD one = 0;
    size = sizeof(one);
    ASSERT_EQ(RegQueryValueExW(key.get(), CLSID_SmsRuleClient_String, nullptr, nullptr, reinterpret_cast<BYTE*>(&one),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(one, 1u);

    auto unregister = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, key.put()), ERROR_FILE_NOT_FOUND);
    // The Rules key itself must survive unregistering, since it is shared by all rule clients;
    // only this client's value goes.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules", 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key.get(), CLSID_SmsRuleClient_String, nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    IUnknown* object = nullptr;
    // The client made in SetUp is still alive, but with the class key gone COM can make no new
    // one.
    EXPECT_EQ(CoCreateInstance(CLSID_SmsRuleClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(SmsRuleClient, ClassObjectAndUnloading) {
    auto getClass = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass && canUnload);
    // Points at itself so as not to be null: the null expected further down must then have been
    // written by the library.
    void* object = &object;
    // IID_IStream merely serves as a class id that the library does not offer.
    EXPECT_EQ(getClass(IID_IStream, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(canUnload(), S_FALSE);  // the client lives

    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClass(CLSID_SmsRuleClient, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The outer pointer is not a real object, so the factory has to refuse aggregation without
    // calling through it.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // With the factory and the client both released below, this lock is the one thing left that
    // keeps the library loaded.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    client_->Release();
    // Cleared so that TearDown does not release the client a second time.
    client_ = nullptr;
    EXPECT_EQ(canUnload(), S_FALSE);  // locked
    // A different factory object undoes the lock, which shows that the lock count belongs to the
    // library and not to one factory.
    ASSERT_EQ(getClass(CLSID_SmsRuleClient, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(SmsRuleClient, ClassObjectWritesNoTraceFile) {
    // A link planted where a trace file could go: the class object never writes through it.
    const std::string target = device_.Root() + "/target";
    { std::ofstream(target) << "kept"; }
    std::filesystem::create_directory(device_.Root() + "/temp");
    // The link leads to the file holding "kept", so writing through it would change that text, and
    // replacing it would fail the symlink check at the end.
    std::filesystem::create_symlink(target, device_.Root() + "/temp/1");
    auto getClass = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClass(CLSID_SmsRuleClient, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->Release();
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(device_.Root() + "/temp/1"));
}

TEST_F(SmsRuleClient, EachSenderWithEachFlagsValue) {
    struct {
        const char* name;
        std::u16string sender;
        DWORD flags;
        SmsVerdict verdict;
        bool deleted;
    } cases[] = {
        {"black-listed number", u"89160000001", 1, SENDER_BLACK_LIST, true},
        {"black-listed number, flags 0", u"89160000001", 0, SENDER_BLACK_LIST, true},
        {"white-listed number", u"5550001", 1, SENDER_WHITELIST, false},
        {"white-listed number, flags 0", u"5550001", 0, SENDER_WHITELIST, false},
        {"contact, flags 1", u"Mom <5550002>", 1, SENDER_WHITELIST, false},
        {"contact, flags 0", u"Mom <5550002>", 0, SENDER_CONTACT, false},
        {"unknown number", u"5550003", 1, SENDER_UNKNOWN, false},
        {"unknown number, flags 0", u"5550003", 0, SENDER_UNKNOWN, false},
    };
    CServiceStandIn service;
    std::size_t asked = 0;
    for (const auto& c : cases) {
        StartService(c.flags);
        // The fake counts deletions over its whole life, so the count starts anew for each case.
        store_.folder.deletes = 0;
        const Outcome out = Deliver(c.sender, u"hello there");
        EXPECT_EQ(out.hr, S_OK) << c.name;
        EXPECT_EQ(out.handled, c.deleted ? MRC_HANDLED_DONTCONTINUE : MRC_NOT_HANDLED) << c.name;
        EXPECT_EQ(store_.folder.deletes, c.deleted ? 1 : 0) << c.name;
        // The event type and the deleted entry have a meaning only after a deletion, so they are
        // not checked for messages that stay.
        if (c.deleted) {
            EXPECT_EQ(out.eventType, fnevObjectDeleted) << c.name;
            EXPECT_EQ(store_.folder.deletedEntry, "message") << c.name;
        }
        const auto questions = service.Questions();
        ASSERT_EQ(questions.size(), ++asked) << c.name;
        const ScanEvent& q = questions.back();
        EXPECT_EQ(q.ev, EVENT_SMS_CHECK) << c.name;
        EXPECT_EQ(q.par, static_cast<int>(c.verdict)) << c.name;
        EXPECT_EQ(q.monitorID, 5) << c.name;
        EXPECT_EQ(q.id, 0) << c.name;
        EXPECT_EQ(std::u16string(q.name), u"hello there") << c.name;
    }
    // Question 4 comes from "Mom <5550002>" with flags 1: the service gets the extracted number,
    // not the whole address.
    EXPECT_EQ(std::u16string(service.Questions()[4].extra), u"5550002");
    // Every MAPI object was given back.
    EXPECT_EQ(store_.message.Refs(), 0u);
    EXPECT_EQ(store_.folder.Refs(), 0u);
}

TEST_F(SmsRuleClient, QuestionTravelsOnObjectsOfTheDevicesUserOnly) {
    CServiceStandIn service;
    StartService(1);
    ASSERT_EQ(Deliver(u"5550003", u"private text").hr, S_OK);
    ASSERT_EQ(service.Questions().size(), 1u);
    // The channel's mappings and events, like every named object, are the user's alone.
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(device_.Root() + "/.zep/objects")) {
        // symlink_status looks at the entry itself; following a link would hide it and report its
        // target's permissions.
        const auto status = std::filesystem::symlink_status(entry.path());
        EXPECT_FALSE(std::filesystem::is_symlink(status)) << entry.path();
        const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
        // No bit for group or others may be set: mode 0600 leaves nothing under the mask 0077,
        // while 0640 would leave 0040.
        EXPECT_EQ(status.permissions() & others, std::filesystem::perms::none) << entry.path();
        ++seen;
    }
    // Without this the test would pass on an empty folder, having checked nothing.
    EXPECT_GT(seen, 0);
}

TEST_F(SmsRuleClient, LongTextReachesTheServiceCutTo255) {
    CServiceStandIn service;
    StartService(1);
    // The expected cut is 200 times "a" and 55 times "b", so the change of letter shows that the
    // text was kept from its start. Reading it back as a string also needs a terminator after
    // character 255.
    const std::u16string text = Repeat(u'a', 200) + Repeat(u'b', 100);
    ASSERT_EQ(Deliver(u"5550003", text).hr, S_OK);
    const auto questions = service.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(std::u16string(questions[0].name), text.substr(0, 255));
}

TEST_F(SmsRuleClient, WithoutTheServiceEveryMessageStaysUnasked) {
    CServiceStandIn service;
    // Neither event: nothing asked.
    Outcome out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    // The configuration applied but the SDK front's event missing.
    ASSERT_EQ(antispam_->Apply(), S_OK);
    out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    // Both there, then the anti-spam stopped.
    StartService(1);
    // The SDK front's event still exists here, so Stop alone must be enough to end the questions.
    ASSERT_EQ(antispam_->Stop(), S_OK);
    out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    EXPECT_TRUE(service.Questions().empty());
    EXPECT_EQ(store_.folder.deletes, 0);
}

TEST_F(SmsRuleClient, QuestionThatCannotBePutLeavesTheMessage) {
    // The slot holds a question nobody takes: after the put's time limit the message stays.
    StartService(1);
    ASSERT_NE(CreateShared(Callback_SM, 0), nullptr);
    ScanEvent stuck{};
    ASSERT_EQ(AddShared(Callback_SM, &stuck, sizeof(stuck), 0), 0u);
    const DWORD start = GetTickCount();
    const Outcome out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    // A lower bound of just under five seconds, proving that the client waited for the slot rather
    // than giving up at once. The unsigned difference stays right even if the tick count wraps.
    EXPECT_GE(GetTickCount() - start, 4900u);
    CloseShared(Callback_SM);
}

TEST_F(SmsRuleClient, ServiceGoneWhileTheClientWaitsLeavesTheMessage) {
    // The question is put but never answered; the service's event goes away meanwhile.
    StartService(1);
    std::thread service([this] {
        Sleep(1000);
        unloadEvent_.reset();
    });
    const Outcome out = Deliver(u"89160000001", u"hello");
    // Joined before the checks, so the thread is finished with the fixture's event handle before
    // TearDown and the members' destruction.
    service.join();
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    EXPECT_EQ(store_.folder.deletes, 0);
}

TEST_F(SmsRuleClient, EmptyListFolderStillAsksByTheSendersForm) {
    CServiceStandIn service;
    // A null folder means no lists, so the black-listed number is judged by its form alone. It is
    // a bare number, hence "unknown" in the question.
    ASSERT_EQ(antispam_->SetFolder(nullptr), S_OK);
    StartService(0);
    const Outcome out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.hr, S_OK);
    const auto questions = service.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].par, static_cast<int>(SENDER_UNKNOWN));
}

TEST_F(SmsRuleClient, FolderTooLongForTheListsKeepsTheMessageUnasked) {
    CServiceStandIn service;
    StartService(1);
    zep::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_WRITE, key.put()), ERROR_SUCCESS);
    // 201 characters, above the 127 that fit. The value is written straight to the registry, so
    // the client meets it without the library's own setter in between.
    const std::u16string folder = u"\\" + Repeat(u'x', 200);
    ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * 2)),
              ERROR_SUCCESS);
    const Outcome out = Deliver(u"89160000001", u"hello");
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.handled, MRC_NOT_HANDLED);
    // Unlike an empty folder, which still leads to a question, a folder that does not fit stops
    // the client before it asks.
    EXPECT_TRUE(service.Questions().empty());
}

TEST_F(SmsRuleClient, MessagingFailuresReturnTheirCodeAndHandleNothing) {
    CServiceStandIn service;
    StartService(1);
    // Each case breaks one step of the client's work. The deletes column shows how far it got: the
    // count is 1 only where the folder was opened and the deletion itself failed.
    struct {
        const char* name;
        HRESULT openMessage, openFolder, deleteResult;
        bool subject, sender;
        HRESULT expected;
        int deletes;
    } cases[] = {
        {"message cannot be opened", MAPI_E_INVALID_ENTRYID, S_OK, S_OK, true, true, MAPI_E_INVALID_ENTRYID, 0},
        {"no text", S_OK, S_OK, S_OK, false, true, MAPI_E_NOT_FOUND, 0},
        {"no sender", S_OK, S_OK, S_OK, true, false, MAPI_E_NOT_FOUND, 0},
        {"folder cannot be opened", S_OK, MAPI_E_NO_ACCESS, S_OK, true, true, MAPI_E_NO_ACCESS, 0},
        {"delete fails", S_OK, S_OK, E_FAIL, true, true, E_FAIL, 1},
    };
    for (const auto& c : cases) {
        // All settings of the fake store are rewritten for each case, so no failure carries over
        // to the next.
        store_.openMessageResult = c.openMessage;
        store_.openFolderResult = c.openFolder;
        store_.folder.deleteResult = c.deleteResult;
        store_.folder.deletes = 0;
        // An empty optional makes GetProps succeed with a warning and put MAPI_E_NOT_FOUND in the
        // property. The client has to take the expected code from there.
        store_.message.subject = c.subject ? std::optional<std::u16string>(u"hi") : std::nullopt;
        store_.message.sender = c.sender ? std::optional<std::u16string>(u"89160000001") : std::nullopt;
        const Outcome out = Deliver();
        EXPECT_EQ(out.hr, c.expected) << c.name;
        EXPECT_EQ(out.handled, MRC_NOT_HANDLED) << c.name;
        EXPECT_EQ(store_.folder.deletes, c.deletes) << c.name;
        // Whatever was opened before the failure must have been released, on every one of these
        // paths.
        EXPECT_EQ(store_.message.Refs(), 0u) << c.name;
        EXPECT_EQ(store_.folder.Refs(), 0u) << c.name;
    }
}

}  // namespace
