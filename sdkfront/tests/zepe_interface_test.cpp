// The exports' own results: initialisation and its failures, the path rules, the plain answers,
// the monitors and what is refused before initialisation.
#include <dlfcn.h>

#include "zepe_fixture.h"
#include "zep/engine/io_object.h"
#include "zep/sync.h"

namespace zepe::testing {
namespace {

// Loads the front library and calls its exports, comparing return codes and out values with fixed
// expectations. The first test resolves the names itself with dlsym; the others go through the
// fixture's `zepe` object and begin uninitialised, so a test that needs a running front calls
// Start() first. Results come in two styles that have to be kept apart: HRESULTs such as
// E_UNEXPECTED, and plain small numbers such as 2, 3 or 13. Settings and registrations persist
// between calls, so many expectations depend on the calls made above them in the same test.
TEST(ZepeLibrary, ExportsExactlyTheThirtyOneNames) {
    const std::string path = zep::testing::BinaryDir() + "/zepe.so";
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails at
    // this assertion with the loader's text instead of at some later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (int n : {2, 3, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 18, 20, 22, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36,
                  37, 38, 39, 40}) {
        char name[16];
        // The number is padded to two digits, so 2 gives "zepef02"; seven characters and the
        // terminator fit the 16 bytes.
        std::snprintf(name, sizeof name, "zepef%02d", n);
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // A lookup through the handle also searches the libraries zepe needs (the object scanner's
    // exports): none of these may be zepe's own.
    for (const char* hidden : {"zepef01", "zepef04", "zepef07", "zepef11", "zepef41", "CreateShared", "AskCallback",
                               "CreateIfNeeded", "torvikfn0"}) {
        void* symbol = dlsym(library, hidden);
        Dl_info info{};
        // A name that is not found passes at once. For a found one, dladdr names the object file
        // that holds the address, and the check fails only if that file is zepe.so.
        if (symbol && dladdr(symbol, &info) && info.dli_fname) {
            EXPECT_EQ(std::string(info.dli_fname).find("zepe.so"), std::string::npos) << hidden;
        }
    }
    dlclose(library);
}

TEST_F(ZepeTest, PlainAnswersAndRefusalsBeforeInitialisation) {
    int out = 0;
    EXPECT_EQ(zepe.GetInterfaceVersion(&out), S_OK);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(zepe.GetSdkVersion(&out), S_OK);
    EXPECT_EQ(out, 0x00010010);
    EXPECT_EQ(zepe.GetSdkVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(zepe.GetInterfaceVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(zepe.NotImplemented12(), E_NOTIMPL);
    EXPECT_EQ(zepe.NotImplemented14(), E_NOTIMPL);
    EXPECT_EQ(zepe.Ignored25(1, 2), 0);
    EXPECT_EQ(zepe.Ignored30(1, 2), E_UNEXPECTED);
    EXPECT_EQ(zepe.Ignored31(3, 4), E_UNEXPECTED);

    // Uninitialize answers with the plain number 2 here, while the calls below refuse with
    // E_UNEXPECTED.
    EXPECT_EQ(zepe.Uninitialize(), 2);
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\bases.set", 1, 0, 0, 0, 1, &result), E_UNEXPECTED);
    EXPECT_EQ(zepe.ScanSystemMemory(1, 0, 0, 0, 1, nullptr), E_UNEXPECTED);
    EXPECT_EQ(zepe.ReloadBases(), E_UNEXPECTED);
    EXPECT_EQ(zepe.WaitForAllScans(), E_UNEXPECTED);
    EXPECT_EQ(zepe.CancelScan(1), E_UNEXPECTED);
    EXPECT_EQ(zepe.CancelAllScans(), E_UNEXPECTED);
    EXPECT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(zepe.RemoveMonitor(1), E_UNEXPECTED);
    BasesInfo info{};
    EXPECT_EQ(zepe.GetBasesInfo(&info), E_UNEXPECTED);

    // The settings that take no initialisation.
    EXPECT_EQ(zepe.SetSlowdownLevel(8), 2) << "above 7";
    EXPECT_EQ(zepe.SetSlowdownLevel(7), 0);
    EXPECT_EQ(zepe.GetSlowdownLevel(&out), 0);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(zepe.SetSlowdownLevel(9), 2);
    EXPECT_EQ(zepe.GetSlowdownLevel(&out), 0);
    EXPECT_EQ(out, 7) << "a refused level keeps the old one";
    EXPECT_EQ(zepe.GetSlowdownLevel(nullptr), 2);
    // Zero is accepted but does not mean an empty queue: it reads back as 100, while 3 reads back
    // as 3.
    EXPECT_EQ(zepe.SetQueueLimit(0), 0);
    EXPECT_EQ(zepe.GetQueueLimit(&out), 0);
    EXPECT_EQ(out, 100);
    EXPECT_EQ(zepe.SetQueueLimit(3), 0);
    EXPECT_EQ(zepe.GetQueueLimit(&out), 0);
    EXPECT_EQ(out, 3);
}

TEST_F(ZepeTest, InitializeRefusesMissingAndUnloadableBases) {
    EXPECT_EQ(Start(u"\\missing.set"), static_cast<HRESULT>(0x8004025B));
    EXPECT_FALSE(initialised);

    // Bases that the engine cannot load: the engine's code as a plain number.
    WriteFileBytes(u"\\damaged.set", std::string(100, '\x11'));
    // The file exists this time, so the refusal comes from loading it and not from the path rule.
    // 13 is positive and SUCCEEDED() would accept it, so callers have to compare with S_OK.
    EXPECT_EQ(Start(u"\\damaged.set"), 13);
    EXPECT_FALSE(initialised);
    // The failed start gave everything back: no unload event, and a later start works.
    HANDLE unload = OpenEventW(0, FALSE, u"ZEP_UnloadEvent");
    EXPECT_EQ(unload, nullptr);
    if (unload) CloseHandle(unload);
    ASSERT_EQ(Start(), S_OK);
    unload = OpenEventW(0, FALSE, u"ZEP_UnloadEvent");
    EXPECT_NE(unload, nullptr) << "exists while the scanning side runs";
    // A named event lives as long as any handle to it is open, so a handle kept here would hold
    // the name after the scanning side is gone.
    if (unload) CloseHandle(unload);
    int result = -1;
    WriteFileBytes(u"\\found.com", TestFileText());
    EXPECT_EQ(zepe.ScanFile(u"\\found.com", 1, 0, 0, 0, 5, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
}

// Takes the device manager away from the fixture, which makes the packet filter's start fail while
// the scanning side still comes up.
class ZepeWithoutDeviceManager : public ZepeTest {
protected:
    bool WithDeviceManager() const override { return false; }
};

TEST_F(ZepeWithoutDeviceManager, APacketFilterThatCannotStartFailsButLeavesTheFrontInitialised) {
    // 3 reports the failed filter, yet the front counts as initialised: the scan below works.
    EXPECT_EQ(Start(), 3);
    int result = -1;
    WriteFileBytes(u"\\found.com", TestFileText());
    EXPECT_EQ(zepe.ScanFile(u"\\found.com", 1, 0, 0, 0, 6, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
    // 0 shows there was something to take down; a front that was never initialised answers 2.
    EXPECT_EQ(zepe.Uninitialize(), 0);
}

TEST_F(ZepeTest, SecondInitializeChangesOnlyTheSlowdownLevel) {
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(zepe.SetSlowdownLevel(5), 0);
    // The call is refused and its paths are ignored, but it still resets the slowdown level: 5 was
    // set above and 1 is read below.
    EXPECT_EQ(zepe.Initialize(u"\\Other", u"\\missing.set", nullptr, 0), E_UNEXPECTED);
    int level = 0;
    EXPECT_EQ(zepe.GetSlowdownLevel(&level), 0);
    EXPECT_EQ(level, 1);
    WCHAR buffer[300];
    std::uint32_t length = 0;
    EXPECT_EQ(zepe.GetBasesPath(300, buffer, &length), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"\\bases.set");
    // The callback given first still answers.
    WriteFileBytes(u"\\clean.txt", std::string(100, 'c'));
    int result = -1;
    // With a null result pointer the verdict is not handed back, so the finished event for id 9 is
    // what shows that the first callback is still in use.
    EXPECT_EQ(zepe.ScanFile(u"\\clean.txt", 1, 0, 0, 0, 9, nullptr), S_OK);
    EXPECT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 9));
    (void)result;
}

TEST_F(ZepeTest, BasesPathRules) {
    // A folder gets "\dwt.set".
    MakeFolder(u"\\Bases");
    WriteBases(u"\\Bases\\dwt.set", TestBases());
    // The trailing backslash is not doubled: "\Bases\" becomes "\Bases\dwt.set".
    ASSERT_EQ(Start(u"\\Bases\\"), S_OK);
    WCHAR buffer[300];
    std::uint32_t length = 0;
    ASSERT_EQ(zepe.GetBasesPath(300, buffer, &length), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"\\Bases\\dwt.set");
    // The length leaves out the terminator: "\Bases" has 6 characters and "\dwt.set" 8, together
    // 14. A buffer of 14 is therefore refused and one of 15 is enough.
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(zepe.GetBasesPath(14, buffer, &length), E_INVALIDARG) << "no room for the terminator";
    EXPECT_EQ(zepe.GetBasesPath(15, buffer, &length), S_OK);
    EXPECT_EQ(zepe.GetBasesPath(300, nullptr, &length), E_INVALIDARG);

    struct Case {
        const char16_t* path;
        HRESULT expected;
    };
    MakeFolder(u"\\Empty");
    const std::u16string tooLong(262, u'a');
    const Case cases[] = {
        {u"\\missing.set", static_cast<HRESULT>(0x8004025B)},
        {u"\\Empty", static_cast<HRESULT>(0x8004025B)},  // a folder without dwt.set
        {tooLong.c_str(), E_INVALIDARG},
    };
    // The path is read back after each refusal, because a setter that stored the path before
    // checking it would still return the right code.
    for (const Case& c : cases) {
        // The cut to 20 characters keeps the failure message short for the path of 262.
        EXPECT_EQ(zepe.SetBasesPath(c.path), c.expected) << zep::WideToUtf8(c.path).substr(0, 20);
        ASSERT_EQ(zepe.GetBasesPath(300, buffer, &length), S_OK);
        EXPECT_EQ(std::u16string(buffer), u"\\Bases\\dwt.set") << "a failure keeps the previous path";
    }
    EXPECT_EQ(zepe.SetBasesPath(u"\\bases.set"), S_OK);
    ASSERT_EQ(zepe.GetBasesPath(300, buffer, &length), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"\\bases.set");

    // Empty: "bases\dwt.set" beside the library.
    EXPECT_EQ(zepe.SetBasesPath(u""), E_INVALIDARG) << "no bases beside the library yet";
    WCHAR module[300];
    ASSERT_GT(GetModuleFileNameW(zepe.module, module, 300), 0u);
    std::u16string beside(module);
    // Keeps the last backslash, so "\Dir\name.dll" leaves "\Dir\" and the folder name can be
    // appended directly.
    beside.erase(beside.find_last_of(u'\\') + 1);
    const std::u16string folder = beside + u"bases";
    ASSERT_TRUE(CreateIfNeeded(folder.c_str()));
    WriteBases((folder + u"\\dwt.set").c_str(), TestBases());
    // Null follows the same rule as the empty string, and succeeds now that the file exists beside
    // the library.
    EXPECT_EQ(zepe.SetBasesPath(nullptr), S_OK);
    ASSERT_EQ(zepe.GetBasesPath(300, buffer, &length), S_OK);
    EXPECT_EQ(std::u16string(buffer), folder + u"\\dwt.set");
}

TEST_F(ZepeTest, TempFolderIsMadeAndRemovedWithItsTree) {
    ASSERT_EQ(Start(), S_OK);
    EXPECT_TRUE(Exists(u"\\Temp\\zeptemp"));
    WCHAR buffer[300];
    std::uint32_t length = 0;
    ASSERT_EQ(zepe.GetTempFolder(300, buffer, &length), S_OK);
    // The folder reported is the parent that was configured, not the "zeptemp" made inside it.
    EXPECT_EQ(std::u16string(buffer), u"\\Temp");
    EXPECT_EQ(length, 5u);
    // "\Temp" has 5 characters, so a buffer of 5 has no room for the terminator.
    EXPECT_EQ(zepe.GetTempFolder(5, buffer, &length), E_INVALIDARG);
    EXPECT_EQ(zepe.SetTempFolder(u"\\NoSuchFolder"), E_INVALIDARG);
    // A subfolder with a file in it makes the removal prove itself on a whole tree; a plain
    // directory removal fails on a folder that is not empty.
    MakeFolder(u"\\Temp\\zeptemp\\member");
    WriteFileBytes(u"\\Temp\\zeptemp\\member\\left.bin", "x");
    Stop();
    EXPECT_FALSE(Exists(u"\\Temp\\zeptemp"));
    EXPECT_TRUE(Exists(u"\\Temp"));
}

TEST_F(ZepeTest, BasesInfoFromTheHeader) {
    ASSERT_EQ(Start(), S_OK);
    BasesInfo info{};
    ASSERT_EQ(zepe.GetBasesInfo(&info), S_OK);
    EXPECT_EQ(info.year, 2012);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 15);
    EXPECT_EQ(info.records, 1);
    EXPECT_EQ(zepe.GetBasesInfo(nullptr), E_INVALIDARG);
    // A damaged file after the start: the engine's check fails and *out stays untouched.
    std::vector<std::uint8_t> bases = TestBases();
    // XOR with a nonzero value changes the byte whatever it held, so the damage does not depend on
    // the content of the test bases.
    bases[20] ^= 0x5A;
    WriteBases(u"\\bases.set", bases);
    BasesInfo untouched{};
    // A marker that differs from both zero and the real count of 1, so that a write on the failing
    // path would show.
    untouched.records = 4242;
    EXPECT_EQ(zepe.GetBasesInfo(&untouched), static_cast<HRESULT>(0x8004025B));
    EXPECT_EQ(untouched.records, 4242);
}

TEST_F(ZepeTest, MonitorsZeroToElevenAreRegisteredOnceEach) {
    ASSERT_EQ(Start(), S_OK);
    // Ids 0 to 11 are the whole range. Outside it the answer is E_INVALIDARG; inside it, a taken
    // id on adding or a free one on removing gives E_UNEXPECTED.
    for (int id = 0; id <= 11; ++id) EXPECT_EQ(zepe.AddMonitor(id, u"", 0, 0, 0), S_OK) << id;
    EXPECT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), E_UNEXPECTED) << "already registered";
    // Default monitors share the ids of the ordinary ones, so id 1 is taken for them too.
    EXPECT_EQ(zepe.AddDefaultMonitor(1, u"\\Storage"), E_UNEXPECTED);
    EXPECT_EQ(zepe.AddMonitor(12, u"", 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(zepe.AddMonitor(-1, u"", 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(zepe.RemoveMonitor(12), E_INVALIDARG);
    EXPECT_EQ(zepe.RemoveMonitor(1), S_OK);
    EXPECT_EQ(zepe.RemoveMonitor(1), E_UNEXPECTED) << "no monitor has that id any more";
    EXPECT_EQ(zepe.RemoveMonitor(2), S_OK) << "the others stay registered";
    EXPECT_EQ(zepe.AddDefaultMonitor(1, nullptr), S_OK);
    // Uninitialize deletes every monitor; a new start has none.
    Stop();
    ASSERT_EQ(Start(), S_OK);
    // Id 3 was still registered when the front stopped; had the registration survived, this would
    // answer E_UNEXPECTED.
    EXPECT_EQ(zepe.AddMonitor(3, u"", 0, 0, 0), S_OK);
}

}  // namespace
}  // namespace zepe::testing
