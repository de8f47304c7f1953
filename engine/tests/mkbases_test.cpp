/*
 * Runs the mkbases tool as a child process and judges it by its exit code and by the file it
 * writes. A text description is stored on the host side of a temporary device and fed to the
 * tool's standard input. The result is then opened through its device path and read by the
 * engine's own loader, so writer and loader are checked against each other. Faulty descriptions
 * must end with exit code 1.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "zep/engine/bases_file.h"
#include "zep/engine/io_object.h"
#include "zep/fileapi.h"
#include "zep/testing/temp_device.h"

namespace {

class MkbasesTest : public ::testing::Test {
protected:
    // Runs mkbases with the description on stdin; its exit code.
    int Run(const std::string& description, const std::string& out) {
        const std::string input = device_.Host("description.txt");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the shell opens the file.
        std::ofstream(input) << description;
        const std::string command = zep::testing::BinaryDir() + "/mkbases '" + device_.Host(out) +
                                    "' < '" + input + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        // -1 stands for a run that did not exit normally. It matches neither 0 nor 1, so a crash
        // cannot pass for a refusal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    zep::testing::TempDevice device_;
};

TEST_F(MkbasesTest, WritesAFileThatTheLoaderReadsFromTheDevice) {
    ASSERT_EQ(Run("# a small bases file\n"
                  "date 2012-01-15\n"
                  "type 1 0 4D5A\n"
                  "sig Test.A 0102030405060708090A0B0C0D0E0F1011121314 max=64 group=1\n"
                  "sig Test.B 4142434445464748494A4B4C4D4E4F505152535455\n"
                  "trailer 5A4550\n",
                  "zep20sym.avc"),
              0);
    FileIoObject file;
    ASSERT_EQ(file.Open(u"\\zep20sym.avc", GENERIC_READ, OPEN_EXISTING), ZEP_RC_OK);
    EXPECT_TRUE(CheckBasesChecksum(&file));
    DWORD size = 0, dataSize = 0;
    ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
    ASSERT_EQ(GetBasesDataSize(&file, &dataSize), ZEP_RC_OK);
    // The data size leaves out the trailer, so the difference between the two sizes must be the
    // trailer's fixed size.
    EXPECT_EQ(size - dataSize, BASES_TRAILER_SIZE);

    BasesContent content;
    ASSERT_EQ(LoadBasesFile(&file, &content), ZEP_RC_OK);
    EXPECT_EQ(content.recordCount, 2u);
    EXPECT_EQ(content.fileTypes.size(), 1u);
    // Test.A asks for group 1 with max=64 and Test.B names no group, which gives two groups. The
    // first has id 1 and takes its scan depth of 64 from max.
    ASSERT_EQ(content.groups.size(), 2u);
    EXPECT_EQ(content.groups[0].id, 1);
    EXPECT_EQ(content.groups[0].scanDepth, 64u);
    BasesInfo info{};
    FillBasesInfo(content.header, &info);
    EXPECT_EQ(info.records, 2);
    EXPECT_EQ(info.year, 2012);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 15);
}

TEST_F(MkbasesTest, RefusesBadDescriptions) {
    // One description per line, run separately, so that one refusal cannot hide another. Among
    // them are a month of 13, half a byte (0), a digit that is not hexadecimal (0G) and a name of
    // 34 characters.
    const char* bad[] = {
        "date 2004-01-01\n",
        "date 2012-13-01\n",
        "sig A\n",
        "sig A 0\n",
        "sig A 0G\n",
        "sig A 01 max=70000\n",
        "sig A 01 color=1\n",
        "sig ThisNameIsLongerThanThirtyTwoChars 01\n",
        "type 1 200 01\n",
        "type 1 0 010203040506070809\n",
        "frobnicate\n",
        "noend now\n",
    };
    for (const char* description : bad)
        EXPECT_EQ(Run(description, "bad.avc"), 1) << description;
    // Two hex digits make a byte, so 126 digits are 63 bytes, one more than fits.
    const std::string longTrailer = "trailer " + std::string(63 * 2, '0') + "\n";
    EXPECT_EQ(Run(longTrailer, "bad.avc"), 1) << "a trailer holds at most 62 bytes";
    EXPECT_EQ(Run("", "empty.avc"), 0) << "an empty description makes a file without records";
}

}  // namespace
