// Pocket Outlook's application object registered in a device, used as the wipe uses it, and the
// configuration processor's provisioning documents over the connection entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zep/cfgmgr2.h"
#include "zep/objbase.h"
#include "zep/phone.h"
#include "zep/pimstore.h"
#include "phone_tool.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::phone::NetEntryKind;

// The wipe test fills, empties and recounts exactly these folders, so a folder added here is
// covered by all three steps.
const int kWipeFolders[] = {olFolderCalendar, olFolderTasks, olFolderContacts, olFolderInfrared, olFolderCities};

class PimTest : public ::testing::Test {
protected:
    // The order matters: the tool must have exited, with its registration written, before this
    // process starts COM and looks the class up. The ASSERT lines stop the test when the device is
    // unusable.
    void SetUp() override {
        // The device tool's create registers the server, in a process of its own.
        zep::testing::ChildProcess tool(zep::testing::BinaryDir() + "/zepdevice", {"--device", device_.Root(), "create"});
        ASSERT_TRUE(tool.Started());
        EXPECT_EQ(tool.ReadLine(), "created device " + device_.Root());
        ASSERT_EQ(tool.Wait(), 0);
        // S_OK and not S_FALSE: an initialization left over on this thread from an earlier test
        // would show here.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        // Must come before CoUninitialize, while COM is still up, to give the in-process server a
        // chance to be unloaded between tests.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    // Counts through the phone library and not through the COM collection, so it checks what is
    // stored and not what the collection reports.
    int Count(int folder) {
        std::vector<std::u16string> items;
        EXPECT_EQ(zep::phone::ListPimItems(static_cast<DWORD>(folder), &items), S_OK);
        return static_cast<int>(items.size());
    }

    // Constructed before SetUp and destroyed after TearDown, so the device outlives the COM
    // session that uses it.
    zep::testing::TempDevice device_;
};

TEST_F(PimTest, TheWipeRemovesEveryItemByPositionUntilTheCountIsZero) {
    // Three items go into each folder; the contact added next makes contacts the one folder with
    // four.
    for (int folder : kWipeFolders)
        for (int i = 0; i < 3; ++i) ASSERT_EQ(zep::phone::AddPimItem(folder, u"item"), S_OK);
    ASSERT_EQ(zep::phone::AddContact(u"Anna", u"+7916"), S_OK);
    EXPECT_EQ(zep::phone::SenderAddress(u"+7916"), u"Anna <+7916>");

    IPOutlookApp* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    IFolder* early = nullptr;
    // The same call succeeds after Logon, so this failure comes from the missing logon and not
    // from the folder.
    EXPECT_EQ(app->GetDefaultFolder(olFolderTasks, &early), E_FAIL);  // not logged on
    ASSERT_EQ(app->Logon(0), S_OK);
    for (int folder : kWipeFolders) {
        IFolder* f = nullptr;
        ASSERT_EQ(app->GetDefaultFolder(folder, &f), S_OK) << folder;
        IPOutlookItemCollection* items = nullptr;
        ASSERT_EQ(f->get_Items(&items), S_OK);
        int count = 0;
        ASSERT_EQ(items->get_Count(&count), S_OK);
        EXPECT_EQ(count, folder == olFolderContacts ? 4 : 3);
        // Positions start at 1 and the rest move down after each removal, so the first is taken
        // every time. Passing a rising position would fail: with three items, removing 1 and then
        // 2 leaves one item, and position 3 no longer exists.
        for (int i = 0; i < count; ++i) EXPECT_EQ(items->Remove(1), S_OK);
        // The count is asked again, since the local value is still the one from before the
        // removals.
        EXPECT_EQ(items->get_Count(&count), S_OK);
        EXPECT_EQ(count, 0);
        // In an empty collection even the first position is out of range.
        EXPECT_EQ(items->Remove(1), E_INVALIDARG);
        items->Release();
        f->Release();
    }
    IFolder* other = nullptr;
    // 11 is no default folder; the call must refuse it and leave no pointer behind that a caller
    // might release.
    EXPECT_EQ(app->GetDefaultFolder(11, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(app->Logoff(), S_OK);
    app->Release();
    // Runs after the application is released, so the items must be gone from the device and not
    // just from the closed session.
    for (int folder : kWipeFolders) EXPECT_EQ(Count(folder), 0);
    // The contact went with the folder: its number's SMS come bare now.
    EXPECT_EQ(zep::phone::SenderAddress(u"+7916"), u"+7916");
}

// Taking the middle of three tells removal by position from removal of the first or last item, and
// shows that the others keep their order.
TEST_F(PimTest, RemovalByPositionTakesThatItem) {
    for (const char16_t* text : {u"a", u"b", u"c"}) ASSERT_EQ(zep::phone::AddPimItem(olFolderTasks, text), S_OK);
    ASSERT_EQ(zep::phone::RemovePimItemAt(olFolderTasks, 2), S_OK);
    std::vector<std::u16string> items;
    ASSERT_EQ(zep::phone::ListPimItems(olFolderTasks, &items), S_OK);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"a", u"c"}));
    // Two items are left, so 3 is just past the end and 0 just before the start. Both edges must
    // be refused.
    EXPECT_EQ(zep::phone::RemovePimItemAt(olFolderTasks, 3), E_INVALIDARG);
    EXPECT_EQ(zep::phone::RemovePimItemAt(olFolderTasks, 0), E_INVALIDARG);
    EXPECT_EQ(zep::phone::AddPimItem(12, u"x"), E_INVALIDARG);
}

