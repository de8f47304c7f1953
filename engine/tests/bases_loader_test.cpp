/*
 * Checks how a bases file becomes a BasesContent: which tags fill which fields, how records are
 * grouped and ordered, where the stream ends and which damage fails the load. Most tests build a
 * file from a text description, load it and look at the content; raw lines put chosen bytes into
 * the stream and noend leaves out the end tag. The stream after the header is scrambled with a
 * state carried from byte to byte, so a test that needs a stored byte to decode to a given tag
 * first replays that state with StreamState.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bases_fixture.h"
#include "zep/engine/bases_file.h"
#include "zep/engine/scrambler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns null when no record used the group. The pointer leads into content, so it is good only
// until content is loaded again or destroyed.
const SignatureGroup* FindGroup(const BasesContent& content, std::uint8_t id) {
    for (const auto& group : content.groups)
        if (group.id == id) return &group;
    return nullptr;
}

TEST(BasesLoader, ReadsEveryFieldTag) {
    auto file = BuildBases(
        "date 2012-01-15\n"
        "header 7 3\n"
        "type 5 2 4D5A\n"
        "sig Worm.Test 0102030405 min=10 max=2000 group=2 opt1=7 opt2=9\n"
        "type 0xFF -3 0102030405060708\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    EXPECT_EQ(content.header.day, 15);
    // The description line "header 7 3" stores a 3, which the loader keeps multiplied by 1000.
    EXPECT_EQ(content.reserved7Times1000, 3000);
    EXPECT_EQ(content.recordCount, 1u);

    ASSERT_EQ(content.fileTypes.size(), 2u);
    EXPECT_EQ(content.fileTypes[0].type, 5);
    EXPECT_EQ(content.fileTypes[0].offset, 2);
    EXPECT_EQ(content.fileTypes[0].length, 2);
    EXPECT_EQ(content.fileTypes[0].pattern[0], 0x4D);
    EXPECT_EQ(content.fileTypes[0].pattern[1], 0x5A);
    EXPECT_EQ(content.fileTypes[1].type, 0xFF);
    EXPECT_EQ(content.fileTypes[1].offset, -3);
    EXPECT_EQ(content.fileTypes[1].length, 8);

    ASSERT_EQ(content.groups.size(), 1u);
    const SignatureGroup& group = content.groups[0];
    EXPECT_EQ(group.id, 2);
    // The scan depth of a group is the largest maximum offset among its records, here that of its
    // only one.
    EXPECT_EQ(group.scanDepth, 2000u);
    ASSERT_EQ(group.records.size(), 1u);
    const SignatureRecord& r = group.records[0];
    EXPECT_EQ(RecordName(r), "Worm.Test");
    EXPECT_EQ(RecordSignature(r), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.minOffset, 10);
    EXPECT_EQ(r.maxOffset, 2000);
    EXPECT_EQ(r.option1, 7);
    EXPECT_EQ(r.option2, 9);
    EXPECT_EQ(r.group, 2);
}

TEST(BasesLoader, WorkingRecordDefaultsDifferForTheFirstRecord) {
    // A dash leaves the field out, so the test sees what the loader fills in by itself: the name
    // "Unknown", an empty signature, group 0xFF, and a maximum offset that is 30000 for the first
    // record of the file only.
    auto file = BuildBases("sig - -\nsig - 01\nsig Later 02 max=5\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    const SignatureGroup* group = FindGroup(content, 0xFF);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->records.size(), 3u);
    // Signature order: empty, 01, 02.
    const SignatureRecord& first = group->records[0];
    EXPECT_EQ(RecordName(first), "Unknown");
    EXPECT_EQ(first.signatureLength, 0);
    EXPECT_EQ(first.minOffset, 0);
    EXPECT_EQ(first.maxOffset, 30000);
    EXPECT_EQ(first.option1 | first.option2, 0);
    EXPECT_EQ(first.group, 0xFF);
    EXPECT_EQ(group->records[1].maxOffset, 1000) << "every later record defaults to 1000";
    EXPECT_EQ(RecordName(group->records[1]), "Unknown");
    EXPECT_EQ(group->records[2].maxOffset, 5);
    EXPECT_EQ(group->scanDepth, 30000u);
}

TEST(BasesLoader, GroupsByLowByteInOrderOfFirstUse) {
    // A and C share the low byte 5, so their group has scan depth max(100, 50) = 100; B and D
    // share 0xFF and get max(400, 300) = 400. E names no maximum and, not being the first record,
    // gets 1000. The groups come out as 5, 0xFF, 0, which is not numeric order.
    auto file = BuildBases(
        "sig A 10 group=0x0105 max=100\n"
        "sig B 20 group=0x00FF max=400\n"
        "sig C 30 group=5 max=50\n"
        "sig D 40 group=0x01FF max=300\n"
        "sig E 50 group=0\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    ASSERT_EQ(content.groups.size(), 3u);
    EXPECT_EQ(content.groups[0].id, 5);
    EXPECT_EQ(content.groups[1].id, 0xFF);
    EXPECT_EQ(content.groups[2].id, 0);
    EXPECT_EQ(content.groups[0].records.size(), 2u);
    EXPECT_EQ(content.groups[0].scanDepth, 100u);
    EXPECT_EQ(content.groups[1].records.size(), 2u) << "0x00FF and 0x01FF are one group";
    EXPECT_EQ(content.groups[1].scanDepth, 400u);
    EXPECT_EQ(content.groups[1].records[1].group, 0x01FF) << "the record keeps its full id";
    EXPECT_EQ(content.groups[2].scanDepth, 1000u);
}

TEST(BasesLoader, OrdersSignaturesWithTheLaterReadFirstAmongEquals) {
    // The three records with signature 0102 come out last read first. Long follows them because
    // 0102 is a prefix of its signature, and 7F before 80 holds only if bytes are compared as
    // unsigned.
    auto file = BuildBases(
        "sig First 0102\n"
        "sig Long 010203\n"
        "sig Second 0102\n"
        "sig High 80\n"
        "sig Low 7F\n"
        "sig Third 0102\n"
        "sig Empty -\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    ASSERT_EQ(content.groups.size(), 1u);
    std::vector<std::string> names;
    for (const auto& r : content.groups[0].records) names.push_back(RecordName(r));
    EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Third", "Second", "First", "Long", "Low", "High"}));
}

// The order of many records matches inserting each before the first record that is not
// smaller, as the matcher expects.
TEST(BasesLoader, LargeGroupsKeepTheInsertionOrder) {
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 random(3);
    CBasesWriter writer;
    std::vector<std::vector<SignatureRecord>> expected(3);
    for (int i = 0; i < 3000; ++i) {
        BasesSignatureSpec spec;
        spec.name = "N" + std::to_string(i);
        // One to three bytes with values 0 to 3 allow only 4 + 16 + 64 = 84 different signatures
        // for roughly 1000 records a group. Equal signatures are therefore common, and the order
        // among equals is really tested.
        Bytes bytes(1 + random() % 3);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 4);
        spec.bytes = bytes;
        spec.group = static_cast<std::uint16_t>(random() % 3);
        ASSERT_TRUE(writer.AddSignature(spec));

        SignatureRecord r{};
        r.nameLength = static_cast<std::uint8_t>(spec.name->size());
        std::copy(spec.name->begin(), spec.name->end(), r.name);
        r.signatureLength = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.signature);
        auto& list = expected[*spec.group];
        // Stopping at the first record that is equal or greater puts the new one before its
        // equals, so the later read comes first. This plain linear insertion is the reference that
        // the loader's result has to match.
        auto at = std::find_if(list.begin(), list.end(), [&](const SignatureRecord& other) {
            return CompareSignatures(other.signature, other.signatureLength, r.signature,
                                     r.signatureLength) >= 0;
        });
        list.insert(at, r);
    }
    auto file = writer.Build();
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 3000u);
    for (const auto& group : content.groups) {
        // The group numbers are 0 to 2, so the id, which is the low byte, is also the index into
        // expected.
        const auto& want = expected[group.id];
        ASSERT_EQ(group.records.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(RecordName(group.records[i]), RecordName(want[i])) << "group " << int(group.id) << " at " << i;
    }
}

TEST(BasesLoader, EndsAtTheEndTagOrTheChecksum) {
    // In the raw bytes 0C is the end tag, so the 07 behind it, a tag that would fail the load, is
    // not reached. In the unclosed record 01 05 is a name of five bytes and 02 02 a signature of
    // two; no tag 0 follows to close it, so it is not counted.
    struct Case {
        const char* what;
        const char* description;
        DWORD records;
    } cases[] = {
        {"no record at all", "type 1 0 4D5A\n", 0},
        {"end tag", "sig A 01\n", 1},
        {"no end tag: ends at the checksum", "sig A 01\nsig B 02\nnoend\n", 2},
        {"bytes after the end tag are not read", "sig A 01\nraw 0C0700FF\n", 1},
        {"an unclosed record is dropped", "sig A 01\nraw 0105414141414102020101\nnoend\n", 1},
        {"a trailer is no part of the stream", "sig A 0102030405060708090A0B0C0D0E0F10\nnoend\ntrailer 00000000\n", 1},
    };
    for (const auto& c : cases) {
        auto file = BuildBases(c.description);
        BasesContent content;
        EXPECT_EQ(LoadBases(file, &content), ZEP_RC_OK) << c.what;
        EXPECT_EQ(content.recordCount, c.records) << c.what;
    }
}

// Appends plain bytes to a file's tag stream before its checksum, continuing the scramble state.
// Returns the state after the stream.
std::uint8_t StreamState(const Bytes& file, std::size_t dataSize) {
    // The state starts at 0 right after the header. The loop stops one byte before dataSize, so
    // the checksum byte is not stepped over and the result is the state in which a reader would
    // meet it.
    std::uint8_t state = 0;
    for (std::size_t i = BASES_HEADER_SIZE; i + 1 < dataSize; ++i) ScrambleStep(file[i], state);
    return state;
}

// Reading on to the end of the file, as the device's loader did, would take the checksum (and a
// trailer) for tags; a byte there that decodes to 0 added an "Unknown" record with an empty
// signature that matches every object.
TEST(BasesLoader, TheChecksumByteIsNeverATag) {
    auto file = BuildBases("sig A 0102\nnoend\n");
    // Choose a reserved header byte so that the checksum byte decodes to tag 0.
    bool found = false;
    // Byte 8 lies in the header, so changing it moves the checksum but leaves the scrambled stream
    // and its state alone. Trying its values thus brings up different checksum bytes for the same
    // state until one decodes to tag 0.
    for (int value = 0; value < 256 && !found; ++value) {
        file[8] = static_cast<std::uint8_t>(value);
        FixBasesChecksum(file);
        std::uint8_t state = StreamState(file, file.size());
        found = ScrambleStep(file.back(), state) == BASES_TAG_END_OF_RECORD;
    }
    ASSERT_TRUE(found);
    // The checksum has to be valid, or the file would not show that a sound one can end in such a
    // byte.
    MemoryIoObject object(file.data(), static_cast<DWORD>(file.size()));
    ASSERT_TRUE(CheckBasesChecksum(&object));

    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 1u);
    ASSERT_EQ(content.groups.size(), 1u);
    for (const auto& r : content.groups[0].records) EXPECT_NE(RecordName(r), "Unknown");
}

TEST(BasesLoader, AStrayZeroInTheTrailerAddsNoRecord) {
    // Long enough for a trailer: a marked file needs more than 32 bytes of data.
    auto file = BuildBases("sig A 0102030405060708090A0B0C0D0E0F10\nnoend\n");
    // Taken before the trailer is appended, so that StreamState stops at the checksum byte and not
    // inside the trailer.
    const std::size_t dataSize = file.size();
    // A trailer whose first byte decodes to tag 0 right after the checksum byte.
    std::uint8_t state = StreamState(file, dataSize);
    // Steps over the checksum byte too, which gives the state that a loader reading on would have
    // at the first trailer byte.
    ScrambleStep(file.back(), state);
    std::uint8_t probe = state;
    const std::uint8_t stray = ScrambleStepInverse(BASES_TAG_END_OF_RECORD, probe);
    Bytes trailer(BASES_TRAILER_SIZE, 0);
    trailer[0] = stray;
    // With the marker in its last two bytes the trailer is recognized and taken off the data size;
    // without it these 64 bytes would count as data.
    trailer[62] = trailer[63] = BASES_TRAILER_MARKER;
    file.insert(file.end(), trailer.begin(), trailer.end());

    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 1u);
}

TEST(BasesLoader, RefusesDamagedStreams) {
    // The cases are unknown tags, lengths just outside their range (0 or 33 for a name, 0 or 65
    // for a signature, 0 or 9 for a pattern) and fields cut short. In 0D 01 00 09 the bytes are
    // the file type tag, type 1, offset 0 and pattern length 9. The cut cases need noend, since an
    // end tag would otherwise be taken for the missing byte.
    struct Case {
        const char* what;
        const char* description;
    } cases[] = {
        {"tag 7", "raw 07\n"},
        {"tag 11", "raw 0B\n"},
        {"tag 15", "raw 0F\n"},
        {"tag 255", "raw FF\n"},
        {"name of length 0", "raw 0100\n"},
        {"name of length 33", "raw 0121414141414141414141414141414141414141414141414141414141414141414141\n"},
        {"signature of length 0", "raw 0200\n"},
        {"signature of length 65", "raw 0241\n"},
        {"pattern of length 0", "raw 0D010000\n"},
        {"pattern of length 9", "raw 0D0100090102030405060708090A\nnoend\n"},
        {"name cut by the end", "raw 010541\nnoend\n"},
        {"length byte cut by the end", "raw 01\nnoend\n"},
        {"signature cut by the end", "raw 02030102\nnoend\n"},
        {"option cut by the end", "raw 03\nnoend\n"},
        {"offset cut by the end", "raw 0501\nnoend\n"},
        {"maximum offset cut by the end", "raw 06\nnoend\n"},
        {"group cut by the end", "raw 0E05\nnoend\n"},
        {"file type cut after the type", "raw 0D01\nnoend\n"},
        {"pattern cut by the end", "raw 0D0100040102\nnoend\n"},
    };
    for (const auto& c : cases) {
        auto file = BuildBases(c.description);
        BasesContent content;
        EXPECT_EQ(LoadBases(file, &content), ZEP_RC_BAD_DATA) << c.what;
    }
}

TEST(BasesLoader, AFailedLoadKeepsWhatWasReadInOrder) {
    // The tag 09 stops the load after three records, so D is not read. B is read before A but A
    // comes first in the result, which shows that the groups are put in order on failure as well.
    auto file = BuildBases("type 1 0 4D5A\nsig B 02\nsig A 01\nsig C 03 group=4\nraw 09\nsig D 04\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(file, &content), ZEP_RC_BAD_DATA);
    EXPECT_EQ(content.recordCount, 3u);
    EXPECT_EQ(content.fileTypes.size(), 1u);
    ASSERT_EQ(content.groups.size(), 2u);
    EXPECT_EQ(RecordName(content.groups[0].records[0]), "A");
    EXPECT_EQ(RecordName(content.groups[0].records[1]), "B");
}

TEST(BasesLoader, RefusesFilesWithoutAWholeHeader) {
    Bytes shortFile(10, 0);
    BasesContent content;
    EXPECT_EQ(LoadBases(shortFile, &content), ZEP_RC_BAD_DATA);

    // A header alone: the stream is empty.
    Bytes header(16, 0);
    EXPECT_EQ(LoadBases(header, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 0u);

    // A marked file whose data is too short for a trailer.
    Bytes marked(90, 0);
    // 90 bytes less the 64 of a trailer leave 26, below the 33 that a marked file needs.
    marked[88] = marked[89] = BASES_TRAILER_MARKER;
    EXPECT_EQ(LoadBases(marked, &content), ZEP_RC_BAD_DATA);
}

TEST(BasesLoader, ReloadingEmptiesTheContentFirst) {
    auto one = BuildBases("sig A 01\ntype 1 0 01\n");
    BasesContent content;
    ASSERT_EQ(LoadBases(one, &content), ZEP_RC_OK);
    // If the second load added to the first, both counts below would be 2.
    ASSERT_EQ(LoadBases(one, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 1u);
    EXPECT_EQ(content.fileTypes.size(), 1u);
}

TEST(BasesLoader, ReadErrorsOfTheObjectFailTheLoad) {
    // Fails reads that begin in the tag stream but lets through those of the header and of the
    // last two bytes, where the trailer marker is looked for. The failure thus comes while tags
    // are read, and its code must be returned as it is, not as bad data.
    class CFailingObject : public MemoryIoObject {
    public:
        using MemoryIoObject::MemoryIoObject;
        int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override {
            if (offset >= BASES_HEADER_SIZE && offset + 2 < size_) return ZEP_RC_IO_FAILURE;
            return MemoryIoObject::ReadAt(offset, buffer, length, count);
        }
        // While this is 0 the test in ReadAt is false for every offset and no read fails, so it
        // has to be set before the load.
        DWORD size_ = 0;
    };
    auto file = BuildBases("sig A 01\n");
    CFailingObject object(file.data(), static_cast<DWORD>(file.size()));
    object.size_ = static_cast<DWORD>(file.size());
    BasesContent content;
    EXPECT_EQ(LoadBasesFile(&object, &content), ZEP_RC_IO_FAILURE);
}

}  // namespace
