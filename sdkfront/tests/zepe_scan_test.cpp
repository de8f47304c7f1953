// Scans by object type through the exports, with and without waiting for the result, and the
// actions the client's answers choose.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "zep/device.h"
#include "zep/process.h"
#include "zep/quarantine/quarantine.h"
#include "zep/sync.h"
#include "zepe_fixture.h"

namespace zepe::testing {
namespace {

// Runs the scan exports against a small file tree and checks what comes back by three routes: the
// HRESULT, the result written through the last pointer, and the events that Client::Instance()
// records. SetUp starts zepe and then plants one plain file and one that carries the test file, so
// each test begins from the same tree. What happens to a detection depends on detectAnswer, which
// therefore has to be set before the scan. The id passed to a scan comes back in its events, and
// the checks use it to tell one request from another.
class ZepeScan : public ZepeTest {
protected:
    // Copies a built program into the device's \\Apps and starts it from there.
    zep::UniqueHandle StartInstalled(const std::string& program, const std::string& name, const WCHAR* line) {
        // The copy keeps the bare name while the image path gets ".exe": "helper" becomes the file
        // Apps/helper and the image \Apps\helper.exe. Tests therefore look for the process with
        // the extension and for the file without it. copy_file throws if the target exists, so a
        // name can be installed once per device.
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/" + program, device.Host("Apps/" + name));
        const std::u16string image = u"\\Apps\\" + zep::Utf8ToWide(name) + u".exe";
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(image.c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return zep::UniqueHandle();
        // The two handles may be one and the same value; closing it then would also close the
        // process handle that is about to be returned.
        if (info.hThread && info.hThread != info.hProcess) CloseHandle(info.hThread);
        return zep::UniqueHandle(info.hProcess);
    }

    // Waits (generously: a loaded host can take seconds to start a program) until a program
    // of each image has joined the device's process table.
    static bool WaitListed(std::initializer_list<std::u16string> images) {
        // Counts the sleeps only, so the limit is 3001 looks and about a minute, plus the time the
        // listings take.
        for (int waited = 0; waited <= 60000; waited += 20) {
            // A new snapshot on each pass. Every image has to be in the same one, so a program
            // that joined and has already gone does not count.
            const std::vector<zep::DeviceProcess> listed = zep::ListDeviceProcesses();
            bool all = true;
            for (const std::u16string& image : images) {
                bool found = false;
                for (const zep::DeviceProcess& process : listed) found = found || process.image == image;
                all = all && found;
            }
            if (all) return true;
            Sleep(20);
        }
        return false;
    }

    void SetUp() override {
        // The base class comes first, since Start and the file helpers belong to it. A failed
        // ASSERT here keeps the test body from running.
        ZepeTest::SetUp();
        ASSERT_EQ(Start(), S_OK);
        MakeFolder(u"\\Scan");
        MakeFolder(u"\\Scan\\sub");
        WriteFileBytes(u"\\Scan\\readme.txt", std::string(500, 'r'));
        WriteFileBytes(u"\\Scan\\sub\\found.com", TestFileText());
    }
};

TEST_F(ZepeScan, FileScansWithAndWithoutTheResult) {
    struct Case {
        const char16_t* path;
        int id;
        int result;
        HRESULT hr;
    };
    // The missing file shows that a failing call still writes its result: ZEP_S_R_NONSCANNED comes
    // back beside E_INVALIDARG.
    const Case cases[] = {
        {u"\\Scan\\readme.txt", 11, ZEP_S_R_CLEAN, S_OK},
        {u"\\Scan\\sub\\found.com", 12, ZEP_S_R_DETECTED, S_OK},
        {u"\\Scan\\missing.txt", 13, ZEP_S_R_NONSCANNED, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // Set to -1 before each scan, so a call that writes nothing cannot pass on the value of
        // the case before.
        int result = -1;
        EXPECT_EQ(zepe.ScanFile(c.path, 1, 0, 0, 0, c.id, &result), c.hr) << c.id;
        EXPECT_EQ(result, c.result) << c.id;
        ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, c.id)) << c.id;
    }
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 12), 1);
    const auto missing = Client::Instance().EventsOf(13);
    // Guards the indexing below, and with at least two events the first and the last are different
    // ones: the error has to come before the finish.
    ASSERT_GE(missing.size(), 2u);
    EXPECT_EQ(missing[0].ev, EVENT_ERROR);
    EXPECT_EQ(missing[0].par, ZEP_INVALID_ARG);
    EXPECT_EQ(missing[0].name, "\\Scan\\missing.txt");
    EXPECT_EQ(missing.back().ev, EVENT_SCAN_FINISHED);
    EXPECT_EQ(missing.back().par, ZEP_S_R_NONSCANNED);

