// The scan harness end to end: the program on host folders with the standard test file and
// with clean files, and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zep/testing/temp_device.h"

namespace {

// The public test file, put together here so that no file of the repository holds it.
std::string TestFileText() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$" + "H+H*";
}

// What one run left behind: its exit status, or -1 if it could not be started or did not exit
// normally, and its stdout and stderr together.
struct ZepscanRun {
    int status;
    std::string output;
};

// The arguments go through the shell as they are, so paths in them must hold no spaces or shell
// characters. Stderr is joined to the pipe so that a test can look for error lines and the summary
// in one string.
ZepscanRun Zepscan(const std::string& arguments) {
    const std::string command = zep::testing::BinaryDir() + "/zepscan " + arguments + " 2>&1";
    ZepscanRun run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
    // pclose waits for the program and returns a wait status, from which the exit code has to be
    // extracted; a program ended by a signal has none.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each test gets a fresh folder with two trees: "found" holds the test file and a clean file,
// "clean" holds two clean files. Tests that need more add their own folders beside these.
class ZepscanTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zepscan-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and the name is final only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/found/sub");
        std::filesystem::create_directories(root + "/clean/sub");
        Write(root + "/found/sub/sample.com", TestFileText());
        Write(root + "/found/readme.txt", std::string(500, 'r'));
        Write(root + "/clean/readme.txt", std::string(500, 'r'));
        // The test file's text cut short is no detection.
        Write(root + "/clean/sub/almost.com", TestFileText().substr(0, 60) + std::string(40, ' '));
    }
    void TearDown() override {
        // With an error code given, a failed removal does not throw out of the teardown and leaves
        // the test's result alone.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static void Write(const std::string& path, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before the program is started.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string root;
};

TEST_F(ZepscanTest, FindsTheTestFileInAFolder) {
    const ZepscanRun run = Zepscan(root + "/found");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/found/sub/sample.com: AV-Test-File.Standard FOUND\n"), std::string::npos)
        << run.output;
    // A clean file gets no line of its own; it shows only in the counts.
    EXPECT_EQ(run.output.find("readme.txt:"), std::string::npos) << run.output;
    // Without --archives each of these files is one object, so both counts are 2.
    EXPECT_NE(run.output.find("zepscan: 2 files, 2 objects scanned, 1 found, 0 errors"), std::string::npos)
        << run.output;
}

TEST_F(ZepscanTest, KeepsCleanFilesClean) {
    const ZepscanRun run = Zepscan(root + "/clean");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FOUND"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2 files, 2 objects scanned, 0 found, 0 errors"), std::string::npos) << run.output;
}

