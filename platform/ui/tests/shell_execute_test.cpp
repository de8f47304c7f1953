// ShellExecuteEx: a link opened in the device's browser is a record the device tool lists; what
// nothing opens fails with the device's errors.
#include "zep/shellapi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zep/effects.h"
#include "zep/testing/device_tool_run.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

// Calls ShellExecuteEx and compares what it reports with what the device recorded. Info builds the
// request, and Opened picks the browser's targets out of the recorded effects, so a test can check
// that a success left one record and a failure none. Each test makes its own temporary device
// first, because the records and the files being opened live there.
SHELLEXECUTEINFO Info(LPCWSTR file, LPCWSTR parameters = nullptr, LPCWSTR verb = nullptr) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    // Asks for a process handle, which gives the later check of hProcess its meaning.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    return info;
}

// The targets of the browser's records, oldest first ("" for its start page).
std::vector<std::string> Opened() {
    std::vector<std::string> targets;
    for (const std::string& line : zep::RecordedEffects()) {
        // The marker is 13 characters long. What follows is a space and the target, or nothing for
        // the start page; the space is dropped, so the start page gives "".
        std::size_t at = line.find(" browser open");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 13);
        targets.push_back(rest.empty() ? rest : rest.substr(1));
    }
    return targets;
}

TEST(ShellExecute, OpensAddressesAndPagesInTheDevicesBrowser) {
    zep::testing::TempDevice device;
    // The file is Help.html while a case below opens \help.HTML: the device finds it whatever the
    // letter case, and the record keeps the spelling of the request.
    std::ofstream(device.Host("Help.html")) << "<p>page</p>";
    struct Case {
        LPCWSTR file;
        LPCWSTR parameters;
        LPCWSTR verb;
        const char* opened;
    };
    const Case cases[] = {
        {u"http://www.example.com/support", nullptr, nullptr, "http://www.example.com/support"},
        {u"https://www.example.com/a?b=c&d", nullptr, u"open", "https://www.example.com/a?b=c&d"},
        {u"\\windows\\iexplore.exe", u"http://www.example.com/x", nullptr, "http://www.example.com/x"},
        {u"\\Windows\\IEXPLORE.EXE", u"Scan.html", u"Open", "Scan.html"},
        {u"iexplore.exe", nullptr, nullptr, ""},
        {u"\\help.HTML", nullptr, nullptr, "\\help.HTML"},
        // Line ends cannot break the record.
        {u"\\windows\\iexplore.exe", u"http://a/\r\nforged line", nullptr, "http://a/  forged line"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SHELLEXECUTEINFO info = Info(c.file, c.parameters, c.verb);
        // A value other than null, so that finding null afterwards proves the call wrote the
        // field.
        info.hProcess = reinterpret_cast<HANDLE>(1);
        ASSERT_TRUE(ShellExecuteEx(&info)) << zep::WideToUtf8(c.file);
        // By the ShellExecute convention values above 32 mean success; error codes are 32 or less.
        EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);
        EXPECT_EQ(info.hProcess, nullptr);  // the browser is no process of its own
        expected.push_back(c.opened);
    }
    EXPECT_EQ(Opened(), expected);

    // The device tool lists them, tick first.
    int status = -1;
    std::string listed = zep::testing::RunDeviceTool(device.Root(), "browser", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listed.find(" http://www.example.com/support\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" Scan.html\n"), std::string::npos) << listed;
    // One line for each opening. The target with a carriage return and a line feed must not add a
    // line: both became spaces in its record.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), static_cast<long>(expected.size())) << listed;
}

TEST(ShellExecute, FailsForWhatNothingOpens) {
    zep::testing::TempDevice device;
    // This file exists, so its case fails for want of a program that opens it, not for a missing
    // file.
    std::ofstream(device.Host("notes.txt")) << "text";
    struct Case {
        LPCWSTR file;
        LPCWSTR verb;
        DWORD error;
        UINT_PTR code;
    };
    // A null or empty name counts as a file not found. A web address with the verb "print" has no
    // association, although the same kind of address opens without a verb.
    const Case cases[] = {
        {u"\\missing.html", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {nullptr, nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"\\notes.txt", nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {u"C:\\page.html", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"http://www.example.com/", u"print", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SHELLEXECUTEINFO info = Info(c.file, nullptr, c.verb);
        // Cleared so that the error read below comes from this call and not from the case before.
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteEx(&info));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), c.code);
    }
    SHELLEXECUTEINFO wrongSize = Info(u"http://www.example.com/");
    // A cbSize that is not the structure's size is refused, even though the address itself could
    // be opened.
    wrongSize.cbSize = 60;
    EXPECT_FALSE(ShellExecuteEx(&wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ShellExecuteEx(nullptr));
    // None of the failed calls above may leave a record, and the device tool must agree.
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(zep::testing::RunDeviceTool(device.Root(), "browser"), "nothing opened\n");
}

}  // namespace
