// The indexed matcher against a plain transcription of the sorted walk, on random bases and
// random blocks: both must hit the same record, or both none.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The walk as written: every start that leaves 24 bytes, every record in order, the window and
// the length first, a hit on equality, no further record at this start past a greater one.
const SignatureRecord* PlainMatch(const std::vector<SignatureRecord>& records, int type,
                                  const std::uint8_t* block, int length, int position) {
    for (int i = 0; i + 24 <= length; ++i) {
        for (const SignatureRecord& record : records) {
            if (i + record.signatureLength > length) continue;
            if (record.minOffset >= static_cast<std::int64_t>(position) + length) continue;
            if (record.maxOffset <= position && type != 254) continue;
            const int order = std::memcmp(record.signature, block + i, record.signatureLength);
            if (order == 0) return &record;
            if (order > 0) break;
        }
    }
    return nullptr;
}

struct Shape {
    const char* what;
    int records;
    int alphabet;      // bytes 'A'.. 'A' + alphabet - 1
    int longest;       // signature lengths shortest..longest (0: some records have none)
    int plantPercent;  // blocks that carry a copy of some record's signature
    int shortest = 0;
};

class FastMatchTest : public EngineTest {};

TEST_F(FastMatchTest, HitsTheSameRecordAsThePlainWalk) {
    const Shape shapes[] = {
        {"few short signatures, many hits", 40, 2, 4, 0},
        {"many shared prefixes", 600, 3, 8, 30},
        {"large group: the two-byte table", 3000, 3, 6, 30},
        {"long signatures, planted", 300, 4, 64, 80},
        {"wide alphabet", 2000, 256, 5, 50},
        // Groups without records shorter than four bytes take the eight-starts-at-once path.
        {"four bytes or more, narrow alphabet", 2000, 3, 9, 40, 4},
        {"four bytes or more, wide alphabet", 2000, 256, 24, 60, 4},
    };
    std::mt19937 random(20261218);
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 3; ++round) {
            std::string description;
            std::vector<std::string> signatures;
            auto byte = [&] { return static_cast<char>(shape.alphabet == 256 ? random() % 256 : 'A' + random() % shape.alphabet); };
            for (int r = 0; r < shape.records; ++r) {
                std::string signature(shape.shortest + random() % (shape.longest - shape.shortest + 1), 0);
                for (char& c : signature) c = byte();
                signatures.push_back(signature);
                description += "sig R" + std::to_string(r) + " " + (signature.empty() ? "-" : Hex(signature));
                if (random() % 2) description += " min=" + std::to_string(random() % 3000);
                if (random() % 2) description += " max=" + std::to_string(random() % 6000);
                const int groups[] = {0xFF, 0x1FF, 1};
                description += " group=" + std::to_string(groups[random() % 3]) + "\n";
            }
            auto engine = Engine(description);
            const SignatureGroup* group = engine->FindGroup(0xFF);
            ASSERT_NE(group, nullptr);
            int hits = 0;
            for (int b = 0; b < 400; ++b) {
                const int length = static_cast<int>(random() % 1025);
                const int position = static_cast<int>(random() % 6000);
                const int type = random() % 4 == 0 ? 254 : 0;
                std::vector<std::uint8_t> block(static_cast<std::size_t>(length) + 1);
                for (int i = 0; i < length; ++i) block[i] = static_cast<std::uint8_t>(byte());
                if (static_cast<int>(random() % 100) < shape.plantPercent && length > 0) {
                    const std::string& s = signatures[random() % signatures.size()];
                    const std::size_t at = random() % length;
                    for (std::size_t i = 0; i < s.size() && at + i < static_cast<std::size_t>(length); ++i)
                        block[at + i] = static_cast<std::uint8_t>(s[i]);
                }
                const SignatureRecord* expected = PlainMatch(group->records, type, block.data(), length, position);
                int status = 0;
                DetectionName name{};
                ASSERT_EQ(engine->MatchBlock(type, block.data(), length, position, &status, &name, group), SIGNATURE_OK);
                if (expected == nullptr) {
                    ASSERT_EQ(status, 0) << shape.what << ": block " << b << " hit " << Narrow(name.text);
                } else {
                    ++hits;
                    ASSERT_EQ(status, 1) << shape.what << ": block " << b << " missed";
                    ASSERT_EQ(Narrow(name.text), RecordName(*expected)) << shape.what << ": block " << b;
                }
            }
            // The shapes are chosen so that both outcomes occur.
            EXPECT_GT(hits, 0) << shape.what;
            EXPECT_LT(hits, 400) << shape.what;
        }
    }
}

}  // namespace
