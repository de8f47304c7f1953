/*
 * Tests the resource compiler from description text to finished bytes. Each test compiles a short
 * source held in a literal, then checks the error message, the resource map, or the blob that
 * MakeBlob builds from that map. Expected bytes are spelled out by hand, so a change of layout
 * shows up here.
 */
#include <gtest/gtest.h>

#include "blob_writer.h"
#include "rc_compiler.h"
#include "zep/resource_format.h"

namespace {

using zep::rc::CRcCompiler;

TEST(ResourceCompiler, FaultsNameTheirLine) {
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"string 1 \"a\"\nstring 1 \"b\"", "line 2: string 1 given twice"},
        {"string 70000 \"a\"", "line 1: ids are 0 to 65535"},
        {"string X \"a\"", "line 1: unknown name X"},
        {"\n\nstring 1 \"open", "line 3: text not closed"},
        {"string 1 \"bad \\q\"", "line 1: unknown escape \\q"},
        {"strings {\n1 \"a\"\n", "line 3: strings not closed"},
        {"icon 1 \"missing.png\"", "line 1: ./missing.png: PNG:"},
        {"icon 1 \"file.gif\"", "line 1: ./file.gif: images are .png or .bmp files"},
        {"rcdata 1 file \"missing.bin\"", "line 1: cannot open ./missing.bin"},
        {"rcdata 1 words { 1 }\nrcdata 1 text \"x\"", "line 2: resource 1 given twice"},
        {"dialog 1 0 0 40000 10 { }", "line 1: dialog units are 16-bit"},
        {"dialog 1 0 0 10 10 { colour 3 }", "line 1: unknown dialog statement colour"},
        {"menu 1 { item \"a\" }", "line 1: expected a number or a name"},
        {"menubar 1 menu 2 { button 1 }", "line 1: expected string and the button's string id"},
        {"define IDOK 3", "line 1: IDOK is defined already"},
        {"version { fileversion 1 2 3 }", "line 1: expected a number or a name"},
        {"banner 1", "line 1: unknown statement banner"},
        {"string 1 \"a\" @", "line 1: unexpected character '@'"},
    };
    for (const auto& c : cases) {
        CRcCompiler compiler(".");
        EXPECT_FALSE(compiler.Compile(c.source)) << c.source;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It lets the PNG case leave the rest of its message open.
        EXPECT_EQ(compiler.Error().rfind(c.error, 0), 0u) << c.source << " gave " << compiler.Error();
    }
}

// A string goes to bundle id / 16 + 1, at place id % 16: 17 is place 1 of bundle 2, 31 is place 15
// of the same bundle, and 0 opens bundle 1. Three strings therefore make two resources.
TEST(ResourceCompiler, StringsGoOutInBundlesOfSixteen) {
    CRcCompiler compiler(".");
    ASSERT_TRUE(compiler.Compile("string 17 \"ab\"\nstring 31 \"\\u0416\"\nstring 0 \"z\"")) << compiler.Error();
    const auto& resources = compiler.Resources();
    ASSERT_EQ(resources.size(), 2u);
    const auto& second = resources.at({zep::rsrc::kTypeString, 2});
    // 16 counts; id 17 is the second string ("ab"), id 31 the last (one unit).
    std::vector<std::uint8_t> expected = {0, 0, 2, 0, 'a', 0, 'b', 0};
    // Places 2 to 14 are empty, and each still takes a two-byte count of zero.
    for (int i = 2; i < 15; ++i) expected.insert(expected.end(), {0, 0});
    expected.insert(expected.end(), {1, 0, 0x16, 0x04});
    EXPECT_EQ(second, expected);
    EXPECT_EQ(resources.at({zep::rsrc::kTypeString, 1}).size(), 2u * 16 + 2);
}

// The source gives its resources out of order on purpose; the entries must come out by type, then
// id.
TEST(ResourceCompiler, BlobEntriesAreSortedAndAligned) {
    CRcCompiler compiler(".");
    ASSERT_TRUE(compiler.Compile("rcdata 9 words { 7 }\nrcdata 3 text \"abc\"\nstring 1 \"x\""));
    auto blob = zep::rc::MakeBlob(compiler.Resources());
    // A header of 16 bytes, then 12 for each entry: type at 0, id at 2, data offset at 4 and size
    // at 8.
    ASSERT_GE(blob.size(), 16u + 3 * 12);
    auto u16 = [&](std::size_t at) { return blob[at] | blob[at + 1] << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(static_cast<std::uint32_t>(u32(0)), zep::rsrc::kBlobMagic);
    EXPECT_EQ(u32(8), 3);
    // (6, 1) string bundle, then rcdata 3, rcdata 9.
    EXPECT_EQ(u16(16), 6);
    EXPECT_EQ(u16(16 + 12), 10);
    EXPECT_EQ(u16(16 + 14), 3);
    // The third entry starts at 16 + 24, so its id is at 16 + 26.
    EXPECT_EQ(u16(16 + 26), 9);
    for (int i = 0; i < 3; ++i) {
        std::size_t entry = 16 + 12 * static_cast<std::size_t>(i);
        EXPECT_EQ(u32(entry + 4) % 4, 0);
        EXPECT_LE(static_cast<std::size_t>(u32(entry + 4) + u32(entry + 8)), blob.size());
    }
    EXPECT_EQ(u32(16 + 12 + 8), 6);  // "abc" as UTF-16, no terminator
}

}  // namespace