TEST_F(ZepscanTest, ScansSingleFilesAndReportsErrors) {
    ZepscanRun run = Zepscan(root + "/found/sub/sample.com " + root + "/clean/readme.txt");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/found/sub/sample.com: AV-Test-File.Standard FOUND"), std::string::npos)
        << run.output;

    // The clean folder alone would give 0; the missing path adds one error, and with nothing found
    // that makes the status 2.
    run = Zepscan(root + "/clean " + root + "/missing");
    EXPECT_EQ(run.status, 2) << run.output;
    run = Zepscan("--bogus " + root + "/clean");
    EXPECT_EQ(run.status, 2) << run.output;
    // The text file exists and is a regular file, so it passes the check on the path in main and
    // has to be refused when the session loads the bases.
    run = Zepscan("--bases " + root + "/clean/readme.txt " + root + "/clean");
    EXPECT_EQ(run.status, 2) << run.output;
    run = Zepscan("");
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST_F(ZepscanTest, LooksIntoArchivesOnlyWhenAsked) {
    // Deflated, so that the test file's text is not in the archive's own bytes.
    std::filesystem::create_directories(root + "/zip/in");
    // The spaces give deflate something to shrink; the short text alone might be stored as it is
    // and then be found without unpacking.
    Write(root + "/zip/in/sample.com", TestFileText() + std::string(3000, ' '));
    const std::string zip = "cd " + root + "/zip/in && zip -q -9 ../packed.zip sample.com";
    ASSERT_EQ(std::system(zip.c_str()), 0) << "the zip tool is needed";
    // The loose copy has to go, or the run without --archives would find it in the folder.
    std::filesystem::remove_all(root + "/zip/in");

    ZepscanRun run = Zepscan(root + "/zip");
    EXPECT_EQ(run.status, 0) << run.output;
    run = Zepscan("--archives " + root + "/zip");
    EXPECT_EQ(run.status, 1) << run.output;
    // A member is shown as the container's host path, a backslash and the member's name.
    EXPECT_NE(run.output.find(root + "/zip/packed.zip\\sample.com: AV-Test-File.Standard FOUND\n"),
              std::string::npos)
        << run.output;
    // The archive and its member count as two objects but one file.
    EXPECT_NE(run.output.find("1 files, 2 objects scanned, 1 found"), std::string::npos) << run.output;
}


// Runs a small Python program (the zipfile module writes the archives).
void Python(const std::string& folder, const std::string& program) {
    // The quoted EOF keeps the shell from expanding anything in the program text, so it reaches
    // Python unchanged.
    const std::string command = "cd '" + folder + "' && python3 - <<'EOF'\n" + program + "\nEOF";
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 is needed";
}

// Fully unpacked, the bomb would be 8 * 8 * 8 = 512 copies of 100 MiB, or 50 GiB, so the test can
// end in reasonable time only if the scanner stops early. The bomb is written to the outer archive
// first, which puts the test file behind it.
TEST_F(ZepscanTest, ABombNeitherHidesTheMembersAfterItNorReadsAsClean) {
    // Three levels of eight stored archives around one deflated 100 MiB file of zeros, then the
    // test file: the bomb is cut and reported, and the test file behind it is still found.
    std::filesystem::create_directories(root + "/bomb");
    Write(root + "/bomb/sample.com", TestFileText());
    Python(root + "/bomb", "import zipfile\n"
                           "with zipfile.ZipFile('z.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    z.writestr('zeros.bin', bytes(100 * 1024 * 1024))\n"
                           "inner = open('z.zip', 'rb').read()\n"
                           "for level in range(3):\n"
                           "    with zipfile.ZipFile('l.zip', 'w', zipfile.ZIP_STORED) as z:\n"
                           "        for i in range(8): z.writestr('a%d.zip' % i, inner)\n"
                           "    inner = open('l.zip', 'rb').read()\n"
                           "with zipfile.ZipFile('outer.zip', 'w', zipfile.ZIP_STORED) as z:\n"
                           "    z.writestr('bomb.zip', inner)\n"
                           "    z.writestr('sample.com', open('sample.com', 'rb').read())\n");
    // A fatal assertion inside Python returns only from that helper, not from the test, so the
    // archive is checked here before it is used.
    ASSERT_TRUE(std::filesystem::exists(root + "/bomb/outer.zip"));
    for (const char* name : {"z.zip", "l.zip", "sample.com"}) std::filesystem::remove(root + "/bomb/" + name);

    const ZepscanRun run = Zepscan("--archives -j 1 " + root + "/bomb/outer.zip");
    // A detection outranks an incomplete scan: the status is 1 although a part was cut.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/bomb/outer.zip\\sample.com: AV-Test-File.Standard FOUND\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(": not fully scanned ("), std::string::npos) << run.output;
    // The line break right after the words matches the end of the summary; the line for the file
    // goes on with the reason in brackets.
    EXPECT_NE(run.output.find(" not fully scanned\n"), std::string::npos) << run.output;

    // Without the test file, the same bomb is no clean scan: exit 2.
    Python(root + "/bomb", "import zipfile\n"
                           "src = zipfile.ZipFile('outer.zip')\n"
                           "with zipfile.ZipFile('only.zip', 'w', zipfile.ZIP_STORED) as z:\n"
                           "    z.writestr('bomb.zip', src.read('bomb.zip'))\n");
    const ZepscanRun alone = Zepscan("--archives " + root + "/bomb/only.zip");
    // Nothing is found here, so the incomplete scan alone decides the status.
    EXPECT_EQ(alone.status, 2) << alone.output;
}

TEST_F(ZepscanTest, AMemberThatCannotBeUnpackedMakesTheArchiveNotFullyScanned) {
    std::filesystem::create_directories(root + "/bzip");
    // The stored text file can be read and the bzip2 member cannot, so the result depends on that
    // one member.
    Python(root + "/bzip", "import zipfile\n"
                           "with zipfile.ZipFile('packed.zip', 'w') as z:\n"
                           "    z.writestr('readme.txt', b'r' * 500, zipfile.ZIP_STORED)\n"
                           "    z.writestr('sample.bin', b'x' * 5000, zipfile.ZIP_BZIP2)\n");
    const ZepscanRun run = Zepscan("--archives " + root + "/bzip");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(root + "/bzip/packed.zip: not fully scanned (encrypted or unsupported member)\n"),
              std::string::npos)
        << run.output;
    // An incomplete scan has its own count and is no error, yet the status is still 2.
    EXPECT_NE(run.output.find("0 found, 0 errors, 1 not fully scanned"), std::string::npos) << run.output;
}

