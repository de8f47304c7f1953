/*
 * Checks how device paths map to host files and back, by calling the path functions directly and
 * by opening, listing and deleting through the device's file calls. Files are laid out and checked
 * on the host side, so what the device calls answer is compared with what is on disk. The basic
 * fixture fills one device folder, and the mount fixture adds a second host folder tied in by a
 * line in .zep/mounts. The device root is shared by the whole process, so a test that makes a
 * second TempDevice has to set the root back before it uses device paths. Forked and started
 * processes cover inherited state and the choice of the root at start.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "file_test_support.h"
#include "holder_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::HostExists;
using zep::testing::ReadHostFile;
using zep::testing::TempDevice;
using zep::testing::WriteHostFile;

// One row of the resolve table. The error is compared only when host is nullptr; rows that resolve
// carry 0 there.
struct PathCase {
    const char16_t* device;
    zep::PathResolve mode;
    const char* host;  // relative to the device folder; nullptr when refused
    DWORD error;
};

// Each test gets a fresh fixture object, so device_ is built before SetUp runs and outlives
// TearDown.
class DevicePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mixed case matters: tests ask for these names in other spellings and expect the
        // spelling on disk back.
        WriteHostFile(device_.Host("Program Files/Zep/ZEPMain7.exe"), "exe");
        WriteHostFile(device_.Host("My Documents/Report.TXT"), "report");
        // Temp starts without files, so nothing else in this SetUp would make it.
        std::filesystem::create_directories(device_.Host("Temp"));
    }
    TempDevice device_;
};

TEST_F(DevicePathTest, ResolvesCaseInsensitivelyWithBothSeparators) {
    using zep::PathResolve;
    // Doubled separators and "." drop out, while ".." is refused even where the path would end
    // inside the device. ParentOnly accepts a missing last name: \temp\New File.txt resolves with
    // it, but gives ERROR_FILE_NOT_FOUND with Existing. A missing folder on the way, or a file
    // used as one, gives ERROR_PATH_NOT_FOUND.
    const PathCase cases[] = {
        {u"\\Program Files\\Zep\\ZEPMain7.exe", PathResolve::Existing, "Program Files/Zep/ZEPMain7.exe", 0},
        {u"\\program files\\ZEP\\zepmain7.EXE", PathResolve::Existing, "Program Files/Zep/ZEPMain7.exe", 0},
        {u"/Program Files/Zep/ZEPMain7.exe", PathResolve::Existing, "Program Files/Zep/ZEPMain7.exe", 0},
        {u"\\PROGRAM FILES/zep\\ZepMain7.exe", PathResolve::Existing, "Program Files/Zep/ZEPMain7.exe", 0},
        {u"\\\\Temp\\\\", PathResolve::Existing, "Temp", 0},
        {u"\\Temp\\.\\", PathResolve::Existing, "Temp", 0},
        {u"\\", PathResolve::Existing, "", 0},
        {u"\\temp\\New File.txt", PathResolve::ParentOnly, "Temp/New File.txt", 0},
        {u"\\temp\\New File.txt", PathResolve::Existing, nullptr, ERROR_FILE_NOT_FOUND},
        {u"\\Missing\\x.txt", PathResolve::ParentOnly, nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\My Documents\\Report.txt\\x", PathResolve::ParentOnly, nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\Temp\\..\\My Documents\\Report.TXT", PathResolve::Existing, nullptr, ERROR_BAD_PATHNAME},
        {u"\\..\\..\\etc\\passwd", PathResolve::Existing, nullptr, ERROR_BAD_PATHNAME},
        {u"", PathResolve::Existing, nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.device));
        // Without this, an error left by an earlier row could pass for this row's answer.
        SetLastError(0);
        auto host = zep::DeviceToHostPath(c.device, c.mode);
        if (c.host == nullptr) {
            EXPECT_FALSE(host.has_value());
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_TRUE(host.has_value()) << GetLastError();
        // Resolved paths are free of links, so the root is made canonical too; otherwise a
        // temporary folder that is itself reached through a link would fail the comparison.
        std::string expected = std::filesystem::canonical(device_.Root()).string();
        // The device root has an empty host part and must come back without a trailing slash.
        if (*c.host != '\0') expected += std::string("/") + c.host;
        EXPECT_EQ(*host, expected);
    }
}

TEST_F(DevicePathTest, CreateKeepsTheCaseGivenAndLaterOpensFindIt) {
    zep::UniqueHandle file(CreateFileW(u"\\TEMP\\MixedCase.Dat", GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    // The handle was opened with share mode 0. Once it is closed, the existing name is the one
    // reason left for the second create to fail, not a sharing conflict.
    file.reset();
    EXPECT_TRUE(HostExists(device_.Host("Temp/MixedCase.Dat")));
    EXPECT_NE(GetFileAttributesW(u"\\temp\\mixedcase.dat"), INVALID_FILE_ATTRIBUTES);
    // A second create in another case is the same file, not a second one.
    HANDLE again = CreateFileW(u"\\temp\\MIXEDCASE.DAT", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// An exact match has to win over a match that ignores case, or one of the two files could not be
// reached.
TEST_F(DevicePathTest, HostNamesThatDifferOnlyInCaseEachOpenByTheirOwnName) {
    // This needs a host file system that tells case apart; elsewhere the second write would
    // replace the first file.
    WriteHostFile(device_.Host("Temp/note.txt"), "lower");
    WriteHostFile(device_.Host("Temp/NOTE.TXT"), "upper");
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"\\Temp\\note.txt", "lower"}, {u"\\Temp\\NOTE.TXT", "upper"}};
    for (const auto& [path, content] : cases) {
        zep::UniqueHandle file = zep::testing::OpenDevice(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file);
        EXPECT_EQ(zep::testing::ReadAll(file.get()), content);
    }
}

TEST_F(DevicePathTest, PathsOf259CharactersWorkAnd260AreRefused) {
    // "\" + 100 + "\" + 100 + "\" + n characters.
    std::u16string a(100, u'a'), b(100, u'b');
    ASSERT_TRUE(CreateDirectoryW((u"\\" + a).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((u"\\" + a + u"\\" + b).c_str(), nullptr));
    // Here n is 56: 1 + 100 + 1 + 100 + 1 + 56 = 259, which fills MAX_PATH (260) together with the
    // terminating zero. Each name stays at 100 characters or fewer, so the limit on a single name
    // plays no part.
    std::u16string longest = u"\\" + a + u"\\" + b + u"\\" + std::u16string(56, u'c');
    std::u16string tooLong = longest + u"c";
    ASSERT_EQ(longest.size(), 259u);

    zep::UniqueHandle file(CreateFileW(longest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file);
    file.reset();
    EXPECT_NE(GetFileAttributesW(longest.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // The parent folder exists and ParentOnly allows a missing last name, so the length is the one
    // thing left to refuse.
    EXPECT_FALSE(zep::DeviceToHostPath(tooLong.c_str(), zep::PathResolve::ParentOnly));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(DeviceNames, HostNamesRoundTripLosslessly) {
    // Besides plain and accented names, these hold bytes that are not valid UTF-8: stray bytes, a
    // lone continuation byte, Latin-1 text, an encoded surrogate and a lead byte with nothing
    // after it. A host name may also contain a backslash, which must not turn into a separator on
    // the device side.
    const std::string names[] = {
        "plain.txt", "Ünïcödé.txt", "bad\xff\xfe.bin", "\x80", "lat\xe9n1.txt",
        "\xed\xa0\x80surrogate", "back\\slash", "trail\xc3",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        std::u16string device = zep::HostNameToDevice(name);
        EXPECT_EQ(device.find(u'\\'), std::u16string::npos);  // never a device separator
        EXPECT_EQ(zep::DeviceNameToHost(device), name);
    }
}

TEST_F(DevicePathTest, HostNameThatIsNotUtf8OpensAndDeletes) {
    const std::string hostName = "bad\xff\xfe name.bin";
    WriteHostFile(device_.Host("Temp/" + hostName), "payload");
    WIN32_FIND_DATAW found;
    // The device spelling is taken from the listing, so the test does not depend on how the
    // undecodable bytes are represented.
    zep::UniqueHandle find(FindFirstFileW(u"\\Temp\\*.bin", &found));
    ASSERT_TRUE(find);
    std::u16string device = std::u16string(u"\\Temp\\") + found.cFileName;

    zep::UniqueHandle file = zep::testing::OpenDevice(device, GENERIC_READ, FILE_SHARE_READ,
                                                      OPEN_EXISTING);
    ASSERT_TRUE(file);
    EXPECT_EQ(zep::testing::ReadAll(file.get()), "payload");
    // This open shares reading but not deleting, so it has to be closed before DeleteFileW can
    // succeed.
    file.reset();
    // The reverse translation must give the same spelling as the listing, or a path obtained one
    // way would not match the other.
    auto back = zep::HostToDevicePath(device_.Host("Temp/" + hostName));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, device);
    EXPECT_TRUE(DeleteFileW(device.c_str())) << GetLastError();
    EXPECT_FALSE(HostExists(device_.Host("Temp/" + hostName)));
}

TEST_F(DevicePathTest, HostToDevicePathAnswersDevicePaths) {
    auto exe = zep::HostToDevicePath(device_.Host("Program Files/Zep/ZEPMain7.exe"));
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, u"\\Program Files\\Zep\\ZEPMain7.exe");
    auto root = zep::HostToDevicePath(device_.Root());
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, u"\\");
    // The file need not exist: its name is carried over as written. A host path outside the device
    // and its mounts, as in the last check, has no device path.
    auto missing = zep::HostToDevicePath(device_.Host("Temp/not yet.txt"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, u"\\Temp\\not yet.txt");
    EXPECT_FALSE(zep::HostToDevicePath("/etc/passwd"));
}

TEST(SpecialFolders, AnswerTheDeviceFoldersAndCreateThem) {
    TempDevice device;
    const std::pair<int, const char16_t*> cases[] = {
        {CSIDL_PROGRAM_FILES, u"\\Program Files"}, {CSIDL_WINDOWS, u"\\Windows"},
        {CSIDL_STARTUP, u"\\Windows\\StartUp"},    {CSIDL_PERSONAL, u"\\My Documents"},
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    };
    for (const auto& [folder, expected] : cases) {
        WCHAR path[MAX_PATH] = {};
        // The last argument asks for the folder to be created, which the attribute check below
        // relies on in a new device folder.
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, folder, TRUE));
        EXPECT_EQ(std::u16string(path), expected);
        EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_DIRECTORY);
    }
    EXPECT_TRUE(std::filesystem::is_directory(device.Host("Windows/StartUp")));
    WCHAR path[MAX_PATH];
    // An unknown folder number must fail instead of answering some default path.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7777, FALSE));
}

TEST(DeviceFolder, NewDeviceFolderIsPrivate) {
    TempDevice scratch;
    // Neither level exists yet, so setting the root has to cope with a missing parent as well.
    std::string folder = scratch.Root() + "/nested/device";
    zep::SetDeviceRoot(folder);
    EXPECT_EQ(zep::DeviceRoot(), folder);
    EXPECT_EQ(zep::testing::HostMode(folder), 0700u);
    EXPECT_EQ(zep::testing::HostMode(folder + "/.zep"), 0700u);
    // The root is process-wide, so it goes back to the scratch folder before the test ends.
    zep::SetDeviceRoot(scratch.Root());
}

class MountTest : public DevicePathTest {
protected:
    void SetUp() override {
        // The base fixture goes first: the mounts file written below lies inside the device
        // folder.
        DevicePathTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zepcard-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why pattern is a writable string,
        // and returns that same buffer, copied here into card_.
        card_ = ::mkdtemp(pattern.data());
        WriteHostFile(card_ + "/Music/song.mp3", "song");
        // A line is a device path, "=" and an absolute host path; the "#" line is a comment. The
        // stream is a temporary, so the file is flushed and closed at the end of this statement,
        // before any test looks up a path. A stream does not create folders, so .zep must already
        // exist.
        std::ofstream(device_.Host(".zep/mounts")) << "# the card\n\\Storage Card=" << card_ << "\n";
    }
    // remove_all deletes links without following them, so a link in the card that points at the
    // device leaves the device's files alone.
    void TearDown() override { std::filesystem::remove_all(card_); }
    std::string card_;
};

TEST_F(MountTest, MountedHostFolderIsPartOfTheDevice) {
    // The mount name is matched without regard to case, just like the names below it, and the
    // answer has the spelling on disk.
    auto song = zep::DeviceToHostPath(u"\\storage card\\MUSIC\\Song.mp3", zep::PathResolve::Existing);
    ASSERT_TRUE(song) << GetLastError();
    EXPECT_EQ(*song, std::filesystem::canonical(card_).string() + "/Music/song.mp3");
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), FILE_ATTRIBUTE_DIRECTORY);

    zep::UniqueHandle file = zep::testing::OpenDevice(u"\\Storage Card\\new.txt", GENERIC_WRITE, 0,
                                                      CREATE_NEW);
    ASSERT_TRUE(file);
    file.reset();
    EXPECT_TRUE(HostExists(card_ + "/new.txt"));
    // This host path lies outside the device root, so the mount has to be found from the host
    // side.
    auto back = zep::HostToDevicePath(card_ + "/Music/song.mp3");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, u"\\Storage Card\\Music\\song.mp3");

    // The root lists the mount point as a folder.
    WIN32_FIND_DATAW found;
    // The test makes no folder of this name in the device root; the entry comes from the mounts
    // file.
    zep::UniqueHandle find(FindFirstFileW(u"\\Storage*", &found));
    ASSERT_TRUE(find);
    EXPECT_EQ(std::u16string(found.cFileName), u"Storage Card");
    EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
}

// Device code cannot reach the layer's own folder, so it cannot add a mount of a host folder
// (or touch the named objects and share locks) by writing there.
TEST_F(MountTest, TheLayersOwnFolderIsOutOfReachOfDevicePaths) {
    // Kept to compare at the end, since a refused call could still have emptied or extended the
    // file.
    const std::string mounts = ReadHostFile(device_.Host(".zep/mounts"));
    struct Case {
        const char16_t* path;
        DWORD creation;
        // The folder behaves as if it did not exist: as the last name it is a missing file, as an
        // earlier name a missing folder.
        DWORD error;
    } cases[] = {
        {u"\\.zep\\mounts", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"\\.ZEP\\Mounts", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"/.zep/objects/x", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {u"\\.\\.zep\\debug.log", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\.zep", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.path));
        zep::UniqueHandle file = zep::testing::OpenDevice(c.path, GENERIC_READ | GENERIC_WRITE, 0,
                                                          c.creation);
        EXPECT_FALSE(file);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(DeleteFileW(u"\\.zep\\mounts"));
    // The source exists, so the refusal has to come from the destination.
    EXPECT_FALSE(MoveFileW(u"\\Storage Card\\Music\\song.mp3", u"\\.zep\\mounts"));
    EXPECT_FALSE(CreateDirectoryW(u"\\.zep\\objects2", nullptr));
    // Append mode turns into OPEN_ALWAYS with writing, so it would open the existing mounts file
    // if the path got through.
    std::FILE* stdio = _wfopen(u"\\.zep\\mounts", u"ab");
    EXPECT_EQ(stdio, nullptr);
    if (stdio) std::fclose(stdio);
    EXPECT_EQ(ReadHostFile(device_.Host(".zep/mounts")), mounts);
}

TEST_F(MountTest, MountLinesThatWouldLeadAstrayAreIgnored) {
    std::string missing = card_ + "/no such folder";
    // Opening the stream truncates the file, so the fixture's \Storage Card line is gone for this
    // test.
    std::ofstream(device_.Host(".zep/mounts"))
        << "\\Card A=" << card_ << "\n"
        << "\\.zep=" << card_ << "\n"            // the layer's own folder
        << "\\Card B=" << missing << "\n"        // not there (card out)
        << "\\Card C=relative/folder\n"          // host paths are absolute
        << "\\Card D=" << device_.Root() << "/Temp\n"  // the device inside itself
        << "\\..\\Card E=" << card_ << "\n"
        << "no separator line\n";
    // The one good line shows that the file was read; without it the refusals below could just
    // mean that no mount was loaded.
    EXPECT_TRUE(zep::DeviceToHostPath(u"\\Card A\\Music", zep::PathResolve::Existing));
    // Music does exist on the card, so this path would resolve if the line for .zep were taken.
    EXPECT_FALSE(zep::DeviceToHostPath(u"\\.zep\\Music", zep::PathResolve::Existing));
    // With its line ignored, each card is simply a folder that does not exist. ParentOnly rules
    // out the missing last name as the cause.
    for (const char16_t* path : {u"\\Card B\\x", u"\\Card C\\x", u"\\Card D\\x"}) {
        SCOPED_TRACE(zep::WideToUtf8(path));
        EXPECT_FALSE(zep::DeviceToHostPath(path, zep::PathResolve::ParentOnly));
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

TEST_F(MountTest, SymlinksAreNotFollowedOutOfTheDeviceOrAMount) {
    TempDevice outside;  // another folder on the host; points this process at it, so go back
    zep::SetDeviceRoot(device_.Root());
    WriteHostFile(outside.Host("secret.txt"), "secret");
    ASSERT_EQ(::symlink(outside.Root().c_str(), device_.Host("Temp/out").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Host("secret.txt").c_str(), device_.Host("Temp/secret.lnk").c_str()), 0);
    // This link leads from the card into the device. It still leaves the mount it starts in, so it
    // is refused below.
    ASSERT_EQ(::symlink(device_.Root().c_str(), (card_ + "/device").c_str()), 0);
    ASSERT_EQ(::symlink(device_.Host("My Documents").c_str(), device_.Host("Temp/docs").c_str()), 0);

    // new.txt does not exist outside, so OPEN_ALWAYS would create it there if the folder link were
    // followed; the host check after the loop looks for that.
    const char16_t* refused[] = {u"\\Temp\\out\\secret.txt", u"\\Temp\\out\\new.txt",
                                 u"\\Temp\\secret.lnk", u"\\Storage Card\\device\\Temp"};
    for (const char16_t* path : refused) {
        SCOPED_TRACE(zep::WideToUtf8(path));
        zep::UniqueHandle file = zep::testing::OpenDevice(path, GENERIC_READ | GENERIC_WRITE, 0,
                                                          OPEN_ALWAYS);
        EXPECT_FALSE(file);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(HostExists(outside.Host("new.txt")));
    EXPECT_EQ(ReadHostFile(outside.Host("secret.txt")), "secret");

    // A link shows as a link, a folder's link also as a folder, so that a walk need not follow it.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\docs"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\secret.lnk") & FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW(u"\\Temp"), FILE_ATTRIBUTE_DIRECTORY);
    // A link inside the device to a place inside it is followed.
    zep::UniqueHandle report = zep::testing::OpenDevice(u"\\Temp\\docs\\report.txt", GENERIC_READ,
                                                        FILE_SHARE_READ, OPEN_EXISTING);
    // The name is asked for in another case, so the lookup must ignore case behind the link too.
    ASSERT_TRUE(report);
    EXPECT_EQ(zep::testing::ReadAll(report.get()), "report");

    // The link itself can be deleted; its target stays.
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\secret.lnk"));
    EXPECT_FALSE(HostExists(device_.Host("Temp/secret.lnk")));
    EXPECT_TRUE(HostExists(outside.Host("secret.txt")));

    // A no-follow open refuses even a link that stays inside.
    ASSERT_EQ(::symlink(device_.Host("My Documents/Report.TXT").c_str(),
                        device_.Host("Temp/report.lnk").c_str()), 0);
    // A link to a place inside is normally followed, as with docs above, so the flag alone causes
    // this refusal.
    EXPECT_EQ(CreateFileW(u"\\Temp\\report.lnk", GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_NO_FOLLOW, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A folder swapped for a link out of the device while opens run: no open, whether it finds
// the file or creates one, ever reaches the other side, however the swap falls between the
// look at the path and the open.
TEST_F(MountTest, AFolderSwappedForALinkOutNeverLetsAnOpenOut) {
    TempDevice outside;
    zep::SetDeviceRoot(device_.Root());
    WriteHostFile(outside.Host("Swap/data.txt"), "outside");
    // The device root and the mount each get a real folder and a twin link that points outside,
    // ready to trade names.
    for (const std::string& base : {device_.Host("Swap"), card_ + "/Swap"}) {
        WriteHostFile(base + "/data.txt", "inside");
        ASSERT_EQ(::symlink(outside.Host("Swap").c_str(), (base + ".link").c_str()), 0);
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            // RENAME_EXCHANGE swaps both names in one step, so \Swap exists at every moment, as
            // the folder or as the link. That is why a refused open must report
            // ERROR_ACCESS_DENIED and not a missing path.
            for (const std::string& base : {device_.Host("Swap"), card_ + "/Swap"})
                ::renameat2(AT_FDCWD, base.c_str(), AT_FDCWD, (base + ".link").c_str(), RENAME_EXCHANGE);
        }
    });
    int opened = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        const char16_t* path = i % 2 == 0 ? u"\\Swap\\data.txt" : u"\\Storage Card\\Swap\\data.txt";
        // Rounds 0 and 1 open an existing file and rounds 2 and 3 use OPEN_ALWAYS, while the path
        // alternates each round, so four rounds cover both places with both modes.
        const DWORD creation = i % 4 < 2 ? OPEN_EXISTING : OPEN_ALWAYS;
        zep::UniqueHandle file = zep::testing::OpenDevice(path, GENERIC_READ, FILE_SHARE_READ, creation);
        if (file) {
            ++opened;
            EXPECT_EQ(zep::testing::ReadAll(file.get()), "inside");
        } else {
            ++refused;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        zep::UniqueHandle made = zep::testing::OpenDevice(i % 2 == 0 ? u"\\Swap\\new.txt"
                                                                     : u"\\Storage Card\\Swap\\new.txt",
                                                          GENERIC_WRITE, 0, CREATE_NEW);
        // Checked whether or not the open reported success, since a failed open could still have
        // left a file outside.
        if (HostExists(outside.Host("Swap/new.txt"))) ADD_FAILURE() << "created outside the device";
        if (made) {
            made.reset();
            // At this moment the real folder may bear either name, so both are tried in both
            // places; remove just returns false when there is nothing there. A file missed because
            // of a swap in between makes a later CREATE_NEW fail, which the loop accepts.
            std::filesystem::remove(device_.Host("Swap/new.txt"));
            std::filesystem::remove(device_.Host("Swap.link/new.txt"));
            std::filesystem::remove(card_ + "/Swap/new.txt");
            std::filesystem::remove(card_ + "/Swap.link/new.txt");
        }
    }
    // The loop above uses only checks that do not return early: leaving the test with the thread
    // still joinable would end the process.
    stop = true;
    swapper.join();
    // Both counts must be above 0, or the run saw just one side of the swap and proved nothing
    // about the other.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(ReadHostFile(outside.Host("Swap/data.txt")), "outside");
}

// The folder behind the device root or a mount is kept open between opens; one removed and
// made again on the host is found again, and a forked child opens through what it inherited.
TEST_F(MountTest, OpensFollowFoldersMadeAgainAndWorkInAForkedChild) {
    // A failed open comes back as text with its error number, so a mismatch shows the cause.
    auto readDevice = [](const char16_t* path) -> std::string {
        zep::UniqueHandle file = zep::testing::OpenDevice(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        return file ? zep::testing::ReadAll(file.get()) : "(error " + std::to_string(GetLastError()) + ")";
    };
    ASSERT_EQ(readDevice(u"\\Storage Card\\Music\\song.mp3"), "song");
    // The new folder has the same path but is a different one, so a descriptor kept from the first
    // open no longer leads to the song.
    std::filesystem::remove_all(card_);
    WriteHostFile(card_ + "/Music/song.mp3", "another song");
    EXPECT_EQ(readDevice(u"\\Storage Card\\Music\\song.mp3"), "another song");
    EXPECT_EQ(readDevice(u"\\storage card\\MUSIC\\Song.mp3"), "another song");

    ASSERT_EQ(readDevice(u"\\My Documents\\Report.TXT"), "report");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves by _exit, which skips destructors and
    // exit handlers, so the parent's fixture folders are not cleaned up from here.
    if (child == 0) {
        bool ok = readDevice(u"\\My Documents\\Report.TXT") == "report" &&
                  readDevice(u"\\Storage Card\\Music\\song.mp3") == "another song";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's own opens must still work after the child has used and closed its inherited
    // copies.
    EXPECT_EQ(readDevice(u"\\My Documents\\Report.TXT"), "report");
}

// Opens a device file when its thread ends, after the layer's own per-thread state is gone.
struct COpenAtThreadEnd {
    std::atomic<int>* result = nullptr;
    ~COpenAtThreadEnd() {
        // Without a target there is nothing to report, so the destructor opens no file.
        if (result == nullptr) return;
        zep::UniqueHandle file = zep::testing::OpenDevice(u"\\My Documents\\Report.TXT", GENERIC_READ,
                                                          FILE_SHARE_READ, OPEN_EXISTING);
        // 1 means the file opened with the right content and 2 that it did not; 0 remains when the
        // destructor has not run.
        result->store(file && zep::testing::ReadAll(file.get()) == "report" ? 1 : 2);
    }
};
// Built for a thread when that thread first uses it. Thread-local objects are destroyed in reverse
// order of construction, so the test touches this one before it opens a file.
thread_local COpenAtThreadEnd t_openAtEnd;

TEST_F(DevicePathTest, AnOpenWhileAThreadEndsStillWorks) {
    std::atomic<int> result{0};
    std::thread([&] {
        t_openAtEnd.result = &result;  // its destructor is registered before the layer's
        zep::UniqueHandle file = zep::testing::OpenDevice(u"\\My Documents\\Report.TXT", GENERIC_READ,
                                                          FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file);
    }).join();
    // join returns only after the thread's thread-local destructors have finished, so the result
    // is final here.
    EXPECT_EQ(result.load(), 1);
}

}  // namespace

namespace {

// The root is chosen from a process's environment and current folder, so each case starts a
// process of its own instead of changing this one.
TEST(DeviceFolder, ComesFromZepDeviceOrDefaultsToDeviceInTheCurrentFolder) {
    TempDevice scratch;
    std::string named = scratch.Root() + "/named";
    {
        zep::testing::CHolderProcess holder({"-", "hold", "\\a.dat", "40000000", "0"},
                                            {"ZEP_DEVICE=" + named}, scratch.Root());
        ASSERT_EQ(holder.Line(), "ready");
    }
    EXPECT_TRUE(HostExists(named + "/a.dat"));
    {
        // No ZEP_DEVICE is given here, so the folder "device" under the current folder,
        // scratch.Root(), is expected.
        zep::testing::CHolderProcess holder({"-", "hold", "\\b.dat", "40000000", "0"},
                                            {"PATH=/usr/bin:/bin"}, scratch.Root());
        ASSERT_EQ(holder.Line(), "ready");
    }
    EXPECT_TRUE(HostExists(scratch.Root() + "/device/b.dat"));
    // The default folder must be as private as one set by SetDeviceRoot: access for its owner
    // alone.
    EXPECT_EQ(zep::testing::HostMode(scratch.Root() + "/device"), 0700u);
}

}  // namespace
