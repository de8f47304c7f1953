// zepe.ini beside the executable: the levels, the log file and its folder, Append, and the log
// callback; and the SMS questions' detail lines.
#include "channel/channel.h"
#include "zepe_fixture.h"

namespace zepe::testing {
namespace {

// Runs the front under different zepe.ini contents and examines what reaches the log callback or
// the log file. A test writes the ini before Start(), since the settings have to be there when the
// front comes up, and mostly reads the lines after Stop(). The collected callback lines outlive a
// single start, so a test that starts repeatedly remembers where its own lines begin. The log
// file's name contains the process id, so the starts within this process share one file.
class ZepeLog : public ZepeTest {
protected:
    // Passing a result pointer makes the scan synchronous, so its reports have been made on
    // return. A failed ASSERT leaves only this helper, not the calling test.
    void ScanOnce(int id) {
        WriteFileBytes(u"\\found.com", TestFileText());
        int result = -1;
        ASSERT_EQ(zepe.ScanFile(u"\\found.com", 1, 0, 0, 0, id, &result), S_OK);
        ASSERT_EQ(result, ZEP_S_R_DETECTED);
    }
    // Returns an empty string when the file cannot be opened, and at most the first 1 MiB
    // otherwise, since there is a single read into a fixed buffer.
    static std::string ReadFileText(const WCHAR* path) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return {};
        std::string text(1 << 20, '\0');
        DWORD read = 0;
        ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(file);
        text.resize(read);
        return text;
    }
    // The folder has to end with a backslash because the name is appended as it is: "\logs\" and
    // process 123 give "\logs\zepeSP_123.log".
    static std::u16string OwnLog(const std::u16string& folder) {
        return folder + u"zepeSP_" + zep::Utf8ToWide(std::to_string(GetCurrentProcessId())) + u".log";
    }
};

TEST_F(ZepeLog, LevelsDecideWhichLinesTheCallbackGets) {
    struct Case {
        const char* ini;
        bool lifeCycle;
        bool reports;
    };
    const Case cases[] = {
        {"", false, false},  // no zepe.ini: no log, whatever the callback's level was
        {"[LOGGING]\nWriteScanningProcessLog=1\n", true, false},
        {"# detail\n[LOGGING] trailing words\nWriteScanningProcessLog=8\n", true, true},
        {"[LOGGING]\nWriteScanningProcessLog =8\n", false, false},  // not the entry
        {"[OTHER]\nWriteScanningProcessLog=8\n", false, false},
    };
    int id = 0;
    for (const Case& c : cases) {
        WriteIni(c.ini);
        // The callback asks for level 8 in every case, so the differences between the cases come
        // from the ini alone.
        zepe.SetLogCallback(&LogLines::Callback, 8);
        // Lines of the earlier cases are still in the collection; counting from here keeps them
        // out of this case's verdict.
        const std::size_t before = LogLines::Instance().Lines().size();
        ASSERT_EQ(Start(), S_OK);
        ScanOnce(++id);
        Stop();
        bool lifeCycle = false;
        bool reports = false;
        const auto lines = LogLines::Instance().Lines();
        for (std::size_t i = before; i < lines.size(); ++i) {
            lifeCycle = lifeCycle || lines[i].find("ScanningThread started") != std::string::npos;
            reports = reports || lines[i].find("Report(ev=4,") != std::string::npos;
            EXPECT_EQ(lines[i].find("\r\n"), std::string::npos) << "the callback gets the text alone";
        }
        EXPECT_EQ(lifeCycle, c.lifeCycle) << c.ini;
        EXPECT_EQ(reports, c.reports) << c.ini;
    }
}

TEST_F(ZepeLog, TheLogFileWithItsPrefixInItsFolderAndAppend) {
    MakeFolder(u"\\Program Files");
    MakeFolder(u"\\Program Files\\ZEP");
    MakeFolder(u"\\Program Files\\ZEP\\logs");
    WriteFileBytes(u"\\Program Files\\ZEP\\logs\\zepeSP_1.log", "an earlier process\r\n");
    WriteIni("[LOGGING]\nWriteScanningProcessLog=1\nLogsFolder=logs\nAppend=1\n");
    ASSERT_EQ(Start(), S_OK);
    Stop();
    EXPECT_TRUE(Exists(u"\\Program Files\\ZEP\\logs\\zepeSP_1.log")) << "Append=1 keeps the old logs";
    const std::string text = ReadFileText(OwnLog(u"\\Program Files\\ZEP\\logs\\").c_str());
    ASSERT_FALSE(text.empty());
    // "[YYYY.MM.DD hh:mm:ss.mmm][tid] text" and CR LF.
    ASSERT_GT(text.size(), 30u);
    // Positions in a line such as "[2012.01.15 10:20:30.456][77] text": the first dot is at 5, the
    // blank at 11, the dot before the milliseconds at 20, the closing bracket at 24 and the
    // thread's bracket at 25.
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text[5], '.');
    EXPECT_EQ(text[11], ' ');
    EXPECT_EQ(text[20], '.');
    EXPECT_EQ(text[24], ']');
    EXPECT_EQ(text[25], '[');
    // The message brings its own "\n" and the file writer adds CR LF after it, hence the odd
    // sequence.
    EXPECT_NE(text.find("Initialize done.\n\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Report("), std::string::npos);

