/*
 * Exercises FindFirstFileW, FindNextFileW and FindClose on a small folder that the fixture writes
 * through host paths before each test. The wildcard, listing and failure tests go mostly through
 * Names, which runs a whole search, closes it and returns the names found. Tests that look at one
 * entry's data, or change the folder in the middle of a search, call the API themselves. Since the
 * last error belongs to the thread, each check reads it right after the call it is about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "file_test_support.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::TempDevice;
using zep::testing::WriteHostFile;

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file holds its own name as content, so its size is known: "c.tar.gz" is 8 bytes,
        // the size a later test expects.
        for (const char* name : {"a.txt", "B.TXT", "readme", "c.tar.gz", ".hidden", "x1.dat", "x22.dat"})
            WriteHostFile(device_.Host(std::string("Folder/") + name), name);
        std::filesystem::create_directories(device_.Host("Folder/dir"));
    }

    // Every name a search yields, in order; the error that ended it.
    std::vector<std::string> Names(const std::u16string& pattern, DWORD* firstError = nullptr) {
        // firstError is written only if the search fails to start; otherwise the caller's value
        // stays, so callers set it to 0 beforehand.
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            if (firstError) *firstError = GetLastError();
            return names;
        }
        // FindFirstFileW has already filled data with the first entry, so the body must run before
        // FindNextFileW overwrites it.
        do {
            names.push_back(zep::WideToUtf8(data.cFileName));
        } while (FindNextFileW(find, &data));
        // A false result from FindNextFileW may mean the end or a failure; only the error tells
        // them apart, and it is read before FindClose can change it.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return names;
    }

    // GoogleTest builds a new fixture for each test, so what one test deletes or adds is not seen
    // by the next.
    TempDevice device_;
};

struct WildcardCase {
    const char16_t* pattern;
    // Spelled as on the host; a set, so the order of the search does not matter.
    std::set<std::string> names;
};

TEST_F(FindFileTest, WildcardRules) {
    const std::set<std::string> all = {"a.txt", "B.TXT", "readme", "c.tar.gz", ".hidden",
                                       "x1.dat", "x22.dat", "dir"};
    // A pattern must cover the whole name: "*i?" takes "dir" (one character after the i) but not
    // ".hidden", where four follow it.
    const WildcardCase cases[] = {
        {u"*", all},
        {u"*.*", all},  // names without a dot too
        {u"*.txt", {"a.txt", "B.TXT"}},
        {u"*.TXT", {"a.txt", "B.TXT"}},
        {u"?.txt", {"a.txt", "B.TXT"}},
        {u"??.txt", {}},
        {u"x?.dat", {"x1.dat"}},
        {u"x*.dat", {"x1.dat", "x22.dat"}},
        {u"x*", {"x1.dat", "x22.dat"}},
        {u"readme.*", {"readme"}},
        {u"README", {"readme"}},
        {u"*.gz", {"c.tar.gz"}},
        {u"c.*", {"c.tar.gz"}},
        {u"*e*", {"readme", ".hidden"}},
        {u"*i?", {"dir"}},
        {u"*a*t", {"a.txt", "x1.dat", "x22.dat"}},
        {u"a.txt", {"a.txt"}},
        {u"*.hidden", {".hidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.pattern));
        DWORD error = 0;
        auto names = Names(std::u16string(u"\\folder\\") + c.pattern, &error);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names);
        EXPECT_EQ(names.size(), c.names.size());  // each entry once; no "." or ".."
        if (c.names.empty()) {
            EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
        }
    }
}

TEST_F(FindFileTest, EntriesCarryDeviceNamesAttributesAndSizes) {
    WIN32_FIND_DATAW data;
    // The path differs in case and uses forward slashes, yet cFileName must give the stored
    // spelling, not the one asked for.
    zep::UniqueHandle find(FindFirstFileW(u"/FOLDER/c.TAR.gz", &data));
    ASSERT_TRUE(find);
    EXPECT_EQ(std::u16string(data.cFileName), u"c.tar.gz");
    EXPECT_EQ(data.nFileSizeLow, 8u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    find.reset(FindFirstFileW(u"\\Folder\\DIR", &data));
    ASSERT_TRUE(find);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    // Written like the other files, with no attribute set; only the leading dot of its name
    // accounts for HIDDEN.
    find.reset(FindFirstFileW(u"\\Folder\\.hidden", &data));
    ASSERT_TRUE(find);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FindFileTest, TheLayersOwnFolderIsNotListed) {
    // Puts the folder on the host first, or its absence from the listing would prove nothing.
    WriteHostFile(device_.Host(".zep/mounts"), "");
    auto names = Names(u"\\*.*");
    EXPECT_EQ(std::count(names.begin(), names.end(), ".zep"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Folder"), 1);
    DWORD error = 0;
    // Asking for the folder by its exact name must not reveal it either.
    EXPECT_TRUE(Names(u"\\.zep", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(FindFileTest, FailuresNameTheirCause) {
    DWORD error = 0;
    // A missing parent folder is a path error; an existing folder without a match gives
    // ERROR_FILE_NOT_FOUND instead.
    EXPECT_TRUE(Names(u"\\Missing\\*.*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Names(u"\\Folder\\a.txt\\*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Names(u"\\Folder\\", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // The ".." is refused as a bad path, not resolved to the root.
    EXPECT_TRUE(Names(u"\\Folder\\..\\*", &error).empty());
    EXPECT_EQ(error, ERROR_BAD_PATHNAME);
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A file handle is no search handle.
    zep::UniqueHandle file = zep::testing::OpenDevice(u"\\Folder\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    WIN32_FIND_DATAW data;
    EXPECT_FALSE(FindNextFileW(file.get(), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindFileTest, EntriesDeletedDuringASearchAreSkipped) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\Folder\\x*.dat", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // x1.dat has to come first, so that x22.dat, the only other match, is still ahead when it is
    // deleted.
    EXPECT_EQ(std::u16string(data.cFileName), u"x1.dat");
    ASSERT_TRUE(DeleteFileW(u"\\Folder\\x22.dat"));
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
}

}  // namespace