// The links cover each case of the walk: a file and a folder outside, a folder inside, a loop to
// the top, and a target that does not exist.
TEST_F(ZepscanTest, LinksMetInAWalkAreSkippedUnlessAskedAndNeverLeadOutside) {
    // Outside the scanned folder: a clean file and a copy of the test file.
    std::filesystem::create_directories(root + "/outside");
    Write(root + "/outside/sample.com", TestFileText());
    std::filesystem::create_directories(root + "/linked/real");
    Write(root + "/linked/real/readme.txt", std::string(500, 'r'));
    Write(root + "/inside.com", TestFileText());
    std::filesystem::create_symlink(root + "/outside/sample.com", root + "/linked/to-outside.com");
    std::filesystem::create_symlink(root + "/outside", root + "/linked/to-outside-folder");
    std::filesystem::create_symlink(root + "/linked/real", root + "/linked/to-real");
    std::filesystem::create_symlink(root + "/linked", root + "/linked/real/loop");
    std::filesystem::create_symlink(root + "/nowhere", root + "/linked/dangling");
    // Opening a pipe for reading would wait for a writer, so a walk that failed to skip it could
    // hang the test.
    ASSERT_EQ(::mkfifo((root + "/linked/pipe").c_str(), 0600), 0);

    // Not followed, no error: a clean folder with links is clean.
    ZepscanRun run = Zepscan(root + "/linked");
    EXPECT_EQ(run.status, 0) << run.output;
    // The six are the two links to the outside, to-real, loop, dangling and the pipe; the one file
    // is real/readme.txt.
    EXPECT_NE(run.output.find("zepscan: 1 files, 1 objects scanned, 0 found, 0 errors, 6 skipped"), std::string::npos)
        << run.output;

    // Followed when asked, but only into the folders given: the outside copy stays unscanned,
    // and the loop back up the tree is walked once.
    run = Zepscan("--follow-links " + root + "/linked");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FOUND"), std::string::npos) << run.output;
    // The same readme.txt counts twice, once under real and once under to-real, because plain
    // descent does not mark a folder as walked. The loop link is skipped both times, since its
    // target is the given folder itself.
    EXPECT_NE(run.output.find("zepscan: 2 files, 2 objects scanned, 0 found, 0 errors"), std::string::npos)
        << run.output;

    // A link given by the user is followed, and so is one into another folder given.
    run = Zepscan(root + "/linked/to-outside.com");
    EXPECT_EQ(run.status, 1) << run.output;
    // The line names the link as the user gave it, not the file it leads to.
    EXPECT_NE(run.output.find(root + "/linked/to-outside.com: AV-Test-File.Standard FOUND"), std::string::npos)
        << run.output;
    // The linked folder is walked before "outside", so this works only if all given folders are
    // known before the first walk begins.
    run = Zepscan("--follow-links " + root + "/linked " + root + "/outside");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/linked/to-outside.com: AV-Test-File.Standard FOUND"), std::string::npos)
        << run.output;
}