    // Without a result the call returns once the request is queued; the events still come.
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 14, nullptr), S_OK);
    // The request may still be queued when the call returns, so counting detections before this
    // wait could find none.
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 14));
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 14), 1);
    // Both loops cover the events of all four requests, 11 to 14, so one stray event of any of
    // them fails the test.
    for (std::intptr_t context : Client::Instance().Contexts()) EXPECT_EQ(context, 77);
    for (const RecordedEvent& event : Client::Instance().Events()) EXPECT_NE(event.ev, EVENT_PROGRESS);
}

TEST_F(ZepeScan, FolderScanWithEachAnswerToADetection) {
    struct Case {
        int answer;
        bool staysInPlace;
        int removedEvent;
        int finalResult;
    };
    // A removedEvent of 0 means that no removal event is waited for. The final result tells what
    // is left after the answer was carried out: a deleted detection ends as clean, a skipped one
    // as detected.
    const Case cases[] = {
        {DETECT_ANSWER_DELETE, false, EVENT_OBJECT_DELETED, ZEP_S_R_CLEAN},
        {1, true, 0, ZEP_S_R_DETECTED},  // skip: nothing is done
    };
    int id = 20;
    for (const Case& c : cases) {
        ++id;
        Client::Instance().detectAnswer = c.answer;
        // Written anew for each case, because the delete case removes it and the skip case needs
        // something to find.
        WriteFileBytes(u"\\Scan\\sub\\found.com", TestFileText());
        int result = -1;
        // The detection lies one folder below the path given, so this also checks that the scan
        // goes down into subfolders.
        EXPECT_EQ(zepe.ScanFile(u"\\Scan\\", 1, 0, 0, 0, id, &result), S_OK);
        EXPECT_EQ(result, c.finalResult) << c.answer;
        EXPECT_EQ(Exists(u"\\Scan\\sub\\found.com"), c.staysInPlace) << c.answer;
        EXPECT_TRUE(Exists(u"\\Scan\\readme.txt"));
        if (c.removedEvent) {
            ASSERT_TRUE(Client::Instance().WaitForEvent(c.removedEvent, id));
        }
        ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, id));
        // Each case has its own id, 21 and 22, so the detection of the first is not counted in the
        // second.
        EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, id), 1);
    }
}

