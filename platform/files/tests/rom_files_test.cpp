/*
 * Checks zep::InstallRomFile and how the file calls treat what it installs. The fixture writes a
 * source file outside the device and installs it as tool.exe before each test; the tests then read
 * it, try to change it through the device API, and install over it. Results are checked from both
 * sides: attributes and errors through the API, content through the host path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "file_test_support.h"
#include "zep/device.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::OpenDevice;
using zep::testing::ReadHostFile;
using zep::testing::TempDevice;
using zep::testing::WriteHostFile;

// Compared for equality, so a missing bit fails a test just as an extra one does.
constexpr DWORD kRom = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE;

class RomFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Beside the device root and named after it: a root of /tmp/d gives /tmp/d/../d-source,
        // which is /tmp/d-source, so the source never shows up in the device's own folders.
        source_ = device_.Root() + "/../" + std::filesystem::path(device_.Root()).filename().string() + "-source";
        WriteHostFile(source_, "program bytes");
        ASSERT_TRUE(zep::InstallRomFile(u"tool.exe", source_)) << GetLastError();
    }
    // The path runs through the device root, and TearDown comes before device_ is destroyed.
    void TearDown() override { std::filesystem::remove(source_); }

    TempDevice device_;
    std::string source_;
};

TEST_F(RomFiles, ARomFileIsReadOnlyInRomAndReadable) {
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\tool.exe"), kRom);
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(u"\\Windows\\*.exe", &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(entry.cFileName), u"tool.exe");
    EXPECT_EQ(entry.dwFileAttributes, kRom);
    // "program bytes" is 7 + 1 + 5 = 13 characters.
    EXPECT_EQ(entry.nFileSizeLow, 13u);
    FindClose(search);
    EXPECT_TRUE(OpenDevice(u"\\Windows\\TOOL.EXE", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_EQ(ReadHostFile(device_.Host("Windows/tool.exe")), "program bytes");
}

TEST_F(RomFiles, TheDeviceCannotChangeMoveOrDeleteIt) {
    struct Attempt {
        const char* what;
        // A plain function pointer, so the attempts capture nothing and spell out their device
        // paths.
        bool (*run)();
    };
    const Attempt attempts[] = {
        {"open for writing", [] { return static_cast<bool>(OpenDevice(u"\\Windows\\tool.exe", GENERIC_WRITE, 0, OPEN_EXISTING)); }},
        {"truncate by create", [] { return static_cast<bool>(OpenDevice(u"\\Windows\\tool.exe", GENERIC_WRITE, 0, CREATE_ALWAYS)); }},
        {"delete", [] { return DeleteFileW(u"\\Windows\\tool.exe") != FALSE; }},
        {"clear read-only", [] { return SetFileAttributesW(u"\\Windows\\tool.exe", FILE_ATTRIBUTE_NORMAL) != FALSE; }},
        {"move away", [] { return MoveFileW(u"\\Windows\\tool.exe", u"\\Windows\\moved.exe") != FALSE; }},
        {"rename in case", [] { return MoveFileW(u"\\Windows\\tool.exe", u"\\Windows\\TOOL.exe") != FALSE; }},
    };
    for (const Attempt& attempt : attempts) {
        // Without this, ERROR_ACCESS_DENIED left by the attempt before could pass for this one's
        // error.
        SetLastError(0);
        EXPECT_FALSE(attempt.run()) << attempt.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << attempt.what;
        EXPECT_EQ(GetFileAttributesW(u"\\Windows\\tool.exe"), kRom) << attempt.what;
    }
    // Unchanged attributes would not reveal a truncated file, so the content is compared as well.
    EXPECT_EQ(ReadHostFile(device_.Host("Windows/tool.exe")), "program bytes");
    // A copy is an ordinary file of the device.
    ASSERT_TRUE(CopyFileW(u"\\Windows\\tool.exe", u"\\Windows\\copy.exe", TRUE));
    // The copy keeps READONLY but loses INROM and ROMMODULE, and so, unlike its source, it accepts
    // new attributes and a delete.
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\copy.exe"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(u"\\Windows\\copy.exe", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\Windows\\copy.exe"));
}

TEST_F(RomFiles, InstallingAgainReplacesTheRomFileButNeverAnotherFile) {
    // As long as the first text, 13 bytes, so only the content can show the replacement.
    WriteHostFile(source_, "newer program");
    ASSERT_TRUE(zep::InstallRomFile(u"TOOL.exe", source_));
    EXPECT_EQ(ReadHostFile(device_.Host("Windows/tool.exe")), "newer program") << "the same entry, whatever the case";
    // Written straight to the host, not installed, so an install under this name must fail and
    // leave it as it is.
    WriteHostFile(device_.Host("Windows/own.exe"), "the device's own");
    EXPECT_FALSE(zep::InstallRomFile(u"own.exe", source_));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadHostFile(device_.Host("Windows/own.exe")), "the device's own");
    // The name must be a single plain file name: empty, dot names, either separator and a colon
    // are all refused.
    for (const char16_t* name : {u"", u".", u"..", u"a\\b.exe", u"a/b.exe", u"c:x"}) {
        EXPECT_FALSE(zep::InstallRomFile(name, source_));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    EXPECT_FALSE(zep::InstallRomFile(u"missing.exe", source_ + "-missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(device_.Host("Windows"))) ++entries;
    // The two are tool.exe and own.exe, counted last so that a leftover from any install above,
    // failed or not, would show.
    EXPECT_EQ(entries, 2u) << "no temporary copy is left behind";
}

}  // namespace