TEST_F(ZepscanTest, FoldersDeeperThanTheDeviceLimitAreScannedToTheBottom) {
    // Each level adds 41 characters, so the loop stops after 15 levels, 620 characters below the
    // root folder and far over the device's limit of 259.
    std::string deep = root + "/deep";
    while (deep.size() < root.size() + 600) deep += "/" + std::string(40, 'd');
    std::filesystem::create_directories(deep);
    Write(deep + "/sample.com", TestFileText());
    Write(root + "/deep/readme.txt", std::string(500, 'r'));
    const ZepscanRun run = Zepscan(root + "/deep");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(deep + "/sample.com: AV-Test-File.Standard FOUND\n"), std::string::npos) << run.output;
    // The line break straight after the errors shows that nothing was skipped or left partly
    // scanned.
    EXPECT_NE(run.output.find("zepscan: 2 files, 2 objects scanned, 1 found, 0 errors\n"), std::string::npos)
        << run.output;
}

TEST_F(ZepscanTest, AFolderNameNeverMountsAFolderOfItsChoice) {
    // The part of the name after its line break reads like a mount of the device's temporary
    // folder onto the test's own folder, where the scanner would then unpack the archive.
    const std::string scan = root + "/scan";
    // The slashes in the root path split this into nested folders; the one directly below "scan"
    // is named x, a line break and \Temp=, and that is the name the error line shows.
    std::filesystem::create_directories(scan + "/x\n\\Temp=" + root + "/victim");
    std::filesystem::create_directories(root + "/victim");
    Python(scan, "import zipfile\n"
                 "with zipfile.ZipFile('packed.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr('member.txt', 'clean ' * 500)\n");
    const ZepscanRun run = Zepscan("--archives " + scan);
    // A folder named zeptemp in either place would show that the text after the line break had
    // been taken as a mount.
    EXPECT_FALSE(std::filesystem::exists(root + "/zeptemp")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(root + "/victim/zeptemp")) << run.output;
    EXPECT_NE(run.output.find(scan + "/x\n\\Temp=: cannot be reached (a line break in its path)\n"), std::string::npos)
        << run.output;
    // The refused folder counts as an error but not as a file. The archive beside it is still
    // scanned and gives two objects, itself and its member.
    EXPECT_NE(run.output.find("1 files, 2 objects scanned, 0 found, 1 errors"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST_F(ZepscanTest, ThreadsChangeNeitherTheOutputNorItsOrder) {
    std::filesystem::create_directories(root + "/many");
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 keeps the numbers at four digits, so the order by name is also the
        // order of creation.
        const std::string name = root + "/many/f" + std::to_string(1000 + i);
        // The multiples of 37 below 300 run from 0 to 296, which makes 9 test files spread through
        // the list. The other files differ in size.
        Write(name + (i % 37 == 0 ? ".com" : ".txt"), i % 37 == 0 ? TestFileText() : std::string(200 + i, 'x'));
    }
    Write(root + "/many/unreadable.txt", "secret");
    // The superuser can read a file whatever its permissions, so they are removed only for other
    // users; the two runs must agree in both cases.
    const bool root_user = ::geteuid() == 0;
    if (!root_user) std::filesystem::permissions(root + "/many/unreadable.txt", std::filesystem::perms::none);
    const ZepscanRun one = Zepscan("-j 1 " + root + "/many " + root + "/missing");
    // The number is joined to -j here and set apart in the run before, so both forms of the option
    // are used. The missing path puts an error line into the compared output.
    const ZepscanRun eight = Zepscan("-j8 " + root + "/many " + root + "/missing");
    EXPECT_EQ(one.status, eight.status);
    EXPECT_EQ(one.output, eight.output);
    EXPECT_NE(one.output.find("9 found"), std::string::npos) << one.output;
    // The number of threads must be from 1 to 1024, so 0 is refused before anything is scanned.
    EXPECT_EQ(Zepscan("-j 0 " + root + "/many").status, 2);
}

}  // namespace
