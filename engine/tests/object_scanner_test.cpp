/*
 * Drives the object scanner with fake container formats and a bases file holding one signature. A
 * request enters through the memory, file or stream call; the scanner lets a handler open a
 * container, scans its members in turn and reports through a callback. That callback is a script:
 * it records events, and its queued answers decide about cures, skips and stops. The tests then
 * compare the events, the fields left in the request and the fake formats' counters. Bases, temp
 * folder and handler factories are put in place before a scan, and the last test has two threads
 * share one scanner.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fake_format.h"
#include "map_system_error.h"
#include "object_scanner.h"
#include "zep/engine/object_tokens.h"
#include "zep/fileapi.h"

namespace {

const char kBases[] = "sig Bad.Member 494E4645435445442A2A max=100\n";  // INFECTED**, one block
// The same ten bytes as the signature above, written as text. The two must change together, or the
// members meant to be infected are no longer detected.
const std::string kInfected = "INFECTED**";

std::vector<std::uint8_t> Container(const std::string& magic, std::size_t size = 200) {
    return ObjectWith(size, 0, magic);
}

// Builds a scanner with two fake formats, an archive recognised by "FARC" and an executable
// recognised by "FEXE". What the formats contain is left to the tests, which set the members
// function before they scan.
class ObjectScannerTest : public EngineTest {
protected:
    void SetUp() override {
        WriteHostFile(device.Host("bases.avc"), BuildBases(kBases));
        // Scanner and signature engine get the same callback and context, so the events of both
        // land in one script in the order they happen.
        scanner = std::make_unique<ObjectScanner>(
            &CReportScript::Callback, script.Context(),
            std::make_unique<SignatureEngine>(&CReportScript::Callback, script.Context()));
        ASSERT_EQ(scanner->LoadBases(u"\\bases.avc"), SCANNER_OK);
        ASSERT_EQ(scanner->SetTempFolder(u"\\Temp\\zeptemp"), SCANNER_OK);
        executable.type = HANDLER_TYPE_EXECUTABLE;
        executable.magic = "FEXE";
        std::vector<std::unique_ptr<HandlerFactory>> factories;
        // The order matters: handlers are tried from the front of the list, so the archive format
        // is asked before the executable one.
        factories.push_back(std::make_unique<CFakeFactory>(archive));
        factories.push_back(std::make_unique<CFakeFactory>(executable));
        scanner->SetHandlerFactories(std::move(factories));
    }

    // A memory request over bytes, as the SDK front makes it.
    CScanObject MemoryRequest(std::vector<std::uint8_t>& bytes, std::uint32_t flags = SCAN_FLAG_ARCHIVES) {
        // The request carries the token's value, not the address of the bytes. The token is kept
        // in the fixture because the scan runs after this function has returned, and a token reset
        // by then makes the scan fail. The bytes are not copied here, so the caller has to keep
        // them alive as well.
        token = zep::CObjectToken(zep::TokenKind::MemoryRegion, bytes.data());
        CScanObject scan = MakeScanRequest();
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"Memory Region");
        scan.object_type = SCAN_OBJECT_MEMORY;
        scan.address = token.Value();
        scan.size = static_cast<DWORD>(bytes.size());
        scan.flags = flags;
        scan.id = 5;
        return scan;
    }

    // Tests change the formats after the factories were built on them, and the handlers follow, so
    // the factories refer to these very objects. Members are destroyed in reverse order, so the
    // formats, declared before the scanner, outlive it.
    FakeFormat archive;
    FakeFormat executable;
    std::unique_ptr<ObjectScanner> scanner;
    zep::CObjectToken token;
};

// Some codes are mapped to small numbers of the engine's own, several to the same one: 2 and 3
// both give 5. The others keep their value with the top bit set, so 32, which is 0x20, becomes
// 0x80000020, a negative int.
TEST(MapSystemErrorTest, MapsTheOpenFailures) {
    struct Case {
        DWORD error;
        int code;
    } cases[] = {
        {0, 0}, {2, 5}, {3, 5}, {5, 10}, {21, 10}, {13, 4},
        {32, static_cast<int>(0x80000020u)}, {206, static_cast<int>(0x800000CEu)},
    };
    for (const Case& c : cases) EXPECT_EQ(MapSystemError(c.error), c.code) << c.error;
}

TEST_F(ObjectScannerTest, ArchivesAreOpenedOnlyWithTheirOption) {
    auto inner = ObjectWith(100, 10, kInfected);
    // The member only points at inner, so inner has to live until the scan is over.
    archive.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"inner.txt", &inner}}; };
    auto top = Container("FARC");
    script.watched = nullptr;
    for (std::uint32_t flags : {0u, SCAN_FLAG_ARCHIVES}) {
        script.Reset();
        CScanObject scan = MemoryRequest(top, flags);
        script.watched = &scan;
        EXPECT_EQ(scanner->scan_memory(&scan), SCANNER_OK);
        // scan is local to this pass, so the script must let go of it before the pass ends.
        script.watched = nullptr;
        // The walk changes depth and containerType in the caller's request while it goes down, and
        // must put both back on the way out.
        EXPECT_EQ(scan.depth, 0);
        EXPECT_EQ(scan.containerType, CONTAINER_NONE);
        // Without the option the archive is scanned as a plain object. Its infected member is
        // never started, and the result is clean.
        if (flags == 0) {
            EXPECT_EQ(StartedNames(), std::vector<std::u16string>{u"Memory Region"});
            EXPECT_EQ(scan.result, ZEP_S_R_CLEAN);
            continue;
        }
        EXPECT_EQ(StartedNames(), (std::vector<std::u16string>{u"Memory Region", u"Memory Region\\inner.txt"}));
        EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
        const ReportedEvent* detect = script.Last(EVENT_DETECT);
        ASSERT_NE(detect, nullptr);
        EXPECT_EQ(detect->name, u"Memory Region\\inner.txt");
        // The top object counts as depth 1, so its direct member is reported at 2.
        EXPECT_EQ(detect->depth, 2);
        EXPECT_EQ(detect->containerType, CONTAINER_ARCHIVE);
        EXPECT_EQ(detect->id, 5);
        // Members are given back one by one. The counter runs over both passes, so 1 also shows
        // that the pass without the option extracted nothing.
        EXPECT_EQ(archive.deletedChildren.load(), 1);
    }
    // Handlers that were created have to be destroyed whether or not they opened the object.
    EXPECT_EQ(archive.created.load(), archive.destroyed.load());
}

TEST_F(ObjectScannerTest, ExecutablesAreLookedIntoAtTheTopAndOneLevelDown) {
    auto entry = ObjectWith(100, 0, "entry code");
    auto exe = Container("FEXE");
    auto middle = Container("FARC");
    executable.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"Entry", &entry}}; };
    // The function receives the full name of the container being opened, which is how one fake
    // format can hold different members at different levels.
    archive.members = [&](const std::u16string& name) {
        // The top archive holds an executable and an archive that holds one too.
        if (name == u"Memory Region") return std::vector<FakeMember>{{u"a.exe", &exe}, {u"b.zip", &middle}};
        return std::vector<FakeMember>{{u"c.exe", &exe}};
    };
    auto top = Container("FARC");
    CScanObject scan = MemoryRequest(top);
    script.watched = &scan;
    scanner->scan_memory(&scan);
    EXPECT_EQ(StartedNames(), (std::vector<std::u16string>{
                                  u"Memory Region", u"Memory Region\\a.exe", u"Memory Region\\a.exe\\Entry",
                                  u"Memory Region\\b.zip", u"Memory Region\\b.zip\\c.exe"}));
    // Only checks the event if it is there. The comparison of names above already fails when Entry
    // was not started.
    for (const auto& e : script.events)
        if (e.ev == EVENT_OBJECT_START && e.name == u"Memory Region\\a.exe\\Entry") {
            EXPECT_EQ(e.depth, 3);
            EXPECT_EQ(e.containerType, CONTAINER_EXECUTABLE_ENTRY);
        }
    script.watched = nullptr;
}

TEST_F(ObjectScannerTest, TheFirstHandlerThatAcceptsIsTheOnlyOne) {
    // Both formats accept "FARC" objects here; the list's head wins.
    executable.magic = "FARC";
    auto inner = ObjectWith(100, 0, "clean");
    archive.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"x", &inner}}; };
    executable.members = archive.members;
    auto top = Container("FARC");
    CScanObject scan = MemoryRequest(top);
    scanner->scan_memory(&scan);
    EXPECT_EQ(archive.opened.load(), 1);
    // The second format would have accepted the object too, but once a handler has opened it the
    // others are not tried.
    EXPECT_EQ(executable.opened.load(), 0);
    EXPECT_EQ(executable.created.load(), executable.destroyed.load());
    // Without the archive option the archive handler is passed over for the next.
    script.Reset();
    CScanObject plain = MemoryRequest(top, 0);
    scanner->scan_memory(&plain);
    EXPECT_EQ(executable.opened.load(), 1);
}

// An infected member of a container in memory is answered with cure else delete, and the
// container's handler is then asked to cure it. If that works, the infection count returns to 0
// and the walk goes on to the next member. If not, the user is asked about the container and the
// walk ends. Answer 0 decides nothing, so the "else delete" of the first answer applies. Answer 2
// leaves the object alone like 1, but also sets stop.
TEST_F(ObjectScannerTest, ContainerCureOfAMemoryObject) {
    struct Case {
        const char* what;
        int cureResult;
        int askAnswer;  // -1: no EVENT_ASK_ACTION expected
        int result;
        int state;
        int stop;
        int infections;
        bool secondScanned;
    } cases[] = {
        {"cured: the walk goes on", ZEP_RC_OK, -1, ZEP_S_R_CURED, ACTION_STATE_CURE_ELSE_DELETE, 0, 0, true},
        {"no cure, no decision: delete", ZEP_RC_NO_CURE, 0, ZEP_S_R_DETECTED, ACTION_STATE_DELETE, 0, 1, false},
        {"no cure, leave it", ZEP_RC_NO_CURE, 1, ZEP_S_R_DETECTED, ACTION_STATE_NONE, 0, 1, false},
        {"no cure, leave it and stop", ZEP_RC_NO_CURE, 2, ZEP_S_R_DETECTED, ACTION_STATE_NONE, 1, 1, false},
        {"no cure, delete", ZEP_RC_NO_CURE, 3, ZEP_S_R_DETECTED, ACTION_STATE_DELETE, 0, 1, false},
        {"no cure, quarantine", ZEP_RC_NO_CURE, 4, ZEP_S_R_DETECTED, ACTION_STATE_QUARANTINE, 0, 1, false},
    };
    auto infected = ObjectWith(100, 10, kInfected);
    auto clean = ObjectWith(100, 10, "clean");
    archive.members = [&](const std::u16string&) {
        return std::vector<FakeMember>{{u"bad", &infected}, {u"good", &clean}};
    };
    auto top = Container("FARC");
    for (const Case& c : cases) {
        script.Reset();
        archive.cureResult = c.cureResult;
        // Cleared so that a pass in which the handler is never asked to cure cannot satisfy the
        // comparison below with an old pointer.
        archive.cureTarget = nullptr;
        CScanObject scan = MemoryRequest(top);
        // This answers the detection of the member. The question about the container comes later,
        // and only when the handler could not cure.
        script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
        if (c.askAnswer >= 0) script.Answer(EVENT_ASK_ACTION, c.askAnswer);
        scanner->scan_memory(&scan);
        EXPECT_EQ(scan.result, c.result) << c.what;
        EXPECT_EQ(scan.actionState, c.state) << c.what;
        EXPECT_EQ(scan.stop, c.stop) << c.what;
        EXPECT_EQ(scan.infections, c.infections) << c.what;
        // A container in memory is cured through the same object it was read from, unlike a file,
        // which gets a second handle.
        EXPECT_EQ(archive.cureTarget, archive.lastBound) << c.what;  // the object itself
        // The names count the top object too: 3 means that "good" was reached after the cure, 2
        // that the walk ended at "bad".
        EXPECT_EQ(StartedNames().size(), c.secondScanned ? 3u : 2u) << c.what;
        EXPECT_EQ(script.Count(EVENT_ASK_ACTION), c.askAnswer >= 0 ? 1 : 0) << c.what;
        if (const ReportedEvent* ask = script.Last(EVENT_ASK_ACTION)) {
            // The question names the container rather than the member, while the extra text still
            // carries the verdict found inside.
            EXPECT_EQ(ask->name, u"Memory Region") << c.what;
            EXPECT_EQ(Narrow(ask->extra), "Bad.Member") << c.what;
            EXPECT_EQ(ask->par, 10) << c.what;
        }
        if (c.cureResult == ZEP_RC_OK) {
            const ReportedEvent* cured = script.Last(EVENT_OBJECT_CURED);
            ASSERT_NE(cured, nullptr) << c.what;
            EXPECT_EQ(cured->name, u"Memory Region");
            EXPECT_EQ(Narrow(cured->extra), "Bad.Member");
        }
    }
}

// A container cure needs two things: a cure answer to the detection, and a member directly below
// the top object. The first half takes away the second condition by nesting the infected member
// one archive deeper, and the other half takes away the answer.
TEST_F(ObjectScannerTest, NoContainerCureWithoutACureRequestOrForDeeperMembers) {
    auto infected = ObjectWith(100, 10, kInfected);
    auto middle = Container("FARC");
    archive.members = [&](const std::u16string& name) {
        if (name == u"Memory Region") return std::vector<FakeMember>{{u"inner.zip", &middle}};
        return std::vector<FakeMember>{{u"bad", &infected}};
    };
    auto top = Container("FARC");
    CScanObject scan = MemoryRequest(top);
    script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_QUARANTINE);
    scanner->scan_memory(&scan);
    // The member at depth 3 was asked about by the signature engine itself.
    EXPECT_EQ(archive.cures.load(), 0);
    EXPECT_EQ(script.Count(EVENT_ASK_ACTION), 1);
    EXPECT_EQ(script.Last(EVENT_ASK_ACTION)->name, u"Memory Region\\inner.zip\\bad");
    // No answer to the question is scripted, so the "else quarantine" part of the detection answer
    // decides.
    EXPECT_EQ(scan.actionState, ACTION_STATE_QUARANTINE);

    script.Reset();
    // Now the member is at depth 2, where a container cure would be possible, and only the cure
    // answer is missing. The detection is reported and no action is recorded.
    archive.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"bad", &infected}}; };
    CScanObject reportOnly = MemoryRequest(top);
    scanner->scan_memory(&reportOnly);
    EXPECT_EQ(archive.cures.load(), 0);
    EXPECT_EQ(reportOnly.actionState, ACTION_STATE_NONE);
}

// The handle used for scanning is not the one used for curing: the file is opened a second time,
// with write access, and the handler cures through that one. If this second open is refused, the
// handler is not called at all. The scanner reports the error, asks about the file, and without an
// answer falls back to delete.
TEST_F(ObjectScannerTest, ContainerCureOfAFileReopensItForWriting) {
    auto infected = ObjectWith(100, 10, kInfected);
    archive.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"bad", &infected}}; };
    executable.members = archive.members;
    struct Case {
        const char* what;
        FakeFormat* format;
        const char* magic;
        bool readOnly;
        int result;
        int state;
    } cases[] = {
        {"archive, writable: cured", &archive, "FARC", false, ZEP_S_R_CURED, ACTION_STATE_CURE_ELSE_DELETE},
        {"executable, writable: cured", &executable, "FEXE", false, ZEP_S_R_CURED, ACTION_STATE_CURE_ELSE_DELETE},
        {"read-only: access denied, asked", &executable, "FEXE", true, ZEP_S_R_DETECTED, ACTION_STATE_DELETE},
    };
    for (const Case& c : cases) {
        script.Reset();
        c.format->cureResult = ZEP_RC_OK;
        // The executable format appears in two rows, so its counter has to start from 0 in each.
        c.format->cures = 0;
        // The file is written anew for each row, since its format changes with the magic.
        WriteHostFile(device.Host("top.bin"), Container(c.magic));
        if (c.readOnly) {
            // Reading stays possible with this attribute, so the scan finds the infection and only
            // the reopening for writing fails.
            ASSERT_TRUE(SetFileAttributesW(u"\\top.bin", FILE_ATTRIBUTE_READONLY));
        }
        CScanObject scan = MakeScanRequest();
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"\\top.bin");
        scan.flags = SCAN_FLAG_ARCHIVES;
        script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
        EXPECT_EQ(scanner->scan_file(&scan), SCANNER_OK) << c.what;
        EXPECT_EQ(scan.result, c.result) << c.what;
        EXPECT_EQ(scan.actionState, c.state) << c.what;
        if (c.readOnly) {
            EXPECT_EQ(c.format->cures.load(), 0) << c.what;
            const ReportedEvent* error = script.Last(EVENT_ERROR);
            ASSERT_NE(error, nullptr) << c.what;
            // The refused open shows up as an error event with the access code, before the result
            // settles on detected instead of cured.
            EXPECT_EQ(error->par, ZEP_ACCESS_DENIED) << c.what;
            EXPECT_EQ(error->name, u"\\top.bin") << c.what;
            EXPECT_EQ(script.Count(EVENT_ASK_ACTION), 1) << c.what;
            SetFileAttributesW(u"\\top.bin", FILE_ATTRIBUTE_NORMAL);
        } else {
            EXPECT_EQ(c.format->cures.load(), 1) << c.what;
            EXPECT_NE(c.format->cureTarget, c.format->lastBound) << c.what;  // a second handle
            EXPECT_TRUE(c.format->cureTargetWritable) << c.what;
        }
    }
}

// Shows what ends a walk and that a member already taken from the container is given back in those
// cases too. The started counts include the top object, so three clean members give 4. A member
// whose name does not fit is never started, yet it is deleted once, which gives 1 started and 1
// deleted. Skipping a member ends the walk just as skip and stop does.
TEST_F(ObjectScannerTest, MemberWalkEnds) {
    auto clean = ObjectWith(100, 10, "clean");
    auto infected = ObjectWith(100, 10, kInfected);
    struct Case {
        const char* what;
        std::vector<FakeMember> members;
        int startAnswer;  // to the first member's EVENT_OBJECT_START
        std::size_t started;
        int deleted;      // members given back through DeleteLastChild
    } cases[] = {
        {"all members", {{u"a", &clean}, {u"b", &clean}, {u"c", &clean}}, 0, 4, 3},
        {"a detection ends it", {{u"a", &infected}, {u"b", &clean}}, 0, 2, 1},
        {"a name too long ends it", {{u"a", &clean, true}, {u"b", &clean}}, 0, 1, 1},
        {"skip and stop ends it", {{u"a", &clean}, {u"b", &clean}}, 2, 2, 1},
        {"a skipped member's result ends it too", {{u"a", &clean}, {u"b", &clean}}, 1, 2, 1},
    };
    auto top = Container("FARC");
    for (const Case& c : cases) {
        script.Reset();
        archive.members = [&](const std::u16string&) { return c.members; };
        archive.deletedChildren = 0;
        CScanObject scan = MemoryRequest(top);
        // Answers are used up in order. The first goes to the top object, so without this line the
        // answer under test would hit the container and its members would never be reached.
        script.Answer(EVENT_OBJECT_START, 0);  // the top object
        script.Answer(EVENT_OBJECT_START, c.startAnswer);
        scanner->scan_memory(&scan);
        EXPECT_EQ(StartedNames().size(), c.started) << c.what;
        // The depth has to be back at 0 however the walk ended, including the early exits.
        EXPECT_EQ(scan.depth, 0) << c.what;
        EXPECT_EQ(archive.deletedChildren.load(), c.deleted) << c.what;
    }
    EXPECT_EQ(archive.created.load(), archive.destroyed.load());
}

// Every archive holds itself again, so nothing in the data would ever end the descent and only the
// depth limit does. Each level starts one object, so the number of names equals the limit.
TEST_F(ObjectScannerTest, AContainerThatHoldsItselfEndsAtTheDepthLimit) {
    auto top = Container("FARC");
    archive.members = [&](const std::u16string&) { return std::vector<FakeMember>{{u"m", &top}}; };
    CScanObject scan = MemoryRequest(top);
    script.watched = &scan;
    scanner->scan_memory(&scan);
    script.watched = nullptr;
    // The object at the limit is still started and scanned itself. Only its members are left out,
    // which is what the single error event reports.
    EXPECT_EQ(StartedNames().size(), static_cast<std::size_t>(SCAN_MAX_DEPTH));
    int deepest = 0;
    for (const auto& e : script.events) deepest = std::max(deepest, e.depth);
    EXPECT_EQ(deepest, SCAN_MAX_DEPTH);
    EXPECT_EQ(scan.depth, 0);
    EXPECT_EQ(archive.created.load(), archive.destroyed.load());
    // The container left unopened at the limit is said to be not scanned whole.
    ASSERT_EQ(script.Count(EVENT_ERROR), 1);
    EXPECT_EQ(script.Last(EVENT_ERROR)->par, ZEP_ERROR_LIMIT_DEPTH);
    EXPECT_EQ(script.Last(EVENT_ERROR)->depth, SCAN_MAX_DEPTH);
}

// One archive may not make the scanner extract without end: a byte budget stops the walk. The
// members are 1 MiB each, and ten more are offered than the budget covers. Were the budget 64 MiB,
// 74 members would be offered and 65 names started, 64 members and the top object.
TEST_F(ObjectScannerTest, TheExtractionBudgetEndsAnEndlessArchive) {
    std::vector<std::uint8_t> big(1024 * 1024, '.');
    // More members than the byte budget allows.
    const std::size_t count = SCAN_EXTRACTION_BUDGET_BYTES / big.size() + 10;
    // All members point at the same buffer, so the test itself needs only 1 MiB for them.
    std::vector<FakeMember> members(count, FakeMember{u"m", &big});
    archive.members = [&](const std::u16string&) { return members; };
    auto top = Container("FARC");
    CScanObject scan = MemoryRequest(top);
    scanner->scan_memory(&scan);
    EXPECT_EQ(StartedNames().size(), 1 + SCAN_EXTRACTION_BUDGET_BYTES / big.size());
    // Running out of budget is not a detection and leaves the result clean. The error event is the
    // only sign that members were left out.
    EXPECT_EQ(scan.result, ZEP_S_R_CLEAN);
    // A clean result with members left unscanned is no clean scan.
    ASSERT_EQ(script.Count(EVENT_ERROR), 1);
    EXPECT_EQ(script.Last(EVENT_ERROR)->par, ZEP_ERROR_LIMIT_BUDGET);
    EXPECT_EQ(script.Last(EVENT_ERROR)->name, u"Memory Region");
}

// A nested container may spend only part of the budget, so that one oversized member cannot keep
// the ones after it from being scanned. The infected object is placed behind the bomb, and finding
// it proves that some budget was left.
TEST_F(ObjectScannerTest, ABombAmongTheMembersLeavesBudgetForTheMembersAfterIt) {
    std::vector<std::uint8_t> big(1024 * 1024, '.');
    const std::size_t count = SCAN_EXTRACTION_BUDGET_BYTES / big.size() + 10;
    auto bomb = Container("FARC");
    std::vector<std::uint8_t> infected = ObjectWith(200, 0, kInfected);
    auto top = Container("FARC");
    // One function serves both levels: the top container gets the bomb and the infected object,
    // and a container with another name gets the long list.
    archive.members = [&](const std::u16string& container) {
        if (container == u"Memory Region")
            return std::vector<FakeMember>{{u"bomb", &bomb}, {u"infected", &infected}};
        return std::vector<FakeMember>(count, FakeMember{u"m", &big});
    };
    CScanObject scan = MemoryRequest(top);
    scanner->scan_memory(&scan);
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
    EXPECT_EQ(script.Last(EVENT_DETECT)->name, u"Memory Region\\infected");
    // The bomb spent its share only, and is named as cut short.
    EXPECT_EQ(script.Last(EVENT_ERROR)->par, ZEP_ERROR_LIMIT_BUDGET);
    EXPECT_EQ(script.Last(EVENT_ERROR)->name, u"Memory Region\\bomb");
    // The top object and the bomb are two names. A bomb that had used up the whole budget would
    // bring the count to about the right-hand side, so staying below it shows the smaller share.
    EXPECT_LT(StartedNames().size(), 2 + SCAN_EXTRACTION_BUDGET_BYTES / big.size());
}

// A file that cannot be opened yields one error event and nothing else: no start, no result event,
// and the request stays marked as not scanned.
TEST_F(ObjectScannerTest, ScanFileReportsAnOpenFailureOnly) {
    CScanObject scan = MakeScanRequest();
    zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"\\missing.bin");
    scan.id = 9;
    EXPECT_EQ(scanner->scan_file(&scan), SCANNER_OPEN_FAILED);
    ASSERT_EQ(script.Events(), std::vector<int>{EVENT_ERROR});
    // 5 is what MapSystemError gives for the system errors 2 and 3.
    EXPECT_EQ(script.events[0].par, 5);
    EXPECT_EQ(script.events[0].name, u"\\missing.bin");
    EXPECT_EQ(script.events[0].id, 9);
    EXPECT_EQ(scan.result, ZEP_S_R_NONSCANNED);

    // A name field without a terminator is not opened under a cut name.
    script.Reset();
    CScanObject unterminated = MakeScanRequest();
    // Fills the whole array, so no terminator is left anywhere in the name. The scanner has to
    // notice this itself, because reading on for one would run past the field.
    for (WCHAR& c : unterminated.name) c = u'a';
    EXPECT_EQ(scanner->scan_file(&unterminated), SCANNER_OPEN_FAILED);
    EXPECT_EQ(script.Events(), std::vector<int>{EVENT_ERROR});
}

// The request spells the path in another case than the file on the device. The file is still
// found, and the events repeat the caller's spelling, so a caller can match them to its request.
// id and monitorID are passed through to the events in the same way.
TEST_F(ObjectScannerTest, ScanFileWalksTheFileUnderItsRequestName) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card", nullptr));
    WriteHostFile(device.Host("Storage Card/x.bin"), ObjectWith(300, 100, kInfected));
    CScanObject scan = MakeScanRequest();
    zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"\\storage card\\X.BIN");
    scan.id = 42;
    scan.monitorID = SCAN_MONITOR_FILE;
    EXPECT_EQ(scanner->scan_file(&scan), SCANNER_OK);
    // The order is part of the contract: start first, then progress, then the detection, and the
    // result last.
    EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_PROGRESS, EVENT_DETECT, EVENT_RESULT}));
    for (const auto& e : script.events) {
        EXPECT_EQ(e.name, u"\\storage card\\X.BIN");
        EXPECT_EQ(e.id, 42);
        EXPECT_EQ(e.monitorID, SCAN_MONITOR_FILE);
    }
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
    EXPECT_EQ(scan.infections, 1);
    EXPECT_EQ(Narrow(scan.verdict), "Bad.Member");
}

TEST_F(ObjectScannerTest, StaleTokensAreNotRead) {
    auto bytes = Container("FARC");
    CScanObject scan = MemoryRequest(bytes);
    // The bytes are still alive, but their token is gone, so the value in the request no longer
    // leads to them. The scan fails as an open failure without reading anything.
    token.Reset();
    EXPECT_EQ(scanner->scan_memory(&scan), SCANNER_OPEN_FAILED);
    EXPECT_EQ(script.Events(), std::vector<int>{EVENT_ERROR});
    CScanObject stream = MakeScanRequest();
    stream.object_type = SCAN_OBJECT_STREAM;
    // A number that was not obtained from a token here, so it must be refused rather than used as
    // a pointer to a stream.
    stream.stream = 12345;
    EXPECT_EQ(scanner->scan_stream(&stream), SCANNER_OPEN_FAILED);
}

// A missing file counts as bad bases for VerifyBases, just like one with a wrong checksum.
// LoadBases has a failure code of its own for content it cannot load.
TEST_F(ObjectScannerTest, BasesAndTempFolder) {
    WriteHostFile(device.Host("bad.avc"), BuildBases("sig A 41\nbadsum\n"));
    WriteHostFile(device.Host("broken.avc"), BuildBases("sig A 41\nraw 09\n"));
    EXPECT_EQ(scanner->VerifyBases(u"\\bases.avc"), SCANNER_OK);
    EXPECT_EQ(scanner->VerifyBases(u"\\bad.avc"), SCANNER_BAD_BASES);
    EXPECT_EQ(scanner->VerifyBases(u"\\none.avc"), SCANNER_BAD_BASES);

    ObjectScanner fresh(nullptr, 0, std::make_unique<SignatureEngine>(nullptr, 0));
    // Takes a use before the failing load. The count of 0 afterwards shows that a failed load also
    // drops the uses held until then.
    fresh.AddUse();
    EXPECT_EQ(fresh.LoadBases(u"\\broken.avc"), SCANNER_BASES_NOT_LOADED);
    EXPECT_EQ(fresh.UseCount(), 0);

    // MAX_PATH characters leave no room for the terminator. Dropping one gives MAX_PATH - 1, the
    // longest folder name that fits.
    std::u16string tooLong(MAX_PATH, u'a');
    EXPECT_EQ(scanner->SetTempFolder(tooLong.c_str()), ZEP_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(scanner->SetTempFolder(tooLong.substr(1).c_str()), SCANNER_OK);
    EXPECT_EQ(scanner->SetTempFolder(nullptr), ZEP_RC_BAD_ARGUMENT);
}

// One scanner serves two scanning threads at once: every walk keeps its state to itself.
std::atomic<int> concurrentDetections{0};
// Both threads call this at the same time, hence the atomic counter. Returning 0 makes no request,
// so detections are only reported and no cure, skip or stop changes the walk.
int CountDetections(int ev, int, const WCHAR*, const void*, int, int, std::intptr_t) {
    if (ev == EVENT_DETECT) ++concurrentDetections;
    return 0;
}

TEST_F(ObjectScannerTest, TwoThreadsShareOneScanner) {
    // The signature engine is shared along with the scanner, so state kept in either one instead
    // of in the walk would show up as a wrong result.
    ObjectScanner shared(&CountDetections, 0, std::make_unique<SignatureEngine>(&CountDetections, 0));
    ASSERT_EQ(shared.LoadBases(u"\\bases.avc"), SCANNER_OK);
    shared.SetTempFolder(u"\\Temp\\zeptemp");
    auto infected = ObjectWith(100, 10, kInfected);
    auto clean = ObjectWith(100, 10, "clean");
    std::vector<std::unique_ptr<HandlerFactory>> factories;
    // Set before the threads start and left alone while they run, since the handlers of both scans
    // read it.
    archive.members = [&](const std::u16string&) {
        return std::vector<FakeMember>{{u"a", &clean}, {u"b", &infected}, {u"c", &clean}};
    };
    factories.push_back(std::make_unique<CFakeFactory>(archive));
    shared.SetHandlerFactories(std::move(factories));
    concurrentDetections = 0;
    constexpr int kScans = 200;
    // top is taken by value, so each thread scans bytes of its own. The token is made once and
    // stays valid for all of that thread's scans. Mismatches are only counted here and checked
    // after both threads have ended.
    auto worker = [&](std::vector<std::uint8_t> top, std::atomic<int>* wrong) {
        zep::CObjectToken region(zep::TokenKind::MemoryRegion, top.data());
        for (int i = 0; i < kScans; ++i) {
            CScanObject scan = MakeScanRequest();
            scan.object_type = SCAN_OBJECT_MEMORY;
            scan.address = region.Value();
            scan.size = static_cast<DWORD>(top.size());
            scan.flags = SCAN_FLAG_ARCHIVES;
            shared.scan_memory(&scan);
            const bool isArchive = top[0] == 'F';
            // One thread must get a detection from each scan and the other none. A verdict or
            // depth leaking from one walk into the other would break one of the two conditions.
            if (scan.depth != 0 || scan.result != (isArchive ? ZEP_S_R_DETECTED : ZEP_S_R_CLEAN)) ++*wrong;
        }
    };
    std::atomic<int> wrong{0};
    std::thread first(worker, Container("FARC"), &wrong);
    std::thread second(worker, ObjectWith(3000, 0, "plain"), &wrong);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each archive scan finds the one infected member and the plain object adds nothing, so 200
    // scans give exactly 200 detections. A lost or doubled report changes the sum.
    EXPECT_EQ(concurrentDetections.load(), kScans);
}

}  // namespace
