// The wipe over a booted device's stand-ins: each option bit deletes its own kind of data and
// nothing else; the documents walk leaves a read-only file and deletes links as links.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "device_wipe.h"
#include "service_fixture.h"
#include "zep/debug.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/phone.h"
#include "zep/pimstore.h"

namespace zep::service::testing {
namespace {

namespace fs = std::filesystem;
using zep::phone::NetEntryKind;
using zep::phone::SmsFolder;

// Populate and Count both go through these two lists, so a folder added to one of them is filled
// and checked alike.
constexpr DWORD kPimFolders[] = {olFolderCalendar, olFolderTasks, olFolderContacts, olFolderInfrared, olFolderCities};
constexpr SmsFolder kSmsFolders[] = {SmsFolder::Outbox, SmsFolder::DeletedItems, SmsFolder::SentItems,
                                     SmsFolder::Drafts, SmsFolder::Inbox};

// What a wipe may delete, counted.
struct Counts {
    size_t pim = 0, messages = 0, documents = 0, connections = 0;
    bool operator==(const Counts&) const = default;
};

// Fixture that fills the device with one kind of data for each wipe step, runs the wipe directly,
// without the SMS command and its code, and counts what is left of each kind.
class DeviceWipe : public BootedDevice {
protected:
    void SetUp() override {
        BootedDevice::SetUp();
        // The test process takes the service's image path, so that code asking for its own path
        // gets the device's.
        zep::SetProcessImagePath(kServiceImage);
    }

    // Run again for each case over whatever the last wipe left, so each step must bear existing
    // data. On empty stores it adds five PIM items, five messages, three connections and seven
    // entries under My Documents: two folders, three files and two links.
    void Populate() {
        for (DWORD folder : kPimFolders) ASSERT_EQ(zep::phone::AddPimItem(folder, u"item"), S_OK);
        for (SmsFolder folder : kSmsFolders) {
            DWORD id = 0;
            ASSERT_EQ(zep::phone::StoreSms(folder, u"+100", u"text", &id), S_OK);
        }
        for (NetEntryKind kind : {NetEntryKind::Proxy, NetEntryKind::Vpn, NetEntryKind::WiFi})
            ASSERT_EQ(zep::phone::AddNetEntry(kind, u"office"), S_OK);
        const std::string docs = device.Host("My Documents");
        fs::create_directories(docs + "/Notes/Deep");
        WriteFile(docs + "/letter.txt");
        WriteFile(docs + "/Notes/a.txt");
        WriteFile(docs + "/Notes/Deep/b.txt");
        // Links to what lies outside the folder: the walk must delete them, not what they name.
        fs::create_directories(device.Host("Temp/Kept"));
        WriteFile(device.Host("Temp/Kept/kept.txt"));
        // symlink fails when the name exists, and a case that spares the documents leaves both
        // links behind, so they are removed first.
        fs::remove(docs + "/folder-link");
        fs::remove(docs + "/file-link");
        ASSERT_EQ(::symlink(device.Host("Temp/Kept").c_str(), (docs + "/folder-link").c_str()), 0);
        ASSERT_EQ(::symlink(device.Host("Temp/Kept/kept.txt").c_str(), (docs + "/file-link").c_str()), 0);
    }
    static void WriteFile(const std::string& path) { std::ofstream(path) << 'x'; }

    // The numbers matter only in comparison with an earlier count, since items may pile up from
    // one case to the next.
    Counts Count() {
        Counts c;
        for (DWORD folder : kPimFolders) {
            std::vector<std::u16string> items;
            EXPECT_EQ(zep::phone::ListPimItems(folder, &items), S_OK);
            c.pim += items.size();
        }
        for (SmsFolder folder : kSmsFolders) {
            std::vector<zep::phone::StoredMessage> messages;
            EXPECT_EQ(zep::phone::ListSms(folder, &messages), S_OK);
            c.messages += messages.size();
        }
        std::vector<zep::phone::NetEntry> entries;
        EXPECT_EQ(zep::phone::ListNetEntries(&entries), S_OK);
        c.connections = entries.size();
        for (auto it = fs::recursive_directory_iterator(device.Host("My Documents")); it != fs::end(it); ++it)
            ++c.documents;  // links are not followed
        return c;
    }

