/*
 * Runs the signature engine against bases built from short text descriptions and objects filled in
 * memory. The tests climb from matching one block against one group, through file type detection
 * and the choice of a group, to whole object scans and the loading of bases files. Scans report to
 * a scripted callback whose answers steer them, so a test checks both the fields left in the scan
 * request and the events recorded on the way. That script outlives a single scan, which is why the
 * table tests reset it for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "zep/fileapi.h"
#include "zep/sync.h"
#include "zep/timeapi.h"

namespace {

// One record of each kind of window, and an empty signature in a group of its own.
const char kWindows[] =
    "sig First 4649525354534947\n"             // FIRSTSIG: the first record, up to 30000
    "sig Later 4C41544552534947\n"             // LATERSIG: a later record, up to 1000
    "sig MinWin 4D494E57494E444F min=2000 max=5000\n"  // MINWINDO
    "sig Empty - min=100 max=200 group=7\n";

// Adds nothing to the fixture; it gives the block matching tests a suite name of their own.
class MatchBlockTest : public EngineTest {};

// A record is admitted when its maximum offset is above the block's position and its minimum
// offset is below the block's end. For MinWin (2000 to 5000), a block of 1024 bytes at 976 ends at
// 2000 and is refused, while one at 977 ends at 2001 and is admitted. Starts are then tried as
// long as 24 bytes remain: in 1024 bytes the last start is 1000.
TEST_F(MatchBlockTest, AdmitsARecordWhenItsWindowOverlapsTheBlock) {
    auto engine = Engine(kWindows);
    // Signatures described without a group end up in group 0xFF.
    const SignatureGroup* group = engine->FindGroup(0xFF);
    const SignatureGroup* empty = engine->FindGroup(7);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(empty, nullptr);
    struct Case {
        const char* what;
        const SignatureGroup* group;
        int type;
        std::string text;
        // Where the text stands within the block, as opposed to position, which is where the block
        // stands within the object. The window is tested against the block and not against the
        // hit: MinWin is found at object offset 977 although its minimum is 2000.
        std::size_t at;
        int length;
        int position;
        const char* hit;  // nullptr: no hit
    } cases[] = {
        {"later record in the first block", group, 0, "LATERSIG", 0, 1024, 0, "Later"},
        {"later record: 1000 is not above position 1000", group, 0, "LATERSIG", 0, 1024, 1000, nullptr},
        {"type 254 ignores the maximum offset", group, MATCH_TYPE_ANY_MAX_OFFSET, "LATERSIG", 0, 1024, 1000, "Later"},
        {"first record reaches 30000", group, 0, "FIRSTSIG", 0, 1024, 29000, "First"},
        {"first record: 30000 is not above 30000", group, 0, "FIRSTSIG", 0, 1024, 30000, nullptr},
        {"minimum offset at the block's end", group, 0, "MINWINDO", 0, 1024, 976, nullptr},
        {"window overlaps: any start of the block", group, 0, "MINWINDO", 0, 1024, 977, "MinWin"},
        {"maximum offset at the position", group, 0, "MINWINDO", 500, 1024, 5000, nullptr},
        {"last start that leaves 24 bytes", group, 0, "LATERSIG", 1000, 1024, 0, "Later"},
        {"within the last 23 bytes", group, 0, "LATERSIG", 1001, 1024, 0, nullptr},
        {"a block of 23 bytes has no start", group, 0, "LATERSIG", 0, 23, 0, nullptr},
        {"a block of 24 bytes has one", group, 0, "LATERSIG", 0, 24, 0, "Later"},
        {"empty signature: minimum offset at the end", empty, 0, "", 0, 100, 0, nullptr},
        {"empty signature: window overlaps", empty, 0, "", 0, 101, 0, "Empty"},
        {"empty signature: maximum offset at the position", empty, 0, "", 0, 64, 200, nullptr},
        {"empty signature: inside its window", empty, 0, "", 0, 30, 150, "Empty"},
    };
    for (const Case& c : cases) {
        auto block = ObjectWith(static_cast<std::size_t>(c.length), c.at, c.text);
        int status = 0;
        DetectionName name{};
        EXPECT_EQ(engine->MatchBlock(c.type, block.data(), c.length, c.position, &status, &name, c.group),
                  SIGNATURE_OK)
            << c.what;
        if (c.hit == nullptr) {
            EXPECT_EQ(status, 0) << c.what;
        } else {
            EXPECT_EQ(status, 1) << c.what;
            EXPECT_EQ(Narrow(name.text), c.hit) << c.what;
            EXPECT_EQ(name.length, static_cast<int>(std::string(c.hit).size())) << c.what;
        }
    }
}

TEST_F(MatchBlockTest, WithoutBasesOrForAForeignGroupReturns3) {
    SignatureEngine empty(&CReportScript::Callback, script.Context());
    std::vector<std::uint8_t> block(100, 0);
    int status = 0;
    SignatureGroup foreign{};
    // An engine that has read no bases and, below, a loaded engine handed a group it does not own
    // give the same code. The status stays 0, so a caller has to look at the return value to tell
    // this from a block without a hit.
    EXPECT_EQ(empty.MatchBlock(0, block.data(), 100, 0, &status, nullptr, &foreign), SIGNATURE_NO_BASES);
    auto engine = Engine(kWindows);
    EXPECT_EQ(engine->MatchBlock(0, block.data(), 100, 0, &status, nullptr, &foreign), SIGNATURE_NO_BASES);
    EXPECT_EQ(status, 0);
}

TEST_F(MatchBlockTest, SortedWalkHitsPastSmallerSignaturesAndFirstAmongEquals) {
    // OutOfWindow has the same byte as Short but cannot apply to a block that ends at 100. The
    // walk has to pass over it and still reach Short.
    auto engine = Engine(
        "sig Small 414142\n"            // AAB: smaller than the bytes, the walk goes on
        "sig Equal.Old 414143\n"        // AAC, read first
        "sig Equal.New 414143\n"        // AAC, read later: sorts first
        "sig Short 41\n"                // A: a prefix of AAC and of AX, sorts before them all
        "sig OutOfWindow 41 min=5000\n");
    const SignatureGroup* group = engine->FindGroup(0xFF);
    ASSERT_NE(group, nullptr);
    // Short, a prefix of the bytes, sorts before AAC and hits at the same start.
    auto block = ObjectWith(100, 10, "AAC");
    int status = 0;
    DetectionName name{};
    engine->MatchBlock(0, block.data(), 100, 0, &status, &name, group);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(Narrow(name.text), "Short");

    // Without Short: AAB is smaller than the bytes, the walk goes on to the equal ones.
    auto without = Engine(
        "sig Small 414142\n"
        "sig Equal.Old 414143\n"
        "sig Equal.New 414143\n"
        "sig Greater 414144\n");
    // The group has to come from the new engine, since one belonging to another engine is refused.
    // The status is cleared as well, because the 1 left by the first match would hide a miss.
    group = without->FindGroup(0xFF);
    status = 0;
    without->MatchBlock(0, block.data(), 100, 0, &status, &name, group);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(Narrow(name.text), "Equal.New");
}

TEST_F(EngineTest, GroupIdsKeepOnlyTheirLowByte) {
    // 0x00FF and 0x01FF both come down to 0xFF and share a group, and 0x0107 comes down to 7. The
    // lookup does not cut its argument in the same way, so asking for 0x107 finds nothing.
    auto engine = Engine("sig A 41414141 group=0x00FF\nsig B 42424242 group=0x01FF\nsig C 43434343 group=0x0107\n");
    const SignatureGroup* group = engine->FindGroup(0xFF);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->records.size(), 2u);
    ASSERT_NE(engine->FindGroup(7), nullptr);
    EXPECT_EQ(engine->FindGroup(0x107), nullptr);
    EXPECT_EQ(engine->FindGroup(1), nullptr);
}

// The answer is a bit for the position of the matching record, not the type number written in it:
// all records here say 9, yet 'a' gives 1 and 'd', the fourth record, gives 1 << 3. The value is
// kept to 16 bits, so 'q', the seventeenth record, matches and still gives 0, the same as no type.
TEST_F(EngineTest, DetectFileTypeGivesTheFirstMatchingRecordsPosition) {
    // Seventeen types, each matching its own first byte; then records that never match.
    std::string description;
    for (int i = 0; i < 17; ++i) description += "type 9 0 " + Hex(std::string(1, static_cast<char>('a' + i))) + "\n";
    description += "type 9 -1 " + Hex("x") + "\n";         // negative offset
    // Offset 5 plus 4 bytes makes 9, one more than the 8 bytes of the head that are compared, so
    // this record does not match even where the object holds these bytes at offset 5.
    description += "type 9 5 " + Hex("xyzw") + "\n";       // offset plus length above 8
    description += "type 9 2 " + Hex("cd") + "\n";         // matches "abcd..." but comes later
    description += "sig Any 41\n";
    auto engine = Engine(description);
    struct Case {
        std::string head;
        int type;
    } cases[] = {
        {"a.......", 1},        {"d.......", 1 << 3},   {"h.......", 1 << 7},
        {"i.......", 1 << 8},   {"p.......", 1 << 15},  {"q.......", 0},
        {"xxxxxxxx", 0},        {".....xyzw", 0},       {"abcd....", 1},
        {"zzcd....", 0},  // the 20th record: kept to 16 bits, no type
        {"........", 0},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(64, 0, c.head);
        CNamedMemory object(bytes);
        EXPECT_EQ(engine->DetectFileType(&object), c.type) << c.head;
    }
    // An object of two bytes, shorter than the head, is still compared with what it has: its 'c'
    // matches the third record.
    std::vector<std::uint8_t> few = {'c', 'd'};
    CNamedMemory shortObject(few);
    EXPECT_EQ(engine->DetectFileType(&shortObject), 1 << 2);
}

// The bit found by type detection serves as the group id: record 0 gives 1 and record 1 gives 1 <<
// 1, which is 2. Without a type the default group is used. A type whose group does not exist does
// not fall back to the default group, so the PK object is clean although InDefault would match its
// bytes.
TEST_F(EngineTest, FileTypeSelectsTheGroup) {
    auto engine = Engine(
        "type 1 0 4D5A\n"            // record 0: group 1
        "type 2 0 504B\n"            // record 1: group 2
        "sig InGroup1 5349474E41545552 group=1\n"
        "sig InDefault 5349474E41545552\n");
    struct Case {
        std::string text;
        const char* verdict;
    } cases[] = {
        {"MZ......SIGNATUR", "InGroup1"},
        {"PK......SIGNATUR", nullptr},  // group 2 does not exist: clean
        {"........SIGNATUR", "InDefault"},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(200, 0, c.text);
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        DetectionName name{};
        EXPECT_EQ(engine->ScanObject(&object, &scan, &name), SIGNATURE_OK);
        if (c.verdict == nullptr) {
            EXPECT_EQ(scan.result, ZEP_S_R_CLEAN) << c.text;
        } else {
            EXPECT_EQ(scan.result, ZEP_S_R_DETECTED) << c.text;
            EXPECT_EQ(Narrow(scan.verdict), c.verdict) << c.text;
        }
    }
}

// An object that reads at most a few bytes at a time, or fails.
class CStingyObject : public IoObject {
public:
    // With a failure code, reads at offset 0 still succeed and those further on fail, so a scan
    // gets its first block before the error.
    CStingyObject(DWORD size, DWORD perRead, int failure = ZEP_RC_OK)
        : size_(size), perRead_(perRead), failure_(failure) {
        SetName(u"\\stingy");
    }
    int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override {
        *count = 0;
        if (failure_ != ZEP_RC_OK && offset > 0) return failure_;
        if (offset >= size_) return ZEP_RC_END_OF_OBJECT;
        // The end check above has already returned for offsets at or past the size, so the
        // unsigned subtraction cannot wrap.
        const DWORD n = std::min({length, perRead_, size_ - offset});
        // The content is 'A' at every offset, so whether a block hits depends on the record's
        // window alone.
        std::memset(buffer, 'A', n);
        *count = n;
        return ZEP_RC_OK;
    }
    int WriteAt(DWORD, const void*, DWORD, DWORD* count) override {
        *count = 0;
        return ZEP_RC_IO_FAILURE;
    }
    int GetSize(DWORD* size) override {
        *size = size_;
        return ZEP_RC_OK;
    }
    int SetSize(DWORD) override { return ZEP_RC_IO_FAILURE; }

private:
    DWORD size_;
    DWORD perRead_;
    int failure_;
};

class ScanObjectTest : public EngineTest {};

// Counts one progress report for each block matched, which shows how far a scan read. The text at
// 1010 lies wholly in the first 1024 bytes but past the last start, 1000, so only the second block
// finds it. Since that record's window ends at 1000, the second block must begin below 1000, which
// means that blocks overlap. The last case stops after 32 blocks, too few to cover 40000 bytes.
TEST_F(ScanObjectTest, ObjectsAndBlocks) {
    auto engine = Engine(
        "sig Top 54544F5054544F50 max=30000\n"                 // TTOPTTOP
        "sig Sig10 5349474E41545552452A\n");                    // SIGNATURE*, up to 1000
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t at;
        std::string text;
        int result;
        int progress;  // EVENT_PROGRESS reports: one per block matched
    } cases[] = {
        {"63 bytes are clean unmatched", 63, 0, "SIGNATURE*", ZEP_S_R_CLEAN, 0},
        {"64 bytes are matched", 64, 0, "SIGNATURE*", ZEP_S_R_DETECTED, 1},
        {"first block", 3000, 500, "SIGNATURE*", ZEP_S_R_DETECTED, 1},
        {"across the boundary: found in the second block", 3000, 1010, "SIGNATURE*", ZEP_S_R_DETECTED, 2},
        {"past the later record's window", 3000, 2000, "SIGNATURE*", ZEP_S_R_CLEAN, 4},
        {"first record's window reaches far", 40000, 29500, "TTOPTTOP", ZEP_S_R_DETECTED, 31},
        {"nothing to find: read up to the scan depth", 40000, 0, "", ZEP_S_R_CLEAN, 32},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(c.size, c.at, c.text);
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        // Drops the events and unused answers of the case before, as the counts below are for one
        // scan.
        script.Reset();
        DetectionName name{};
        EXPECT_EQ(engine->ScanObject(&object, &scan, &name), SIGNATURE_OK) << c.what;
        EXPECT_EQ(scan.result, c.result) << c.what;
        EXPECT_EQ(script.Count(EVENT_PROGRESS), c.progress) << c.what;
        EXPECT_EQ(script.Count(EVENT_OBJECT_START), 1) << c.what;
        ASSERT_EQ(script.Count(EVENT_RESULT), 1) << c.what;
        EXPECT_EQ(script.Last(EVENT_RESULT)->par, c.result) << c.what;
        EXPECT_EQ(scan.infections, c.result == ZEP_S_R_DETECTED ? 1 : 0) << c.what;
    }
}

TEST_F(ScanObjectTest, ReportsCarryTheRequestAndTheObject) {
    auto engine = Engine("sig Demo.Sig 5349474E41545552452A\n");
    auto bytes = ObjectWith(200, 20, "SIGNATURE*");
    CNamedMemory object(bytes, u"\\Storage Card\\x.bin");
    CScanObject scan = Request();
    DetectionName name{};
    ASSERT_EQ(engine->ScanObject(&object, &scan, &name), SIGNATURE_OK);
    // The order is part of what callers see: the start comes first, the progress report precedes
    // the matching of its block, and the result closes the scan after the detection.
    EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_PROGRESS, EVENT_DETECT, EVENT_RESULT}));
    for (const auto& e : script.events) {
        EXPECT_EQ(e.id, 77);
        EXPECT_EQ(e.monitorID, SCAN_MONITOR_FILE);
        EXPECT_EQ(Narrow(e.name), "\\Storage Card\\x.bin");
    }
    // The number sent with the start is the object's size in bytes.
    EXPECT_EQ(script.events[0].par, 200);
    EXPECT_EQ(script.events[1].par, ZEP_S_R_NONSCANNED);  // the current result
    EXPECT_EQ(script.events[2].par, 8);
    EXPECT_EQ(Narrow(script.events[2].extra), "Demo.Sig");
    EXPECT_EQ(script.events[3].par, ZEP_S_R_DETECTED);
    EXPECT_EQ(Narrow(scan.verdict), "Demo.Sig");
    EXPECT_EQ(Narrow(name.text), "Demo.Sig");
}

// Answer 0 lets the scan go on, 1 skips this object, and 2 skips it and also sets stop. A skipped
// object still gets its result report, so the start report is not left without an end.
TEST_F(ScanObjectTest, ObjectStartAnswers) {
    auto engine = Engine("sig A 5349474E41545552452A\n");
    struct Case {
        int answer;
        int result;
        int stop;
    } cases[] = {{0, ZEP_S_R_DETECTED, 0}, {1, ZEP_S_R_SKIPPED, 0}, {2, ZEP_S_R_SKIPPED, 1}};
    for (const Case& c : cases) {
        auto bytes = ObjectWith(200, 0, "SIGNATURE*");
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        script.Reset();
        script.Answer(EVENT_OBJECT_START, c.answer);
        engine->ScanObject(&object, &scan, nullptr);
        EXPECT_EQ(scan.result, c.result) << c.answer;
        EXPECT_EQ(scan.stop, c.stop) << c.answer;
        if (c.answer != 0) {
            EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_RESULT})) << c.answer;
            EXPECT_EQ(script.Last(EVENT_RESULT)->par, ZEP_S_R_SKIPPED);
        }
    }
}

// Answer 2 to a progress report ends the scan at once, with no result report. The request then
// reads interrupted if waitResult is set and otherwise stays not scanned. Answer 2 to the result
// report comes after the verdict, so the detection stands and only stop is added.
TEST_F(ScanObjectTest, ProgressAndResultAnswers) {
    auto engine = Engine("sig A 5349474E41545552452A\n");
    struct Case {
        const char* what;
        int progressAnswer;
        int resultAnswer;
        int waitResult;
        int result;
        int stop;
        bool resultReported;
    } cases[] = {
        {"progress 2 without a waiting requester", 2, 0, 0, ZEP_S_R_NONSCANNED, 1, false},
        {"progress 2 while the requester waits", 2, 0, 1, ZEP_S_R_INTERRUPTED, 1, false},
        {"progress 1 goes on", 1, 0, 0, ZEP_S_R_DETECTED, 0, true},
        {"result 2 after a block scan stops", 0, 2, 0, ZEP_S_R_DETECTED, 1, true},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(200, 0, "SIGNATURE*");
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        scan.waitResult = c.waitResult;
        script.Reset();
        script.Answer(EVENT_PROGRESS, c.progressAnswer);
        // When the progress answer ends the scan, this answer is not taken from the queue; the
        // reset of the next case removes it.
        script.Answer(EVENT_RESULT, c.resultAnswer);
        EXPECT_EQ(engine->ScanObject(&object, &scan, nullptr), SIGNATURE_OK) << c.what;
        EXPECT_EQ(scan.result, c.result) << c.what;
        EXPECT_EQ(scan.stop, c.stop) << c.what;
        EXPECT_EQ(script.Count(EVENT_RESULT), c.resultReported ? 1 : 0) << c.what;
    }
}

// The answer to the detection comes first, and 0 hands the choice to the configured action. States
// that involve a cure lead to a second question, where 0 takes the alternative: detect answer 6
// (cure else delete) followed by 0 ends as delete, while 5 has no alternative and ends with no
// action. At depth 2 the question is not asked and the undecided state stays in the request for
// the container; at depth 3 it is asked again.
TEST_F(ScanObjectTest, DetectAndAskAnswersDecideTheActionState) {
    auto engine = Engine("sig Bad.One 5349474E41545552452A\n");
    struct Case {
        const char* what;
        int depth;
        int action;
        int detectAnswer;
        int askAnswer;  // -1: no EVENT_ASK_ACTION expected
        int state;
        int stop;
    } cases[] = {
        {"0 with action 0 reports only", 1, 0, 0, -1, ACTION_STATE_NONE, 0},
        {"0 with action 2: delete", 1, SCAN_CONFIG_DELETE, 0, -1, ACTION_STATE_DELETE, 0},
        {"0 with action 7: quarantine", 1, SCAN_CONFIG_QUARANTINE, 0, -1, ACTION_STATE_QUARANTINE, 0},
        {"0 with action 3: cure else delete, asked", 1, SCAN_CONFIG_CURE_ELSE_DELETE, 0, 0, ACTION_STATE_DELETE, 0},
        {"0 with action 5 adds nothing", 1, 5, 0, -1, ACTION_STATE_NONE, 0},
        {"2 stops", 1, 0, 2, -1, ACTION_STATE_NONE, 1},
        {"3 deletes", 1, 0, 3, -1, ACTION_STATE_DELETE, 0},
        {"4 quarantines at once", 1, 0, 4, -1, ACTION_STATE_QUARANTINE, 0},
        {"5 cure: no alternative", 1, 0, 5, 0, ACTION_STATE_NONE, 0},
        {"6 cure else delete", 1, 0, 6, 0, ACTION_STATE_DELETE, 0},
        {"7 cure else quarantine", 1, 0, 7, 0, ACTION_STATE_QUARANTINE, 0},
        {"9 adds nothing", 1, 0, 9, -1, ACTION_STATE_NONE, 0},
        {"ask 1 leaves it", 1, 0, 6, 1, ACTION_STATE_NONE, 0},
        {"ask 2 leaves it and stops", 1, 0, 6, 2, ACTION_STATE_NONE, 1},
        {"ask 3 deletes", 1, 0, 5, 3, ACTION_STATE_DELETE, 0},
        {"ask 4 quarantines", 1, 0, 5, 4, ACTION_STATE_QUARANTINE, 0},
        {"direct member: the container decides", 2, 0, 6, -1, ACTION_STATE_CURE_ELSE_DELETE, 0},
        {"deeper member: asked here", 3, 0, 7, 0, ACTION_STATE_QUARANTINE, 0},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(200, 0, "SIGNATURE*");
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        scan.depth = c.depth;
        scan.action = c.action;
        script.Reset();
        script.Answer(EVENT_DETECT, c.detectAnswer);
        // No answer is queued when no question is expected. If the engine asked all the same, it
        // would get the default answer, and the count below would show it.
        if (c.askAnswer >= 0) script.Answer(EVENT_ASK_ACTION, c.askAnswer);
        engine->ScanObject(&object, &scan, nullptr);
        EXPECT_EQ(scan.result, ZEP_S_R_DETECTED) << c.what;
        EXPECT_EQ(scan.actionState, c.state) << c.what;
        EXPECT_EQ(scan.stop, c.stop) << c.what;
        EXPECT_EQ(script.Count(EVENT_ASK_ACTION), c.askAnswer >= 0 ? 1 : 0) << c.what;
        if (const ReportedEvent* ask = script.Last(EVENT_ASK_ACTION)) {
            EXPECT_EQ(ask->par, 7) << c.what;
            EXPECT_EQ(Narrow(ask->extra), "Bad.One") << c.what;
        }
    }
}

// The only signature is in group 3, and these objects have no type, so no group applies and no
// block is matched. The reported result is clean in all cases, but a request that already says
// cured keeps that value. Other earlier results are replaced, as the small object that was marked
// detected shows.
TEST_F(ScanObjectTest, ResultsOfObjectsWithoutAMatch) {
    auto engine = Engine("sig A 5349474E41545552452A group=3\n");  // no group 0xFF
    struct Case {
        const char* what;
        std::size_t size;
        int before;
        int after;
    } cases[] = {
        {"no group: clean", 200, ZEP_S_R_NONSCANNED, ZEP_S_R_CLEAN},
        {"no group after a cure stays cured", 200, ZEP_S_R_CURED, ZEP_S_R_CURED},
        {"small object after a cure stays cured", 10, ZEP_S_R_CURED, ZEP_S_R_CURED},
        {"small object: clean", 10, ZEP_S_R_DETECTED, ZEP_S_R_CLEAN},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(c.size, 0, "SIGNATURE*");
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        scan.result = c.before;
        script.Reset();
        EXPECT_EQ(engine->ScanObject(&object, &scan, nullptr), SIGNATURE_OK);
        EXPECT_EQ(scan.result, c.after) << c.what;
        EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_RESULT})) << c.what;
        EXPECT_EQ(script.Last(EVENT_RESULT)->par, ZEP_S_R_CLEAN) << c.what;
    }
}

// With this flag an object is scanned if it begins with MZ or MS, or if it is an entry of an
// executable. For an object passed over, the two results differ: the report says skipped while the
// request stays at not scanned.
TEST_F(ScanObjectTest, ExecutablesOnly) {
    auto engine = Engine("sig A 5349474E41545552452A\n");
    struct Case {
        const char* what;
        std::string head;
        int containerType;
        int result;
    } cases[] = {
        {"MZ is scanned", "MZ......SIGNATURE*", CONTAINER_NONE, ZEP_S_R_DETECTED},
        {"MS is scanned", "MS......SIGNATURE*", CONTAINER_NONE, ZEP_S_R_DETECTED},
        {"other bytes are skipped", "ZM......SIGNATURE*", CONTAINER_NONE, ZEP_S_R_NONSCANNED},
        {"an executable's entry is scanned", "ZM......SIGNATURE*", CONTAINER_EXECUTABLE_ENTRY, ZEP_S_R_DETECTED},
        {"an archive member is not exempt", "ZM......SIGNATURE*", CONTAINER_ARCHIVE, ZEP_S_R_NONSCANNED},
    };
    for (const Case& c : cases) {
        auto bytes = ObjectWith(200, 0, c.head);
        CNamedMemory object(bytes);
        CScanObject scan = Request(SCAN_FLAG_EXECUTABLES_ONLY);
        scan.containerType = c.containerType;
        script.Reset();
        engine->ScanObject(&object, &scan, nullptr);
        EXPECT_EQ(scan.result, c.result) << c.what;
        if (c.result == ZEP_S_R_NONSCANNED) {
            EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_RESULT})) << c.what;
            EXPECT_EQ(script.Last(EVENT_RESULT)->par, ZEP_S_R_SKIPPED) << c.what;
        }
    }
}

TEST_F(ScanObjectTest, TimeLimitIsAnUnsignedDifferenceOfTicks) {
    auto engine = Engine("sig A 5349474E41545552452A\n");
    struct Case {
        const char* what;
        // For the wrap cases, the offset is the negated tick count plus 10, which puts the clock
        // about 10 ms past zero. A start 50 ms earlier then lies before the wrap, near 0xFFFFFFD8,
        // and the unsigned difference still gives 50: over a limit of 30 and under one of 60000.
        DWORD tickOffset;  // so that the tick count stands near its wrap
        std::int32_t timeout;
        DWORD startBefore;  // the request started this many ms ago
        int result;
    } cases[] = {
        {"1 ms that has passed", 0, 1, 50, ZEP_S_R_INTERRUPTED},
        {"no limit (0)", 0, 0, 50000, ZEP_S_R_DETECTED},
        {"no limit (-1)", 0, -1, 50000, ZEP_S_R_DETECTED},
        {"a limit not reached", 0, 60000, 50, ZEP_S_R_DETECTED},
        {"started before the wrap, limit not reached", 0u - GetTickCount() + 10, 60000, 50, ZEP_S_R_DETECTED},
        {"started before the wrap, limit passed", 0u - GetTickCount() + 10, 30, 50, ZEP_S_R_INTERRUPTED},
    };
    for (const Case& c : cases) {
        zep::SetTickOffsetForTest(c.tickOffset);
        auto bytes = ObjectWith(200, 0, "SIGNATURE*");
        CNamedMemory object(bytes);
        CScanObject scan = Request();
        scan.timeout = c.timeout;
        // Read after the offset is set, so that the start and the engine's later readings are on
        // the same shifted clock.
        scan.startTick = GetTickCount() - c.startBefore;
        script.Reset();
        engine->ScanObject(&object, &scan, nullptr);
        EXPECT_EQ(scan.result, c.result) << c.what;
        if (c.result == ZEP_S_R_INTERRUPTED) {
            // The limit is tested before the first block is reported, so a request that is already
            // late gets no progress report.
            EXPECT_EQ(script.Count(EVENT_PROGRESS), 0) << c.what;
            EXPECT_EQ(script.Last(EVENT_RESULT)->par, ZEP_S_R_INTERRUPTED) << c.what;
        }
    }
    // The offset outlasts the test, so it is put back for those that run after it.
    zep::SetTickOffsetForTest(0);
}

TEST_F(ScanObjectTest, ShortReadsAndReadErrors) {
    // A record that matches any 24 bytes of 'A', so that every matched block hits.
    auto engine = Engine("sig A 414141414141414141414141 min=5000 max=9000\n");
    {
        // Blocks of 9 bytes: the loop ends before matching anything.
        CStingyObject object(20000, 9);
        CScanObject scan = Request();
        script.Reset();
        EXPECT_EQ(engine->ScanObject(&object, &scan, nullptr), SIGNATURE_OK);
        // Reads too short to match end the scan as clean and not as an error.
        EXPECT_EQ(scan.result, ZEP_S_R_CLEAN);
        EXPECT_EQ(script.Count(EVENT_PROGRESS), 0);
    }
    {
        // Blocks of 100 bytes: read on, 100 at a time, up to the window at 5000.
        CStingyObject object(20000, 100);
        CScanObject scan = Request();
        script.Reset();
        EXPECT_EQ(engine->ScanObject(&object, &scan, nullptr), SIGNATURE_OK);
        EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
        // The fiftieth block covers 4900 to 5000, and an end of 5000 is not above the minimum
        // offset 5000. The next block, at 5000, is the first to be admitted and hits at once,
        // which makes 51 reports.
        EXPECT_EQ(script.Count(EVENT_PROGRESS), 51);
    }
    {
        CStingyObject object(20000, 1024, ZEP_RC_IO_FAILURE);
        CScanObject scan = Request();
        script.Reset();
        // The read error is passed back unchanged as the return value, while the callback gets the
        // engine's own code for it. The result report still follows, with the object not scanned.
        EXPECT_EQ(engine->ScanObject(&object, &scan, nullptr), ZEP_RC_IO_FAILURE);
        EXPECT_EQ(script.Events(), (std::vector<int>{EVENT_OBJECT_START, EVENT_PROGRESS, EVENT_ERROR, EVENT_RESULT}));
        EXPECT_EQ(script.events[2].par, ZEP_ERROR_READ);
        EXPECT_EQ(script.events[3].par, ZEP_S_R_NONSCANNED);
    }
}

// An object whose name is longer than the engine takes.
class CLongNamed : public MemoryIoObject {
public:
    using MemoryIoObject::MemoryIoObject;
    int GetName(WCHAR*, DWORD) override { return ZEP_RC_BUFFER_TOO_SMALL; }
};

// These refusals come before the start report, so the callback hears nothing and the return code
// is the only sign. That also leaves the request untouched, which is why one request can serve all
// three calls.
TEST_F(ScanObjectTest, NoBasesAndNamesTooLongReportNothing) {
    std::vector<std::uint8_t> bytes(200, 'x');
    CScanObject scan = Request();
    SignatureEngine empty(&CReportScript::Callback, script.Context());
    CNamedMemory object(bytes);
    EXPECT_EQ(empty.ScanObject(&object, &scan, nullptr), SIGNATURE_NO_BASES);

    // A file type alone does not count as loaded bases; at least one signature is needed.
    auto loadedWithoutRecords = Engine("type 1 0 4D5A\n");
    EXPECT_EQ(loadedWithoutRecords->ScanObject(&object, &scan, nullptr), SIGNATURE_NO_BASES);

    auto engine = Engine("sig A 41\n");
    CLongNamed longNamed(bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_EQ(engine->ScanObject(&longNamed, &scan, nullptr), SIGNATURE_NAME_TOO_LONG);
    EXPECT_TRUE(script.events.empty());
    EXPECT_EQ(scan.result, ZEP_S_R_NONSCANNED);
}

TEST_F(EngineTest, ReadBasesAndVerify) {
    auto good = BuildBases("sig A 41424344\n");
    WriteHostFile(device.Host("good.avc"), good);
    WriteHostFile(device.Host("badsum.avc"), BuildBases("sig A 41424344\nbadsum\n"));
    WriteHostFile(device.Host("badtag.avc"), BuildBases("sig A 41424344\nraw 07\n"));

    // Checking and loading bases send no reports, so no callback is given.
    SignatureEngine engine(nullptr, 0);
    EXPECT_EQ(engine.VerifyBasesFile(u"\\good.avc"), 1);
    EXPECT_EQ(engine.VerifyBasesFile(u"\\badsum.avc"), 0);
    EXPECT_EQ(engine.VerifyBasesFile(u"\\missing.avc"), 0);

    // Each load gets a fresh engine, so that records from an earlier load cannot influence the
    // next result.
    EXPECT_EQ(SignatureEngine(nullptr, 0).ReadBases(u"\\good.avc"), SIGNATURE_OK);
    EXPECT_EQ(SignatureEngine(nullptr, 0).ReadBases(u"\\missing.avc"), SIGNATURE_NO_BASES);
    EXPECT_EQ(SignatureEngine(nullptr, 0).ReadBases(u"\\badtag.avc"), SIGNATURE_NO_BASES);
    SignatureEngine loaded(nullptr, 0);
    ASSERT_EQ(loaded.ReadBases(u"\\good.avc"), SIGNATURE_OK);
    EXPECT_EQ(loaded.RecordCount(), 1u);
}

TEST_F(EngineTest, BasesHeldWithoutSharingForAMomentStillLoad) {
    // The file monitor reads the bases without sharing just after a load; a reload then must not
    // take the bases for missing.
    WriteHostFile(device.Host("held.avc"), BuildBases("sig A 41424344\n"));
    // A share mode of 0 makes every other open of the file fail until this handle is closed.
    HANDLE held = CreateFileW(u"\\held.avc", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(300);
        CloseHandle(held);
    });
    SignatureEngine engine(nullptr, 0);
    // The file stays locked for about 300 ms after the thread starts, so the load has to try again
    // for longer than that before it gives up.
    EXPECT_EQ(engine.ReadBases(u"\\held.avc"), SIGNATURE_OK);
    // The thread must have closed its handle before the file is opened again, or this test's own
    // open would fail on the missing sharing.
    release.join();
    held = CreateFileW(u"\\held.avc", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread releaseAgain([held] {
        Sleep(300);
        CloseHandle(held);
    });
    // The check of a bases file has to wait out a short lock just as the load does.
    EXPECT_EQ(engine.VerifyBasesFile(u"\\held.avc"), 1);
    releaseAgain.join();
}

}  // namespace