// Gives one kind per stored entry, duplicates included, so the size of the result is also the
// number of entries.
std::vector<NetEntryKind> Kinds() {
    std::vector<zep::phone::NetEntry> entries;
    EXPECT_EQ(zep::phone::ListNetEntries(&entries), S_OK);
    std::vector<NetEntryKind> kinds;
    for (const auto& e : entries) kinds.push_back(e.kind);
    return kinds;
}

TEST(ProvisioningTest, EachDocumentRemovesOnlyItsKindOfEntry) {
    zep::testing::TempDevice device;
    struct Case {
        const char16_t* document;
        NetEntryKind removed;
    } const cases[] = {
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/></wap-provisioningdoc>", NetEntryKind::Proxy},
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_VPNEntries\"/></wap-provisioningdoc>", NetEntryKind::Vpn},
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_WiFiEntries\"/></wap-provisioningdoc>", NetEntryKind::WiFi},
    };
    for (const auto& c : cases) {
        // Each case starts with one entry of every kind, so a document that removes too much is
        // noticed as well as one that removes nothing.
        for (NetEntryKind kind : {NetEntryKind::Proxy, NetEntryKind::Vpn, NetEntryKind::WiFi})
            ASSERT_EQ(zep::phone::AddNetEntry(kind, u"entry"), S_OK);
        LPWSTR result = nullptr;
        ASSERT_EQ(DMProcessConfigXML(c.document, CFGFLAG_PROCESS, &result), S_OK);
        ASSERT_NE(result, nullptr);
        // A processed document comes back unchanged as the result, in memory the caller must free
        // with delete[].
        EXPECT_EQ(std::u16string(result), c.document);
        delete[] result;
        for (NetEntryKind kind : Kinds()) EXPECT_NE(kind, c.removed);
        // Two entries left, none of the removed kind, means the other two kinds both survived.
        EXPECT_EQ(Kinds().size(), 2u);
        // Empties the list for the next case. Without this the second case would start with five
        // entries and end with three instead of two.
        for (NetEntryKind kind : {NetEntryKind::Proxy, NetEntryKind::Vpn, NetEntryKind::WiFi})
            ASSERT_EQ(zep::phone::DeleteNetEntries(kind), S_OK);
    }
}

TEST(ProvisioningTest, DocumentsOfAnotherFormChangeNothing) {
    zep::testing::TempDevice device;
    ASSERT_EQ(zep::phone::AddNetEntry(NetEntryKind::Proxy, u"p"), S_OK);
    struct Case {
        const char16_t* document;
        DWORD flags;
        HRESULT expected;
    } const cases[] = {
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/></wap-provisioningdoc>", CFGFLAG_METADATA,
         E_INVALIDARG},
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/>", CFGFLAG_PROCESS, E_INVALIDARG},
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"></wap-provisioningdoc>", CFGFLAG_PROCESS,
         E_INVALIDARG},
        {u"<wap-provisioningdoc><characteristic type=\"CM_ProxyEntries\"/></wap-provisioningdoc>", CFGFLAG_PROCESS,
         E_INVALIDARG},
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/></wap-provisioningdoc>x", CFGFLAG_PROCESS,
         E_INVALIDARG},
        // An unknown kind anywhere stops the whole document, the proxies of its first element too.
        {u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/><nocharacteristic type=\"CM_Other\"/>"
         u"</wap-provisioningdoc>",
         CFGFLAG_PROCESS, E_NOTIMPL},
        {u"", CFGFLAG_PROCESS, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // A non-null start value proves that the call itself writes null on failure; the pointer
        // is never followed.
        LPWSTR result = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(DMProcessConfigXML(c.document, c.flags, &result), c.expected) << std::string(c.document, c.document + 20);
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(DMProcessConfigXML(nullptr, CFGFLAG_PROCESS, nullptr), E_INVALIDARG);
    // The one proxy added at the top has outlived every refused document, which also gives the
    // accepted document below something to remove.
    EXPECT_EQ(Kinds(), std::vector<NetEntryKind>{NetEntryKind::Proxy});
    // Spaces between the parts and no result wanted.
    EXPECT_EQ(DMProcessConfigXML(u" <wap-provisioningdoc >\n  <nocharacteristic type='CM_ProxyEntries' />\n"
                                 u"</wap-provisioningdoc>\n",
                                 CFGFLAG_PROCESS, nullptr),
              S_OK);
    EXPECT_TRUE(Kinds().empty());
}

TEST(PimToolTest, PimAndNetFromTheCommandLine) {
    zep::testing::TempDevice device;
    // Ties the tool to this device; the helper also checks the exit status, so calls that ignore
    // the output still test success or refusal.
    auto tool = [&](std::vector<std::string> args, int status = 0) {
        return zep::testing::RunPhoneTool(device, std::move(args), status);
    };
    tool({"create"});
    EXPECT_EQ(tool({"pim", "add", "tasks", "buy milk"}), "tasks: buy milk\n");
    // A folder can be given by number as well as by name: 9 is answered as calendar.
    EXPECT_EQ(tool({"pim", "add", "9", "meeting"}), "calendar: meeting\n");
    EXPECT_EQ(tool({"contacts", "add", "Anna", "+7916"}), "contact Anna <+7916>\n");
    EXPECT_EQ(tool({"net", "add", "wifi", "home"}), "net wifi: home\n");
    // An unknown kind of entry or folder ends with status 2 and, as the listing below shows,
    // stores nothing.
    tool({"net", "add", "modem", "x"}, 2);
    tool({"pim", "add", "notes", "x"}, 2);
    // Compares the whole listing, so its order, the tabs and the absence of empty folders are all
    // fixed here.
    EXPECT_EQ(tool({"pim"}), "calendar\tmeeting\ntasks\tbuy milk\ncontacts\tAnna\nnet wifi\thome\n");
}

}  // namespace