TEST_F(ZepeScan, QuarantineThroughTheQuarantineLibrary) {
    Client::Instance().detectAnswer = DETECT_ANSWER_QUARANTINE;
    int result = -1;
    // None lent yet: an error with 1 and the file stays.
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 31, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
    EXPECT_TRUE(Exists(u"\\Scan\\sub\\found.com"));
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 31));
    EXPECT_TRUE(Client::Instance().WaitFor(
        [](const RecordedEvent& e) { return e.id == 31 && e.ev == EVENT_ERROR && e.par == ZEP_ERROR_MISSING_OBJECT; }));

    HMODULE library = LoadLibraryW(u"quarantine.dll");
    ASSERT_NE(library, nullptr);
    auto create = reinterpret_cast<CreateQuarantineObjectProc>(GetProcAddress(library, "CreateQuarantineObject"));
    ASSERT_NE(create, nullptr);
    IQuarantine* quarantine = nullptr;
    // The new object comes with one reference, which belongs to the test until the Release at the
    // end.
    ASSERT_EQ(create(&quarantine), 0);
    ASSERT_EQ(quarantine->SetFolder(u"\\Backup"), S_OK);
    EXPECT_EQ(zepe.SetQuarantine(quarantine), 0);
    // The same file that survived request 31 is scanned again; result still holds ZEP_S_R_DETECTED
    // from there, so the call has to overwrite it.
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 32, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_CLEAN) << "the only detection was removed";
    EXPECT_FALSE(Exists(u"\\Scan\\sub\\found.com"));
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_OBJECT_QUARANTINED, 32));
    HANDLE search = nullptr;
    QuarantineInfo info{};
    ASSERT_EQ(quarantine->FindFirst(&search, &info), S_OK);
    EXPECT_EQ(std::u16string(info.sourcePath), u"\\Scan\\sub\\found.com");
    EXPECT_EQ(std::u16string(info.info), u"AV-Test-File.Standard");
    FindClose(search);
    // The order matters: zepe lets go first, so that the test's Release is the last and returns 0,
    // and the object is gone before the library that made it is unloaded.
    EXPECT_EQ(zepe.SetQuarantine(nullptr), 0);
    EXPECT_EQ(quarantine->Release(), 0u) << "zepe gave its reference back";
    FreeLibrary(library);
}

// A quarantine whose Add fails with a code of no meaning of its own.
struct FailingQuarantine : IQuarantine {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    // Only counts and never deletes, since the object lives on the test's stack.
    ULONG Release() override { return --references; }
    HRESULT SetFolder(const WCHAR*) override { return S_OK; }
    HRESULT Add(const WCHAR*, const WCHAR*) override { return E_FAIL; }
    HRESULT Delete(const WCHAR*) override { return S_OK; }
    HRESULT DeleteAll() override { return S_OK; }
    HRESULT Restore(const WCHAR*, const WCHAR*) override { return S_OK; }
    HRESULT GetInfo(const WCHAR*, QuarantineInfo*) override { return E_FAIL; }
    HRESULT FindFirst(HANDLE*, QuarantineInfo*) override { return E_FAIL; }
    HRESULT FindNext(HANDLE, QuarantineInfo*) override { return E_FAIL; }
    HRESULT GetFolder(WCHAR*, DWORD) override { return E_FAIL; }
    // Starts with the test's own reference: 2 while zepe holds the object, 1 again once it has let
    // go.
    ULONG references = 1;
};

TEST_F(ZepeScan, AFailedQuarantineIsReportedAndTheFileStays) {
    FailingQuarantine quarantine;
    zepe.SetQuarantine(&quarantine);
    EXPECT_EQ(quarantine.references, 2u);
    Client::Instance().detectAnswer = DETECT_ANSWER_QUARANTINE;
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 41, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
    EXPECT_TRUE(Exists(u"\\Scan\\sub\\found.com"));
    // E_FAIL from Add arrives as ZEP_ERROR_FAILED, unlike the ZEP_ERROR_MISSING_OBJECT of a scan
    // with no quarantine lent.
    EXPECT_TRUE(Client::Instance().WaitFor(
        [](const RecordedEvent& e) { return e.id == 41 && e.ev == EVENT_ERROR && e.par == ZEP_ERROR_FAILED; }))
        << "an unlisted failure is reported as a failure";
    EXPECT_EQ(Client::Instance().Count(EVENT_OBJECT_QUARANTINED, 41), 0);
    // Has to happen before the test returns, or zepe would keep a pointer to a stack object that
    // no longer exists.
    zepe.SetQuarantine(nullptr);
    EXPECT_EQ(quarantine.references, 1u);
}