    // Append=0, also written with a blank before "=" (which is not the entry: its default 0).
    for (const char* ini : {"[LOGGING]\nWriteScanningProcessLog=1\nLogsFolder=logs\nAppend=0\n",
                            "[LOGGING]\nWriteScanningProcessLog=1\nLogsFolder=logs\nAppend =1\n"}) {
        // The old log is planted again in each round, because the round before has deleted it.
        WriteFileBytes(u"\\Program Files\\ZEP\\logs\\zepeSP_1.log", "an earlier process\r\n");
        WriteIni(ini);
        ASSERT_EQ(Start(), S_OK);
        Stop();
        EXPECT_FALSE(Exists(u"\\Program Files\\ZEP\\logs\\zepeSP_1.log")) << ini;
        const std::string fresh = ReadFileText(OwnLog(u"\\Program Files\\ZEP\\logs\\").c_str());
        // The first and last positions agree only if the text occurs no more than once; a line
        // kept from an earlier start of this process would separate them.
        EXPECT_EQ(fresh.find("Initialize done."), fresh.rfind("Initialize done.")) << "started afresh";
    }

    // A log folder that does not exist loses the lines; it is not made.
    WriteIni("[LOGGING]\nWriteScanningProcessLog=1\nLogsFolder=nowhere\n");
    ASSERT_EQ(Start(), S_OK);
    Stop();
    EXPECT_FALSE(Exists(u"\\Program Files\\ZEP\\nowhere"));
    // Nor do the lines fall back to a file beside the executable.
    EXPECT_FALSE(Exists(OwnLog(u"\\Program Files\\ZEP\\").c_str()));
}

TEST_F(ZepeLog, SmsQuestionsAreLoggedAsLengthsOnly) {
    WriteIni("[LOGGING]\nWriteScanningProcessLog=8\n");
    zepe.SetLogCallback(&LogLines::Callback, 8);
    ASSERT_EQ(Start(), S_OK);
    // The SMS rule client's question, as it puts it from its own process.
    ASSERT_NE(CreateShared(Callback_SM, 0), nullptr);
    ASSERT_NE(CreateShared(CALLBACK_RESULT, 0), nullptr);
    ScanEvent question{};
    question.ev = EVENT_SMS_CHECK;
    question.par = 1;
    zep::WideCopy(question.name, SCAN_EVENT_TEXT_CHARS, u"LOCK 4711secret");
    zep::WideCopy(question.extra, SCAN_EVENT_TEXT_CHARS, u"+49170555");
    question.monitorID = SCAN_MONITOR_SMS;
    // A start value other than the expected 0, so the check below proves that the answer was
    // written.
    DWORD answer = 99;
    ASSERT_EQ(AskCallback(&question, sizeof question, 5000, 2000, 100, nullptr, nullptr, &answer), 0u);
    EXPECT_EQ(answer, 0u);
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SMS_CHECK, 0));
    EXPECT_EQ(Client::Instance().Events().back().name, "LOCK 4711secret") << "the client gets the text";
    // The trace line has to be in before the loop, or the searches for forbidden text could pass
    // merely because nothing had been logged yet.
    ASSERT_TRUE(LogLines::Instance().WaitFor("Callback(ev=516"));
    for (const std::string& line : LogLines::Instance().Lines()) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("49170555"), std::string::npos) << line;
    }
    // "LOCK 4711secret" has 4 + 1 + 4 + 6 = 15 characters and "+49170555" has 9, so the lengths
    // reveal neither the text nor the number.
    EXPECT_GE(LogLines::Instance().Index("text of 15 characters,sender of 9 characters"), 0);
    CloseShared(Callback_SM);
    CloseShared(CALLBACK_RESULT);
}

}  // namespace
}  // namespace zepe::testing
