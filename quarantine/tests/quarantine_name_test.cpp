#include <gtest/gtest.h>

#include "quarantine_fixture.h"
#include "quarantine_name.h"
#include "zep/timeapi.h"

namespace zep::quarantine::testing {
namespace {

TEST(QuarantineName, BaseNameIsLastComponentCutAtFirstDot) {
    struct Case {
        const WCHAR* source;
        const WCHAR* base;
    } cases[] = {
        {u"\\Storage Card\\game.exe", u"game"},
        {u"\\Storage Card\\game.tar.gz", u"game"},  // several dots: cut at the first
        {u"\\Storage Card\\game", u"game"},         // no extension
        {u"\\My Documents\\.profile", u""},         // a leading dot leaves nothing
        {u"\\a.dir\\file", u"file"},                // a dot in a folder does not count
        {u"\\a\\b/c.d", u"c"},                      // either separator
        {u"/a/b\\c.d", u"c"},
        {u"game.exe", u"game"},                     // neither separator: the whole path
        {u"\\dir\\", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(QuarantineBaseName(c.source)), Narrow(c.base)) << Narrow(c.source);
}

TEST(QuarantineName, DatedNameWithCounter) {
    SYSTEMTIME date = {};
    date.wYear = 2009;
    date.wMonth = 3;
    date.wDay = 3;
    EXPECT_EQ(Narrow(QuarantineFileName(u"\\Backup\\", date, u"game", 0)),
              "\\Backup\\20090303_game0.ztq");
    date.wYear = 987;
    date.wMonth = 12;
    date.wDay = 31;
    EXPECT_EQ(Narrow(QuarantineFileName(u"\\Q\\", date, u"", 12)), "\\Q\\09871231_12.ztq");
}

std::string TodayPrefix() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d%02d%02d_", today.wYear, today.wMonth, today.wDay);
    return text;
}

// The counter is the first free value; names that differ only after the first dot share one.
TEST_F(QuarantineTest, SameDayAddsCountUpPerBaseName) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Src\\b", nullptr));
    struct Case {
        const WCHAR* source;
        const char* name;  // after the date
    } cases[] = {
        {u"\\Src\\game.exe", "game0.ztq"},
        {u"\\Src\\b\\game.exe", "game1.ztq"},
        {u"\\Src\\game.tar.gz", "game2.ztq"},
        {u"\\Src\\game", "game3.ztq"},
        {u"\\Src\\.profile", "0.ztq"},
        {u"\\Src\\b\\.hidden.txt", "1.ztq"},
        {u"\\Src\\other.dat", "other0.ztq"},
    };
    const std::string prefix = TodayPrefix();
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(Narrow(AddFile(c.source, Pattern(10))));
    if (TodayPrefix() != prefix) GTEST_SKIP() << "the date changed during the test";
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "\\Backup\\" + prefix + cases[i].name) << Narrow(cases[i].source);
}

}  // namespace
}  // namespace zep::quarantine::testing
