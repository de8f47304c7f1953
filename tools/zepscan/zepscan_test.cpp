// The scan harness end to end: the program on host folders with the standard test file and
// with clean files, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

struct ZepscanRun {
    int status;
    std::string output;
};

ZepscanRun Zepscan(const std::string& arguments) {
    const std::string command = zep::testing::BinaryDir() + "/zepscan " + arguments + " 2>&1";
    ZepscanRun run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ZepscanTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zepscan-test-XXXXXX").string();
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
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string root;
};

TEST_F(ZepscanTest, FindsTheTestFileInAFolder) {
    const ZepscanRun run = Zepscan(root + "/found");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/found/sub/sample.com: AV-Test-File.Standard FOUND\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("readme.txt:"), std::string::npos) << run.output;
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

    run = Zepscan(root + "/clean " + root + "/missing");
    EXPECT_EQ(run.status, 2) << run.output;
    run = Zepscan("--bogus " + root + "/clean");
    EXPECT_EQ(run.status, 2) << run.output;
    run = Zepscan("--bases " + root + "/clean/readme.txt " + root + "/clean");
    EXPECT_EQ(run.status, 2) << run.output;
    run = Zepscan("");
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST_F(ZepscanTest, LooksIntoArchivesOnlyWhenAsked) {
    // Deflated, so that the test file's text is not in the archive's own bytes.
    std::filesystem::create_directories(root + "/zip/in");
    Write(root + "/zip/in/sample.com", TestFileText() + std::string(3000, ' '));
    const std::string zip = "cd " + root + "/zip/in && zip -q -9 ../packed.zip sample.com";
    ASSERT_EQ(std::system(zip.c_str()), 0) << "the zip tool is needed";
    std::filesystem::remove_all(root + "/zip/in");

    ZepscanRun run = Zepscan(root + "/zip");
    EXPECT_EQ(run.status, 0) << run.output;
    run = Zepscan("--archives " + root + "/zip");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(root + "/zip/packed.zip\\sample.com: AV-Test-File.Standard FOUND\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 files, 2 objects scanned, 1 found"), std::string::npos) << run.output;
}

}  // namespace