    static void Wipe(WORD options) {
        // Everything but the option bits is zero, so what the wipe deletes depends on those bits
        // alone.
        AntiTheftSettings settings{};
        settings.options = options;
        WipeDevice(settings, 0);
    }
};

TEST_F(DeviceWipe, EachOptionBitDeletesItsOwnDataAndNothingElse) {
    struct Case {
        WORD options;
        bool pim, messages, documents, connections;
    } cases[] = {
        {0, false, false, false, false},
        {ANTITHEFT_LOCK_ON_SIM_CHANGE, false, false, false, false},  // not a wipe step
        {ANTITHEFT_WIPE_PIM, true, false, false, false},
        {ANTITHEFT_WIPE_MESSAGES, false, true, false, false},
        {ANTITHEFT_WIPE_DOCUMENTS, false, false, true, false},
        {ANTITHEFT_WIPE_CONNECTIONS, false, false, false, true},
        {ANTITHEFT_WIPE_PIM | ANTITHEFT_WIPE_MESSAGES | ANTITHEFT_WIPE_DOCUMENTS | ANTITHEFT_WIPE_CONNECTIONS, true,
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Populate();
        const Counts before = Count();
        // Without something of each kind to begin with, a count of 0 afterwards would prove
        // nothing.
        ASSERT_GT(before.pim, 0u);
        ASSERT_GT(before.messages, 0u);
        ASSERT_GT(before.documents, 0u);
        ASSERT_GT(before.connections, 0u);
        Wipe(c.options);
        const Counts after = Count();
        // A kind that is not chosen must keep its exact earlier count, not merely stay above zero,
        // so a partial deletion shows too.
        EXPECT_EQ(after.pim, c.pim ? 0 : before.pim);
        EXPECT_EQ(after.messages, c.messages ? 0 : before.messages);
        EXPECT_EQ(after.documents, c.documents ? 0 : before.documents);
        EXPECT_EQ(after.connections, c.connections ? 0 : before.connections);
        EXPECT_TRUE(fs::exists(device.Host("My Documents"))) << "the folder itself stays";
        // Checked in every case, above all for the documents bit: following folder-link or
        // file-link would have deleted this file outside My Documents.
        EXPECT_TRUE(fs::exists(device.Host("Temp/Kept/kept.txt"))) << "a link's target is not the folder's";
    }
}

TEST_F(DeviceWipe, TheDocumentsWalkLeavesAReadOnlyFileAndGoesOn) {
    Populate();
    fs::create_directories(device.Host("My Documents/Locked"));
    WriteFile(device.Host("My Documents/Locked/keep.txt"));
    // A second file beside the read-only one: it must go although its neighbour cannot be deleted,
    // so a failure may not end the walk.
    WriteFile(device.Host("My Documents/Locked/zz.txt"));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\Locked\\keep.txt", FILE_ATTRIBUTE_READONLY));
    Wipe(ANTITHEFT_WIPE_DOCUMENTS);
    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(device.Host("My Documents")); it != fs::end(it); ++it)
        left.push_back(fs::relative(it->path(), device.Host("My Documents")).string());
    // The order in which a directory is read is not fixed, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    // Locked stays because it still holds keep.txt, and a folder that is not empty cannot be
    // removed; everything Populate made is gone.
    EXPECT_EQ(left, (std::vector<std::string>{"Locked", "Locked/keep.txt"}));
    EXPECT_TRUE(fs::exists(device.Host("Temp/Kept/kept.txt")));
    EXPECT_TRUE(fs::is_directory(device.Host("Temp/Kept")));
}

TEST_F(DeviceWipe, TheWalkHandsEachEntryToTheActionAfterItsContents) {
    fs::create_directories(device.Host("Temp/Walk/Sub"));
    WriteFile(device.Host("Temp/Walk/Sub/inner.txt"));
    WriteFile(device.Host("Temp/Walk/top.txt"));
    ASSERT_EQ(::symlink(device.Host("Temp/Walk/Sub").c_str(), device.Host("Temp/Walk/link").c_str()), 0);
    // Static because the action captures nothing, while a static local can be used without a
    // capture. It would keep its entries if the test ran twice in one process, hence the clear.
    static std::vector<std::pair<std::u16string, DWORD>> seen;
    seen.clear();
    // A trailing separator is dropped; the folder itself is not handed over.
    DeleteTree(u"\\Temp\\Walk\\", [](const WCHAR* path, DWORD attributes) { seen.emplace_back(path, attributes); });
    // Maps each path to its position in the walk, so that the order of two entries can be compared
    // by name.
    std::map<std::u16string, size_t> order;
    for (size_t i = 0; i < seen.size(); ++i) order[seen[i].first] = i;
    // Sub, inner.txt, top.txt and link. A walk that went into the link would find inner.txt a
    // second time and hand over five.
    ASSERT_EQ(seen.size(), 4u);
    // Contents come before their folder because a folder can be removed only once it is empty.
    EXPECT_LT(order.at(u"\\Temp\\Walk\\Sub\\inner.txt"), order.at(u"\\Temp\\Walk\\Sub"));
    EXPECT_TRUE(order.count(u"\\Temp\\Walk\\top.txt"));
    const DWORD link = seen[order.at(u"\\Temp\\Walk\\link")].second;
    // A link to a folder shows both attributes. The action needs the second one to tell it from a
    // real folder such as Sub.
    EXPECT_EQ(link & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(seen[order.at(u"\\Temp\\Walk\\Sub")].second & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

// Without the device's message store the message wipe logs on to nothing: one line, then it ends.
TEST(MessageWipe, AFailedLogonEndsTheMessageWipeWithALine) {
    zep::testing::TempDevice device;
    ASSERT_EQ(zep::testing::RunDeviceTool(device.Root(), {"create"}).status, 0);
    fs::remove_all(device.Host(".zep/phone.db"));
    // A directory in place of the store's file cannot be opened as a database, and it also keeps a
    // new file from being created there, so the logon must fail.
    fs::create_directories(device.Host(".zep/phone.db"));
    // Attached before the wipe runs, since a line written with nobody listening would be lost.
    zep::CDebugListener listener;
    ASSERT_TRUE(listener.Attached());
    DeleteAllMessages();
    std::vector<std::string> lines;
    ASSERT_TRUE(zep::testing::Eventually([&] {
        // Take hands over what has arrived since the last call, so the lines are gathered across
        // the polls until at least one is there.
        for (auto& line : listener.Take()) lines.push_back(line);
        return !lines.empty();
    }));
    EXPECT_EQ(lines, std::vector<std::string>{"CEMAPI: FAILED(80040111)at smskill:231"});
}

}  // namespace
}  // namespace zep::service::testing
