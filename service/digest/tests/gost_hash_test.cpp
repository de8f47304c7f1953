/*
 * Checks the hashing functions against fixed digests, in one call and in pieces, and then their
 * state handling and result codes. Contexts start from FreshContext, which imitates uninitialised
 * memory, and pass through Init, Update, Final and Wipe in that order; some tests stop midway to
 * look at the fields or to call a function out of turn. Digests are compared as lowercase hex
 * strings, so a failure prints both values readably. The tests share constant vectors and no
 * mutable state, and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zep/service/gost_hash.h"

namespace {

using namespace zep::service;

// Digests computed by an independent implementation of GOST R 34.11-94 with the test
// parameter set (rhash --gost94), fixed here so that the tests need nothing at run time.
struct Vector {
    const char* message;  // text, or hex when hex is true
    bool hex;
    const char* digest;
};

// Positions matter here: DigestOutputLength uses entry 3, "abc", and the thread test entry 1, the
// 50-byte text. Insert new vectors after those two.
const Vector kVectors[] = {
    {"This is message, length=32 bytes", false, "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
    {"Suppose the original message has length = 50 bytes", false, "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
    {"a", false, "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
    {"abc", false, "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
    {"b0a2505a68bef350e9ff38a75fc68c76ea9db83c76f872f1300a02d93763cce3",
     true, "cc6654786855f7d0a56886135d09c3be95fd2254a116776862cf05ea16ba316e"},
    {"a328ed2a8ba2b8eb04502926130d231bd4651ef198cf0fc1468d8c07f97ed0362e",
     true, "b4ae3f0761effa314be58c9302b9415923c2943bfcd82522d90e7f4d7cbb95ad"},
    {"7ee3ad9d45db0e48bc20fadc",
     true, "cb45c11a4004680944a41c8bf02b593a9a28b200a9ef949c075d2c6aeb83f47c"},
    {"25e5f6bf66ac7ead59159165ade3012688c3f252613a66fc3cff5169769ef42edc30086e6b68ea9b"
     "4cef35e8",
     true, "0b9bb1ea9bd20f8b2db3d31c5bb1071e428bea0afaf5a72b42d4c8dc076cc322"},
    {"f9dd527ab9599674e58e499e147cff0dbda9c1d50910136649828249a4e29d408ee3c4d5eb6b1388"
     "4b3881560e09",
     true, "00c03389208bf81a7c9b70240362e9a12099d60f2da5861bc0befe6a0f41e31e"},
    {"8953b1b48fb21785b7952780c040c241fd5ac7b3969866bb8a0a2d1dbe0c1ecc2850afbe1c66d341"
     "d8a97ca49f75ee807bef6ce14b40",
     true, "8a61013d13fd729570eeee1ac021a91588c6622791bcbe3de0b9e2e1f38785e4"},
    {"129ff4f1d7f806f76ef401930faa0c542ee062bdc3e95e7bcefdac62c94073a971f6823628d47d38"
     "5713d80d3baeae09b33c34ae34f0d0f5fa6e4b19f6440532633e6129c1d83c38a400834494",
     true, "0d2ab8f6b155ba633765814b5ab64007e0f275b9453e70a7eb224875641915b6"},
    {"01aedc1de52612774d59d73fc4b2608ddae5f516a2bb1b098d297b8b039894b0774050e078cf4000"
     "221bfe45c889716664cf4afeb7da7185cd71fde5211c84695f9567e7fe8a26dd2a3e89b4efbe883c"
     "5695edaaa05260020b07b6ec1f021e",
     true, "b5c88a2d5f0b0cc916e54d8b7e1b46a927e373401ff5f7bdf529eb24b14c38f1"},
    {"ac27d823ed823b5c6fa73f97cda3bad204bd8d29f9c8aa9f05047df83429f19ce9c7788cbe8a0578"
     "e6c73f37de8354577644481efa35cc1508c0a108f3783a1f87ce57935ce8a9e34bd6c1f9ea01888f"
     "bc1df7dcec2f020754ee801f9ee47cff1a32",
     true, "a08af1115058737d96900dc053f29bfa9e05cf2b5c71ce34a0331f7579dbd132"},
    {"0619f1b2462a9a03d26330868498abe52eeea5c64ba37c06b3628d34afb0cd0787e08e067351b023"
     "b8b7b07dc78cb6c2e2a43d2530036dc3f85e19998b8058bcc13bba0e3446a943481a3d90e6187cee"
     "7954caafee203048b09f66dfe6e8c6a27968dceb285bb69f3b4f6a5372a1ad23a51590a5b111f4d9"
     "ce2946fd8882eb245f9225",
     true, "ed4f9c7a826726aa1b346fe72cd2974dd193f850bb0ccbf702f6984811c06f43"},
    {"1debad80dc18eabd3e2b535f1b2634853dfc8fb1bbf451cd281f9586b88038ca8df79accddc7a1ea"
     "714a373e232386086113927d421aaf3fee1aa3b637fb1d39739695bd8f4726aadb60fda517a9d4d1"
     "ccd615d1ac8e1a79116abdd1d0da9d5fa737e90060e092361db936220771497477470fc1baf22781"
     "ab11252aa9786270c91d8ea677",
     true, "aeca13965177a247abff4e4a18ae39a5ffb424f4ea66aa15c182b69bae9395bd"},
    {"22ad7aa1bbb80336a1207bf00451be3ef18b00c8fc56f673ecb4ae0cd65930b665d3f538c9197e31"
     "61947f3536dbcb1ddc25dcc9c4b9a9d2515927667467f78d7f8b2d853ef834b371b598ef6b2c0c06"
     "da40ca9dc8867c7d36d306aad3427993eb6e1581e09b3fa603a8fda38c910c88b40b80eceec35327"
     "850405dd87ab340c8c28236d5f5ed0f46df33db74dd154a4a4ab1a35",
     true, "dab7bb02188e3b4f36577f92aa44aca15e196a6c36898dcbec58a56c2e24efcd"},
    {"0a",
     true, "befe094bd7074192bbf81f6b795d641c26b744ebe24e02b0f114aacf9db095db"},
    {"a1cd434ba997d887e30cc999849c320495f6a1d7cda6ece08e899003a76945",
     true, "c81a3d651b86f6ca6fcc2df8b9085a3a7181e265555c47e7d2be91c2c0b0f6bc"},
    {"9911863020d3be87fafe50773855be31137d1e087d89d7bd67e9e425a9f428061e526cb2d57174de"
     "d43176d1d2ee205dd8d390834912a2f0673fadcf98dd1810",
     true, "38c9e8ae056b700f7c6a8d0b01f0a26e72c108511ad5ced398f6c530b00b6b18"},
    {"91e3d93b94cf4890d776d086ccb7b661525af6e85b79363001552f0f6c087989ef93df6c5caef189"
     "3bb3a1c85b56a4381c28b79b4d261c853fcf4f41a5eb77ca28",
     true, "6209fe6d4a4ac322c7441e9f722262f56dc581a35b7dc64133532ce8e2fbbdef"},
    {"82d008b32bfac5ff27c6313ea9cc5fba1c4eef047f17a93c9e7e3956f6d0b987f100034948a3a9f7"
     "61d8b7fe49dc88c1e2b0ea4b10e3798517ea04ae46bbe4843659021ca7a72a77c7a8a1fa5d3eada0"
     "0c693ca15be4735380bf96d99884be69749aeedabf94d0573f25a2ee906a5412740effa0674f2016"
     "70333fbcb0f8b85845d47105723de37eea475e54c33c97917c158d41ff052c06f9f68bcae19e497b"
     "dcd2bf299826b245b924fd037d477c416aaba5e4182da65b57e19b987f68ecd3c4383c139bede73c",
     true, "d2dc445bc8f7cf0bf9574e409f220251bdf734cbbefda5ae28e34495f900fbba"},
};

// Codes as the system digests them: UTF-16LE without a terminator.
const Vector kCodes[] = {
    {"123456789012345", false, "05e6b70259182d7ed694d8e4c1088d3a60ebbef062e2b964d92b26bed6154ded"},
    {"0000", false, "4aedeca545076d4678d04bffa2f9b1f13244c114a6492783459285a4a21dc587"},
};

// Text is taken byte for byte without its terminator. Hex is read two digits at a time, so "0a"
// becomes the single byte 0x0A; an odd digit at the end would be dropped.
std::vector<std::uint8_t> Bytes(const Vector& v) {
    std::string text = v.message;
    if (!v.hex) return {text.begin(), text.end()};
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The high half of the byte comes first and letters are lowercase, as in the stored digests: 0x5C
// gives "5c".
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

GostR3411Hash FreshContext() {
    GostR3411Hash c;
    // Filling every field with a nonzero pattern shows up any field that Init forgets to set.
    std::memset(&c, 0xA5, sizeof c);  // whatever the stack held
    // This tag lies outside the damaged range, so Init takes the context for uninitialised memory
    // and wipes it instead of refusing it.
    c.tag = 0x12345678;
    return c;
}

// Feeds the message in pieces of the given sizes (cycled), then returns the hex digest.
std::string DigestInPieces(const std::vector<std::uint8_t>& message, std::vector<int> pieces) {
    // pieces must not be empty, because its size is a divisor below, and must hold a positive
    // size, or the loop would never advance.
    GostR3411Hash c = FreshContext();
    EXPECT_EQ(GostHashInit(&c, &kGostTestParameters, 1, nullptr), GOST_OK);
    std::size_t at = 0;
    for (std::size_t i = 0; at < message.size(); ++i) {
        // The last piece is cut to what is left: 50 bytes fed as {31, 2, 33} go in as 31, 2 and
        // 17.
        std::size_t n = std::min<std::size_t>(pieces[i % pieces.size()], message.size() - at);
        EXPECT_EQ(GostHashUpdate(&c, message.data() + at, static_cast<std::int64_t>(n)), GOST_OK);
        at += n;
    }
    std::uint8_t out[32];
    EXPECT_EQ(GostHashFinal(&c, out), GOST_OK);
    EXPECT_EQ(GostHashWipe(&c), GOST_OK);
    return Hex(out, 32);
}

TEST(GostHash, AgreesWithTheIndependentImplementation) {
    for (const auto& v : kVectors) {
        auto message = Bytes(v);
        SCOPED_TRACE(std::to_string(message.size()) + " bytes: " + v.message);
        std::uint8_t out[32];
        // ASSERT rather than EXPECT, since out holds nothing to compare when the digest fails.
        ASSERT_TRUE(GostDigest(message.data(), message.size(), out, 32));
        EXPECT_EQ(Hex(out, 32), v.digest);
    }
}

TEST(GostHash, FeedingInPiecesGivesTheSameDigest) {
    // The fixed seed gives the same piece sizes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& v : kVectors) {
        auto message = Bytes(v);
        SCOPED_TRACE(std::to_string(message.size()) + " bytes");
        // Single bytes make each Update call meet the full-block check with a different fill.
        EXPECT_EQ(DigestInPieces(message, {1}), v.digest);
        // The two-byte piece straddles the first block boundary: it brings byte 32, which fills
        // the block, and byte 33, which forces the compression in the middle of a call.
        EXPECT_EQ(DigestInPieces(message, {31, 2, 33}), v.digest);
        // The remainder is 0 to 39, so adding 1 gives pieces of 1 to 40 bytes, shorter and longer
        // than a block and never zero.
        EXPECT_EQ(DigestInPieces(message, {static_cast<int>(random() % 40) + 1}), v.digest);
    }
}

// A full block waits for a further byte: 32 bytes stay in the block for Final, the 33rd
// compresses them.
TEST(GostHash, AFullBlockIsCompressedOnlyWhenAFurtherByteArrives) {
    std::vector<std::uint8_t> message(33, 0x5C);
    GostR3411Hash c = FreshContext();
    ASSERT_EQ(GostHashInit(&c, &kGostTestParameters, 1, nullptr), GOST_OK);
    ASSERT_EQ(GostHashUpdate(&c, message.data(), 32), GOST_OK);
    EXPECT_EQ(c.fill, 32u);
    // length counts compressed bytes alone; the 32 waiting ones are seen in fill.
    EXPECT_EQ(c.length, 0u);
    ASSERT_EQ(GostHashUpdate(&c, message.data() + 32, 1), GOST_OK);
    EXPECT_EQ(c.fill, 1u);
    EXPECT_EQ(c.length, 32u);
    std::uint8_t expected[32] = {};
    // Init had no start vector, so the hash began as zeros. One compression of the first 32 bytes
    // from a zero state must therefore give exactly the context's hash.
    GostHashCompress(kGostTestParameters, expected, message.data());
    EXPECT_EQ(Hex(c.hash, 32), Hex(expected, 32));
}

// The empty message compresses a zero block before the length and the checksum, unlike the
// plain standard (whose digest of nothing is ce85b99c...): stored digests depend on it.
TEST(GostHash, TheEmptyMessageCompressesAZeroBlockFirst) {
    std::uint8_t zero[32] = {}, expected[32] = {};
    // Three zero blocks go in: the extra one for the empty message, the length block, which is
    // zero for 0 bits, and the checksum, which is still zero.
    for (int i = 0; i < 3; ++i) GostHashCompress(kGostTestParameters, expected, zero);
    std::uint8_t out[32];
    ASSERT_TRUE(GostDigest("", 0, out, 32));
    EXPECT_EQ(Hex(out, 32), Hex(expected, 32));
    EXPECT_EQ(Hex(out, 32), "891d358a84c6033cf17bac82d77bb5d6791695a08ffce3768d39fbcacf8b29bd");
    EXPECT_NE(Hex(out, 32), "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d");
}

TEST(GostHash, CodesAreDigestedAsUtf16LittleEndianFirst16Bytes) {
    for (const auto& v : kCodes) {
        std::u16string code;
        // The codes are plain digits, so widening each char gives its UTF-16 unit. The string's
        // bytes then match the expected little-endian form on a little-endian machine.
        for (const char* p = v.message; *p; ++p) code += static_cast<char16_t>(*p);
        std::uint8_t out[kCodeDigestSize];
        GostCodeDigest(code.data(), code.size(), out);
        // The vector holds the full digest, and its first 32 hex digits are the 16 bytes that a
        // code digest keeps.
        EXPECT_EQ(Hex(out, kCodeDigestSize), std::string(v.digest).substr(0, 32)) << v.message;
    }
}

TEST(GostHash, DigestOutputLength) {
    std::uint8_t out[33] = {};
    // The digest has 32 bytes, so asking for 33 is refused rather than padded.
    EXPECT_FALSE(GostDigest("abc", 3, out, 33));
    EXPECT_FALSE(GostDigest("abc", 3, nullptr, 16));
    // A null output is accepted when no bytes are asked for, unlike the 16 bytes above.
    EXPECT_TRUE(GostDigest("abc", 3, nullptr, 0));
    // The marker value shows a write past the requested length: out[5] must still be 0xEE after a
    // five-byte digest.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_TRUE(GostDigest("abc", 3, out, 5));
    EXPECT_EQ(Hex(out, 5), std::string(kVectors[3].digest).substr(0, 10));
    EXPECT_EQ(out[5], 0xEE);
}

TEST(GostHash, StartVectorWordsAreByteReversed) {
    std::uint8_t start[32];
    // Each byte holds its own index, so a value in the hash tells which start byte it came from: 3
    // at hash[0] is start[3], and 28 at hash[31] is start[28].
    for (int i = 0; i < 32; ++i) start[i] = static_cast<std::uint8_t>(i);
    GostR3411Hash c = FreshContext();
    // Mode 3 differs from the 1 used elsewhere, so the check of c.mode proves that the argument is
    // stored.
    ASSERT_EQ(GostHashInit(&c, &kGostTestParameters, 3, start), GOST_OK);
    EXPECT_EQ(c.hash[0], 3);
    EXPECT_EQ(c.hash[3], 0);
    EXPECT_EQ(c.hash[4], 7);
    EXPECT_EQ(c.hash[31], 28);
    EXPECT_EQ(c.mode, 3u);
}

TEST(GostHash, ResultCodesLeaveTheContextAsItWas) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    std::uint8_t out[32];
    EXPECT_EQ(GostHashInit(nullptr, &kGostTestParameters, 1, nullptr), GOST_NULL_ARGUMENT);
    EXPECT_EQ(GostHashUpdate(nullptr, data, 4), GOST_NULL_ARGUMENT);
    EXPECT_EQ(GostHashFinal(nullptr, out), GOST_NULL_ARGUMENT);
    EXPECT_EQ(GostHashWipe(nullptr), GOST_NULL_ARGUMENT);

    GostR3411Hash fresh = FreshContext();
    // The snapshot is compared byte by byte after the refused calls, so a change to any field is
    // caught, the tag included.
    GostR3411Hash before = fresh;
    // Mode 0 is refused with the same code as a missing table, and before Init gets as far as
    // wiping the foreign context.
    EXPECT_EQ(GostHashInit(&fresh, &kGostTestParameters, 0, nullptr), GOST_NULL_ARGUMENT);
    EXPECT_EQ(GostHashInit(&fresh, nullptr, 1, nullptr), GOST_NULL_ARGUMENT);
    // Update and Final report a foreign tag but do not wipe the context; Init alone takes it over.
    EXPECT_EQ(GostHashUpdate(&fresh, data, 4), GOST_NOT_INITIALISED);
    EXPECT_EQ(GostHashFinal(&fresh, out), GOST_NOT_INITIALISED);
    EXPECT_EQ(std::memcmp(&fresh, &before, sizeof fresh), 0);

    // A wiped context is usable but not initialised.
    ASSERT_EQ(GostHashWipe(&fresh), GOST_OK);
    EXPECT_EQ(fresh.tag, kGostTagUsable);
    EXPECT_EQ(GostHashUpdate(&fresh, data, 4), GOST_NOT_INITIALISED);

    ASSERT_EQ(GostHashInit(&fresh, &kGostTestParameters, 1, nullptr), GOST_OK);
    EXPECT_EQ(GostHashUpdate(&fresh, nullptr, 4), GOST_NULL_ARGUMENT);
    EXPECT_EQ(GostHashFinal(&fresh, nullptr), GOST_NULL_ARGUMENT);
    // Two bytes leave the block partly filled, so the snapshot has state that a wrongly accepted
    // Init would reset.
    ASSERT_EQ(GostHashUpdate(&fresh, data, 2), GOST_OK);
    before = fresh;
    EXPECT_EQ(GostHashInit(&fresh, &kGostTestParameters, 1, nullptr), GOST_ALREADY_INITIALISED);
    EXPECT_EQ(GostHashUpdate(&fresh, data, 0), GOST_OK);
    // The length is signed, and a negative one counts as nothing to add: no byte of data is read
    // and the result is still GOST_OK.
    EXPECT_EQ(GostHashUpdate(&fresh, data, -5), GOST_OK);
    EXPECT_EQ(std::memcmp(&fresh, &before, sizeof fresh), 0);

    // Final leaves the context initialised; Wipe makes it ready for another Init.
    ASSERT_EQ(GostHashFinal(&fresh, out), GOST_OK);
    ASSERT_EQ(GostHashWipe(&fresh), GOST_OK);
    EXPECT_EQ(GostHashInit(&fresh, &kGostTestParameters, 1, nullptr), GOST_OK);

    // Both ends of the range are tried, and the value right after the usable tag, where an
    // off-by-one comparison would show.
    for (std::uint32_t tag : {kGostTagFirst, kGostTagUsable + 1, kGostTagLast}) {
        SCOPED_TRACE(tag);
        GostR3411Hash damaged = FreshContext();
        damaged.tag = tag;
        before = damaged;
        EXPECT_EQ(GostHashInit(&damaged, &kGostTestParameters, 1, nullptr), GOST_DAMAGED_CONTEXT);
        EXPECT_EQ(GostHashUpdate(&damaged, data, 4), GOST_DAMAGED_CONTEXT);
        EXPECT_EQ(GostHashFinal(&damaged, out), GOST_DAMAGED_CONTEXT);
        // Wipe refuses too, so a damaged context cannot be brought back through this interface,
        // and its contents stay as they were.
        EXPECT_EQ(GostHashWipe(&damaged), GOST_DAMAGED_CONTEXT);
        EXPECT_EQ(std::memcmp(&damaged, &before, sizeof damaged), 0);
    }
}

// The lookup tables are made once; digests on several threads at once only read them.
TEST(GostHash, DigestsOnSeveralThreadsAgree) {
    // At 50 bytes the message takes both paths in every digest, one full block and one padded
    // block.
    auto message = Bytes(kVectors[1]);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::uint8_t out[32];
                GostDigest(message.data(), message.size(), out, 32);
                if (Hex(out, 32) != kVectors[1].digest) ++wrong[t];
            }
        });
    // The joins must come before the counters are read; until then the threads may still be
    // writing them.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0);
}

}  // namespace
