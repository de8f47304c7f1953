#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quarantine_fixture.h"
#include "quarantine_trailer.h"

namespace zep::quarantine::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(QuarantineTest, RoundTripRestoresBytesAndSizeAndRemovesTheCopy) {
    for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 5000u}) {
        SCOPED_TRACE(size);
        const Bytes content = Pattern(size, static_cast<BYTE>(size));
        const std::u16string ztq = AddFile(u"\\Src\\game.exe", content);
        ASSERT_FALSE(ztq.empty());
        // The SDK front deletes the source once Add succeeded.
        ASSERT_TRUE(DeleteFileW(u"\\Src\\game.exe"));

        QuarantineInfo info;
        ASSERT_EQ(Q()->GetInfo(ztq.c_str(), &info), S_OK);
        EXPECT_EQ(info.fileSize, size);
        // As the GUI does it: back to where it came from.
        ASSERT_EQ(Q()->Restore(info.sourcePath, ztq.c_str()), S_OK);
        EXPECT_EQ(ReadDeviceFile(u"\\Src\\game.exe"), content);
        EXPECT_FALSE(DeviceFileExists(ztq));
        EXPECT_EQ(FilesIn(u"\\Src").size(), 1u);  // nothing left over beside it
    }
}

TEST_F(QuarantineTest, RestoreReplacesAnExistingFile) {
    const Bytes content = Pattern(800);
    const std::u16string ztq = AddFile(u"\\Src\\game.exe", content);
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\game.exe", Pattern(3000, 9)));
    ASSERT_EQ(Q()->Restore(u"\\Src\\game.exe", ztq.c_str()), S_OK);
    EXPECT_EQ(ReadDeviceFile(u"\\Src\\game.exe"), content);
}

TEST_F(QuarantineTest, RestoreRefusesDestinationsThatAreNotPlainAbsolutePaths) {
    const std::u16string ztq = AddFile(u"\\Src\\game.exe", Pattern(10));
    const WCHAR* refused[] = {
        nullptr,          u"",
        u"game.exe",      u"Src\\game.exe",       // relative
        u"\\Src\\",       u"\\Src/",              // ends with a separator
        u"\\Src",                                 // an existing folder
        u"\\Src\\..\\..\\game.exe", u"\\..\\game.exe", u"\\Src\\.\\game.exe", u"/Src/./game.exe",
        u"\\Src\\..",     u"\\.",
    };
    for (const WCHAR* destination : refused) {
        EXPECT_EQ(Q()->Restore(destination, ztq.c_str()), E_INVALIDARG)
            << (destination ? Narrow(destination) : "NULL");
    }
    EXPECT_EQ(Q()->Restore(u"\\Src\\x.exe", nullptr), E_INVALIDARG);
    EXPECT_TRUE(DeviceFileExists(ztq));
    // Names that merely contain dots are fine.
    EXPECT_EQ(Q()->Restore(u"\\Src\\..game...exe", ztq.c_str()), S_OK);
}

TEST_F(QuarantineTest, FailedRestoreKeepsTheCopyAndLeavesNoFile) {
    const std::u16string ztq = AddFile(u"\\Src\\game.exe", Pattern(10));
    EXPECT_EQ(Q()->Restore(u"\\Gone\\game.exe", ztq.c_str()),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(DeviceFileExists(ztq));

    // A damaged copy restores nothing.
    Bytes damaged = *ReadDeviceFile(ztq);
    damaged.back() = 'x';
    ASSERT_TRUE(WriteDeviceFile(ztq, damaged));
    EXPECT_EQ(Q()->Restore(u"\\Src\\back.exe", ztq.c_str()), 1392);
    EXPECT_FALSE(DeviceFileExists(u"\\Src\\back.exe"));
    EXPECT_TRUE(DeviceFileExists(ztq));
    EXPECT_EQ(FilesIn(u"\\Src").size(), 1u);
}

// Host folders outside the device that a crafted trailer or a planted link aims at.
class QuarantineEscapeTest : public QuarantineTest {
protected:
    void SetUp() override {
        QuarantineTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "zepout-XXXXXX").string();
        outside_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(outside_, ignored);
    }

    // A .ztq made by hand, as someone who can write the backup folder could.
    std::u16string CraftQuarantineFile(const std::u16string& sourcePath, const Bytes& content) {
        Bytes file = content;
        const Bytes trailer = BuildTrailer(u"V", 1, sourcePath.data(),
                                           static_cast<DWORD>(sourcePath.size()),
                                           static_cast<DWORD>(content.size()));
        file.insert(file.end(), trailer.begin(), trailer.end());
        const std::u16string ztq = u"\\Backup\\20090303_crafted0.ztq";
        EXPECT_TRUE(WriteDeviceFile(ztq, file));
        return ztq;
    }

    fs::path outside_;
};

TEST_F(QuarantineEscapeTest, CraftedSourcePathOutsideTheDeviceIsRefused) {
    // From the device folder, enough ".." to reach the host's root, then the outside folder.
    std::u16string sourcePath;
    for (int i = 0; i < 16; ++i) sourcePath += u"\\..";
    sourcePath += zep::Utf8ToWide(outside_.string());
    for (auto& c : sourcePath)
        if (c == u'/') c = u'\\';
    sourcePath += u"\\planted.sh";
    const std::u16string ztq = CraftQuarantineFile(sourcePath, Pattern(10));

    QuarantineInfo info;
    ASSERT_EQ(Q()->GetInfo(ztq.c_str(), &info), S_OK);
    ASSERT_EQ(Narrow(info.sourcePath), Narrow(sourcePath));
    EXPECT_EQ(Q()->Restore(info.sourcePath, ztq.c_str()), E_INVALIDARG);
    EXPECT_TRUE(fs::is_empty(outside_));
    EXPECT_TRUE(DeviceFileExists(ztq));
}

TEST_F(QuarantineEscapeTest, RestoreDoesNotWriteThroughSymlinks) {
    // A link in the last component is replaced, not followed.
    const fs::path victim = outside_ / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, device_.Host("Src/link.txt"));
    const std::u16string first = CraftQuarantineFile(u"\\Src\\link.txt", Pattern(10));
    ASSERT_EQ(Q()->Restore(u"\\Src\\link.txt", first.c_str()), S_OK);
    EXPECT_FALSE(fs::is_symlink(device_.Host("Src/link.txt")));
    std::string kept;
    std::ifstream(victim) >> kept;
    EXPECT_EQ(kept, "keep");

    // A linked folder that leads out of the device is no way out either.
    fs::create_directory_symlink(outside_, device_.Host("Out"));
    const std::u16string second = CraftQuarantineFile(u"\\Out\\planted.sh", Pattern(10));
    EXPECT_NE(Q()->Restore(u"\\Out\\planted.sh", second.c_str()), S_OK);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
    EXPECT_TRUE(DeviceFileExists(second));
}

}  // namespace
}  // namespace zep::quarantine::testing