TEST_F(ZepeScan, RomFilesAreSkippedUnlessAskedAndNeverRemoved) {
    // The device's ROM: read-only files in \Windows that the device cannot change.
    const std::string source = zep::DeviceRoot() + "-rom-source";
    for (const auto& [name, bytes] : {std::pair{u"romclean.exe", std::string(300, 'c')},
                                      std::pair{u"romfound.exe", TestFileText()}}) {
        // The temporary stream closes at the end of this statement, so all bytes are in the file
        // before it is installed. The second pass overwrites the same source, so an installed file
        // must not depend on it.
        std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(zep::InstallRomFile(name, source)) << GetLastError();
    }
    std::filesystem::remove(source);
    Client::Instance().detectAnswer = DETECT_ANSWER_DELETE;
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Windows", 1, 0, 0, 0, 51, &result), S_OK);
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 51));
    // No start event at all: without the flag the ROM files are passed over before they count as
    // scanned objects.
    EXPECT_EQ(Client::Instance().Count(EVENT_OBJECT_START, 51), 0);
    EXPECT_EQ(zepe.ScanFile(u"\\Windows", 1, SCAN_FLAG_ROM_FILES, 0, 0, 52, &result), S_OK);
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 52));
    // Both ROM files are started and nothing else is, so the count also relies on \Windows holding
    // no other file that gets scanned.
    EXPECT_EQ(Client::Instance().Count(EVENT_OBJECT_START, 52), 2);
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 52), 1);
    EXPECT_EQ(Client::Instance().Count(EVENT_OBJECT_DELETED, 52), 0);
    EXPECT_TRUE(Exists(u"\\Windows\\romfound.exe")) << "a ROM file is never removed";
}

TEST_F(ZepeScan, MemoryAndStreamScans) {
    const std::string found = TestFileText() + std::string(100, ' ');
    const std::string clean(300, 'c');
    struct Case {
        const std::string* bytes;
        int id;
        int result;
    };
    // Each case runs twice over the same bytes, from memory as 61 and 62 and from a stream as 71
    // and 72, and has to give the same result.
    for (const Case& c : {Case{&found, 61, ZEP_S_R_DETECTED}, Case{&clean, 62, ZEP_S_R_CLEAN}}) {
        int result = -1;
        EXPECT_EQ(zepe.ScanMemory(c.bytes->data(), static_cast<std::uint32_t>(c.bytes->size()), 1, 0, 0, 0, c.id,
                                  &result),
                  S_OK);
        EXPECT_EQ(result, c.result) << c.id;
        IStream* stream = nullptr;
        ASSERT_EQ(zep::CreateMemoryStream(c.bytes->data(), c.bytes->size(), &stream), S_OK);
        EXPECT_EQ(zepe.ScanStream(stream, 1, 0, 0, 0, c.id + 10, &result), S_OK);
        EXPECT_EQ(result, c.result) << c.id + 10;
        EXPECT_EQ(stream->Release(), 0u) << "the request gave its reference back";
    }
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 61), 1);
    EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, 61), 0) << "memory requests end without it";

    // Not waited for: the stream stays referenced until it was scanned.
    IStream* stream = nullptr;
    ASSERT_EQ(zep::CreateMemoryStream(found.data(), found.size(), &stream), S_OK);
    EXPECT_EQ(zepe.ScanStream(stream, 1, 0, 0, 0, 73, nullptr), S_OK);
    // Gives up the test's reference while the request may still be waiting; from here on only the
    // request's own reference keeps the stream alive.
    stream->Release();
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_DETECT, 73));
    // Lets the request finish before found, whose bytes the stream was made from, goes out of
    // scope.
    EXPECT_EQ(zepe.WaitForAllScans(), S_OK);
}

TEST_F(ZepeScan, RunningProcessThatCarriesTheTestFileIsEndedAndDeleted) {
    MakeFolder(u"\\Apps");
    // Installed in the device, with the layer beside them as $ORIGIN asks.
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/libzepplat.so", device.Host("Apps/libzepplat.so"));
    zep::UniqueHandle process = StartInstalled("zepeinfected", "zepeinfected", u"");
    // A clean program of the device beside it is left running.
    zep::UniqueHandle clean = StartInstalled("zepprocchild", "helper", u"sleep 30000");
    ASSERT_TRUE(process && clean);
    // A started program is not yet a listed one. Scanning before both have joined the process
    // table could miss the infected one and pass over the clean one unseen.
    ASSERT_TRUE(WaitListed({u"\\Apps\\zepeinfected.exe", u"\\Apps\\helper.exe"}));

    Client::Instance().detectAnswer = DETECT_ANSWER_DELETE;
    int result = -1;
    EXPECT_EQ(zepe.ScanSystemMemory(1, 0, 0, 0, 81, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_CLEAN) << "the only detection was removed";
    EXPECT_TRUE(Client::Instance().WaitFor([](const RecordedEvent& e) {
        return e.id == 81 && e.ev == EVENT_DETECT && e.name.find("zepeinfected") != std::string::npos;
    }));
    // Allows the process up to five seconds to end; its handle is signalled once it has.
    EXPECT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0) << "ended";
    EXPECT_FALSE(Exists(u"\\Apps\\zepeinfected")) << "its executable deleted";
    // A timeout of 0 only looks at the state: WAIT_TIMEOUT means the process has not ended.
    EXPECT_EQ(WaitForSingleObject(clean.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the clean one runs on";
    EXPECT_TRUE(Exists(u"\\Apps\\helper"));
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 81));
    // The helper would otherwise sleep on after the test.
    TerminateProcess(clean.get(), 0);
}

TEST_F(ZepeScan, TheLayersOwnProgramsAreLeftAlone) {
    // A program of the layer runs from outside the device folder, as "\\Windows\\NAME.exe": the
    // device's ROM. This one carries the test file, yet is neither ended nor deleted.
    ::setenv("ZEP_IMAGE", "\\Windows\\zepeinfected.exe", 1);
    // The child inherits ZEP_IMAGE when it is started; the variable is cleared right after, so
    // later programs do not take the same image name.
    zep::testing::ChildProcess rom(zep::testing::BinaryDir() + "/zepeinfected", {});
    ::unsetenv("ZEP_IMAGE");
    ASSERT_TRUE(rom.Started());
    ASSERT_TRUE(WaitListed({u"\\Windows\\zepeinfected.exe"}));
    Client::Instance().detectAnswer = DETECT_ANSWER_DELETE;
    // Even the ROM flag finds nothing yet, as no such file has been installed in the device's ROM.
    // Both passes use id 91, so the one count below covers them together.
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(SCAN_FLAG_ROM_FILES)}) {
        int result = -1;
        EXPECT_EQ(zepe.ScanSystemMemory(1, flags, 0, 0, 91, &result), S_OK);
        EXPECT_EQ(result, ZEP_S_R_CLEAN);
    }
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 91), 0);
    EXPECT_TRUE(std::filesystem::exists(zep::testing::BinaryDir() + "/zepeinfected"));
    bool running = false;
    for (const zep::DeviceProcess& process : zep::ListDeviceProcesses())
        running = running || process.image == u"\\Windows\\zepeinfected.exe";
    EXPECT_TRUE(running) << "still running";

    // With its image in the device's ROM, a scan that asks for ROM files finds it, and still
    // neither ends it nor deletes its image.
    ASSERT_TRUE(zep::InstallRomFile(u"zepeinfected.exe", zep::testing::BinaryDir() + "/zepeinfected"));
    int result = -1;
    EXPECT_EQ(zepe.ScanSystemMemory(1, 0, 0, 0, 92, &result), S_OK);
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 92), 0) << "ROM is skipped unless asked";
    EXPECT_EQ(zepe.ScanSystemMemory(1, SCAN_FLAG_ROM_FILES, 0, 0, 93, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
    EXPECT_TRUE(Client::Instance().WaitFor([](const RecordedEvent& e) { return e.id == 93 && e.ev == EVENT_DETECT; }));
    EXPECT_TRUE(Exists(u"\\Windows\\zepeinfected.exe"));
    // Signal 0 is not delivered; the call only asks whether the pid exists.
    EXPECT_EQ(::kill(rom.Pid(), 0), 0) << "still running";
}

}  // namespace
}  // namespace zepe::testing
