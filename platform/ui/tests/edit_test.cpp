// The edit control: driven by messages, and by the device's keys and taps in a modal dialog on
// both platform types.
#include <gtest/gtest.h>

#include <string>

#include "dialog_test_support.h"

namespace {

using namespace zep::testing;

constexpr int IDD_EDITS = 200;
// These ids must match the controls of the dialog template IDD_EDITS, since every test reaches its
// edit through GetDlgItem with one of them.
constexpr int kCode = 30, kPlain = 31, kReader = 32, kNotes = 33;

// Long enough to need more lines than the reader shows.
const std::u16string kLongText =
    u"Every word of this text wraps at the edge of the box and the box shows only a few of its lines at "
    u"a time, so that the rest is reached with the scroll bar or the keys.";

// The buffer holds 511 characters and the terminator, so longer text comes back cut short. The
// returned length sets the size of the string, so an empty edit gives an empty string.
std::u16string TextOf(HWND hwnd) {
    WCHAR buffer[512];
    int n = GetWindowTextW(hwnd, buffer, 512);
    return std::u16string(buffer, static_cast<std::size_t>(n));
}

// Sends each character straight to the edit and waits for it to be handled. The result can be
// checked as soon as this returns, but the dialog's key handling and the device's keys are not
// exercised.
void Type(HWND edit, std::u16string_view text) {
    for (char16_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// The edit writes both ends through the pointers. Equal ends mean that nothing is selected and
// give the caret's position.
std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

// Works on the copy that Commands() takes under its lock, so a script thread may call it while the
// dialog still records. The count runs from the start of the test or from the last clearing of the
// commands.
int Count(TestDialog& t, int id, int code) {
    int n = 0;
    for (const Command& c : t.Commands()) n += c.id == id && c.code == code;
    return n;
}

// The dialog is modeless and lives on the test's own thread, so sent messages are answered at once
// and no message loop is needed. Its window keeps a pointer to t_, so TearDown destroys it while
// the fixture's members are still alive.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_EDITS), nullptr, &RecordingDialogProc,
                                     reinterpret_cast<LPARAM>(&t_));
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override { DestroyWindow(dialog_); }
    HWND Item(int id) { return GetDlgItem(dialog_, id); }

    ProfileDevice device_{"pocketpc-240x320"};
    TestDialog t_;
    HWND dialog_ = nullptr;
};

TEST_F(EditTest, CodeBoxTakesDigitsUpToItsLimitAndShowsStars) {
    HWND code = Item(kCode);
    EXPECT_EQ(SendMessageW(code, EM_GETPASSWORDCHAR, 0, 0), u'*');
    SendMessageW(code, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(SendMessageW(code, EM_GETLIMITTEXT, 0, 0), 4);
    // Of the six characters only 1, 2 and 3 are taken. A refused character must not notify the
    // parent, hence three updates and three changes below.
    Type(code, u"1a2 3#");
    EXPECT_EQ(TextOf(code), u"123");  // digits only
    EXPECT_EQ(Count(t_, kCode, EN_CHANGE), 3);
    EXPECT_EQ(Count(t_, kCode, EN_UPDATE), 3);
    // The 4 fills the last place and makes the fourth change. The 5 is over the limit of 4, so it
    // brings EN_MAXTEXT and no change.
    Type(code, u"45");
    EXPECT_EQ(TextOf(code), u"1234");
    EXPECT_EQ(Count(t_, kCode, EN_MAXTEXT), 1);
    EXPECT_EQ(Count(t_, kCode, EN_CHANGE), 4);
    EXPECT_TRUE(SendMessageW(code, EM_GETMODIFY, 0, 0));
    // The text set by the parent is not limited, and counts as a change but not as the user's.
    SetWindowTextW(code, u"987654");
    EXPECT_EQ(TextOf(code), u"987654");
    EXPECT_FALSE(SendMessageW(code, EM_GETMODIFY, 0, 0));
    EXPECT_EQ(Count(t_, kCode, EN_CHANGE), 5);
    // Back deletes the selection, else the character before the caret.
    SendMessageW(code, EM_SETSEL, 2, 4);
    // Positions 2 to 4 of 987654 hold 76, so one Back leaves 9854 with the caret at 2. The next
    // Back finds no selection and takes the 8 before the caret, leaving 954.
    Type(code, u"\b");
    EXPECT_EQ(TextOf(code), u"9854");
    EXPECT_EQ(Selection(code), (std::pair<DWORD, DWORD>{2, 2}));
    Type(code, u"\b");
    EXPECT_EQ(TextOf(code), u"954");
    SendMessageW(code, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_EQ(SendMessageW(code, EM_GETPASSWORDCHAR, 0, 0), 0);
    SendMessageW(code, EM_SETREADONLY, TRUE, 0);
    Type(code, u"1");
    EXPECT_EQ(TextOf(code), u"954");
}

TEST_F(EditTest, SelectionCaretAndReplacement) {
    HWND plain = Item(kPlain);
    SetWindowTextW(plain, u"hello world");
    EXPECT_EQ(Selection(plain), (std::pair<DWORD, DWORD>{0, 0}));
    // An end of -1 stands for the end of the text, here 11.
    SendMessageW(plain, EM_SETSEL, 0, -1);
    EXPECT_EQ(Selection(plain), (std::pair<DWORD, DWORD>{0, 11}));
    SendMessageW(plain, EM_SETSEL, 6, 11);
    // The five letters of the selection are replaced, and the caret ends behind the new text at 6
    // + 5 = 11 with nothing selected.
    SendMessageW(plain, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"there"));
    EXPECT_EQ(TextOf(plain), u"hello there");
    EXPECT_EQ(Selection(plain), (std::pair<DWORD, DWORD>{11, 11}));
    SendMessageW(plain, WM_KEYDOWN, VK_HOME, 1);
    SendMessageW(plain, WM_KEYDOWN, VK_DELETE, 1);
    EXPECT_EQ(TextOf(plain), u"ello there");
    // After the deletion the text has 10 characters. End puts the caret at 10 and Left at 9, so
    // the X goes in before the last letter and the caret is at 10 again.
    SendMessageW(plain, WM_KEYDOWN, VK_END, 1);
    SendMessageW(plain, WM_KEYDOWN, VK_LEFT, 1);
    Type(plain, u"X");
    EXPECT_EQ(TextOf(plain), u"ello therXe");
    SendMessageW(plain, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // deselects, the caret stays
    EXPECT_EQ(Selection(plain), (std::pair<DWORD, DWORD>{10, 10}));
    // The end is cut to the length of the text, which is 11 since the X was added.
    SendMessageW(plain, EM_SETSEL, 3, 100);
    EXPECT_EQ(Selection(plain), (std::pair<DWORD, DWORD>{3, 11}));
    // The caret is the focused edit's and follows the text.
    SetFocus(plain);
    POINT at{};
    SendMessageW(plain, EM_SETSEL, 0, 0);
    GetCaretPos(&at);
    const LONG start = at.x;
    SendMessageW(plain, EM_SETSEL, 4, 4);
    GetCaretPos(&at);
    // Only the direction is checked, because the exact distance depends on the widths of the
    // font's letters.
    EXPECT_GT(at.x, start);
    // Hiding is counted: one hide needs one show, and a further show has nothing to undo and
    // fails.
    EXPECT_TRUE(HideCaret(plain));
    EXPECT_TRUE(ShowCaret(plain));
    EXPECT_FALSE(ShowCaret(plain));  // shown already
    EXPECT_TRUE(t_.Saw({kPlain, EN_SETFOCUS}));
}

TEST_F(EditTest, ReadOnlyLinesWrapAtWordsAndScroll) {
    HWND reader = Item(kReader);
    // Drops what was recorded while the dialog was being made, so that the count of changes below
    // starts at zero. No lock is needed, as this dialog runs on the test's own thread.
    t_.commands.clear();
    SetWindowTextW(reader, kLongText.c_str());
    EXPECT_EQ(TextOf(reader), kLongText);
    EXPECT_EQ(Count(t_, kReader, EN_CHANGE), 0);  // a multi-line edit does not report its parent's text
    const LRESULT lines = SendMessageW(reader, EM_GETLINECOUNT, 0, 0);
    ASSERT_GT(lines, 3);
    // Lines break after a space, never inside a word.
    for (LRESULT line = 1; line < lines; ++line) {
        LRESULT start = SendMessageW(reader, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        ASSERT_GT(start, 0);
        EXPECT_EQ(kLongText[static_cast<std::size_t>(start) - 1], u' ') << line;
    }
    Type(reader, u"x");
    EXPECT_EQ(TextOf(reader), kLongText);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(reader, SB_VERT, &info));
    // The range starts at 0 and includes its maximum, so the last line's number is the maximum.
    EXPECT_EQ(info.nMax, lines - 1);
    const int page = static_cast<int>(info.nPage);
    ASSERT_GT(page, 0);
    // The text must be longer than a page, or the scrolling below would have nowhere to go.
    ASSERT_LT(page, lines);
    SendMessageW(reader, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessageW(reader, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(reader, SB_VERT), 1);
    EXPECT_TRUE(t_.Saw({kReader, EN_VSCROLL}));
    SendMessageW(reader, WM_VSCROLL, SB_BOTTOM, 0);
    // The last page stays full: with 8 lines and a page of 3, the first visible line stops at 5,
    // not at 7.
    EXPECT_EQ(SendMessageW(reader, EM_GETFIRSTVISIBLELINE, 0, 0), lines - page);
    SendMessageW(reader, EM_LINESCROLL, 0, -100);
    EXPECT_EQ(SendMessageW(reader, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // A short text leaves the bar there, disabled.
    SetWindowTextW(reader, u"short");
    EXPECT_EQ(SendMessageW(reader, EM_GETLINECOUNT, 0, 0), 1);
    ASSERT_TRUE(GetScrollInfo(reader, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 0);
    // Enter makes a new line only where the edit wants it.
    HWND notes = Item(kNotes);
    Type(notes, u"ab\rc");
    EXPECT_EQ(TextOf(notes), u"ab\r\nc");
    EXPECT_EQ(SendMessageW(notes, EM_GETLINECOUNT, 0, 0), 2);
    // The break counts as two characters, so index 4 is the c, which is on the second line.
    EXPECT_EQ(SendMessageW(notes, EM_LINEFROMCHAR, 4, 0), 1);
    // The first Back takes the c, the second both characters of the break.
    Type(notes, u"\b\b");
    EXPECT_EQ(TextOf(notes), u"ab");  // the line break goes as one
}

TEST_F(EditTest, ParentCanSendTheFocusAwayFromTheEditThatGetsIt) {
    // As a screen keeps the caret out of a read-only text: on EN_SETFOCUS it moves the focus on.
    t_.extra = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == kReader && HIWORD(wParam) == EN_SETFOCUS)
            SetFocus(GetDlgItem(hwnd, kPlain));
        // Leaves the message unhandled, so that the recording procedure still records the command.
        return FALSE;
    };
    SetFocus(Item(kReader));
    EXPECT_EQ(GetFocus(), Item(kPlain));
    EXPECT_TRUE(t_.Saw({kReader, EN_KILLFOCUS}));
    // A tap on the text keeps the focus where the parent sent it.
    SendMessageW(Item(kReader), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The edit must be sent the release as well as the press, so that the whole tap is over before
    // the focus is checked.
    SendMessageW(Item(kReader), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(GetFocus(), Item(kPlain));
}

// Here the dialog is modal and runs its own loop on the test's thread, while the script acts from
// another. Keys and taps take effect some time after they are sent, so the scripts wait for a
// result with Eventually instead of checking at once.
class EditInputTest : public ::testing::TestWithParam<const char*> {
protected:
    bool Smartphone() const { return std::string(GetParam()).starts_with("smartphone"); }
    INT_PTR Run(const std::function<void()>& script) {
        INT_PTR result = 0;
        // Sets up the edits during WM_INITDIALOG, before the script can see the dialog. The
        // recording procedure ignores this answer for that message and gives initAnswer.
        t_.extra = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SendDlgItemMessageW(hwnd, kCode, EM_LIMITTEXT, 4, 0);
                SetDlgItemTextW(hwnd, kReader, kLongText.c_str());
            }
            return FALSE;
        };
        WhileRunning(
            [&] {
                result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_EDITS), nullptr, &RecordingDialogProc,
                                         reinterpret_cast<LPARAM>(&t_));
            },
            [&] {
                // A failed assertion leaves only this lambda, so the script is skipped and
                // WhileRunning cancels the dialog.
                ASSERT_TRUE(Shown(t_));
                script();
            });
        return result;
    }
    ProfileDevice device_{GetParam()};
    TestDialog t_;
};

TEST_P(EditInputTest, KeysTypeDigitsAndTheBackKeyDeletes) {
    INT_PTR result = Run([&] {
        HWND code = t_.Item(kCode);
        ASSERT_EQ(t_.Focus(), code);
        for (UINT key : {'1', '2', '3', '4', '5'}) Press(key);
        // The refused fifth digit is the last key sent, so its EN_MAXTEXT shows that all five have
        // been handled.
        ASSERT_TRUE(Eventually([&] { return t_.Saw({kCode, EN_MAXTEXT}); }));
        EXPECT_EQ(TextOf(code), u"1234");
        if (Smartphone()) {
            // Back deletes while there is something to delete, and then goes back.
            for (int i = 0; i < 4; ++i) Press(VK_TBACK);
            ASSERT_TRUE(Eventually([&] { return TextOf(code).empty(); }));
            EXPECT_TRUE(IsWindow(t_.hwnd));
        } else {
            Press(VK_BACK);  // a keyboard's backspace
            ASSERT_TRUE(Eventually([&] { return TextOf(code) == u"123"; }));
        }
        // Cancels the dialog on both types: on a smartphone because the edit is now empty, on a
        // Pocket PC although 123 is still in it.
        Press(VK_TBACK);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(t_.Saw({kCode, EN_SETFOCUS}));
}

TEST_P(EditInputTest, FocusMovesOverTheEditsAndTheReaderScrollsFirstOnASmartphone) {
    INT_PTR result = Run([&] {
        if (Smartphone()) {
            Press(VK_DOWN);
            ASSERT_TRUE(Eventually([&] { return t_.Focus() == t_.Item(kPlain); }));
            Press(VK_DOWN);
            ASSERT_TRUE(Eventually([&] { return t_.Focus() == t_.Item(kReader); }));
            // Down scrolls the read-only text to its end before the focus moves on.
            const LRESULT lines = SendMessageW(t_.Item(kReader), EM_GETLINECOUNT, 0, 0);
            SCROLLINFO info{sizeof info, SIF_PAGE, 0, 0, 0, 0, 0};
            GetScrollInfo(t_.Item(kReader), SB_VERT, &info);
            // The highest first visible line, and so the number of presses that scroll before one
            // moves the focus.
            const LRESULT steps = lines - static_cast<LRESULT>(info.nPage);
            for (LRESULT i = 0; i < steps; ++i) Press(VK_DOWN);
            ASSERT_TRUE(Eventually([&] { return SendMessageW(t_.Item(kReader), EM_GETFIRSTVISIBLELINE, 0, 0) == steps; }))
                << SendMessageW(t_.Item(kReader), EM_GETFIRSTVISIBLELINE, 0, 0) << " of " << lines << " page " << info.nPage;
            // The press that reaches the end must still count as scrolling; only the next one
            // leaves the reader.
            EXPECT_EQ(t_.Focus(), t_.Item(kReader));
            Press(VK_DOWN);
            ASSERT_TRUE(Eventually([&] { return t_.Focus() == t_.Item(kNotes); }));
            Press(VK_DOWN);  // the notes' one line
            ASSERT_TRUE(Eventually([&] { return t_.Focus() == t_.Item(IDOK); }));
        } else {
            // Posted, not sent, so that it passes through the dialog's loop, which turns Tab into
            // a move of the focus.
            PostMessageW(t_.Focus(), WM_KEYDOWN, VK_TAB, 1);
            ASSERT_TRUE(Eventually([&] { return t_.Focus() == t_.Item(kPlain); }));
            Press(VK_DOWN);  // an edit keeps its arrows
            // The focus should not change, so there is nothing to wait for; the pause gives a
            // wrong move time to happen.
            Sleep(50);
            EXPECT_EQ(t_.Focus(), t_.Item(kPlain));
        }
        // On a smartphone the OK button has the focus by now, on a Pocket PC the plain edit still
        // has it. Both must end with IDOK.
        Press(VK_RETURN);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_P(EditInputTest, TapsPlaceTheCaretAndScrollTheReader) {
    INT_PTR result = Run([&] {
        HWND plain = t_.Item(kPlain);
        SetWindowTextW(plain, u"tap here");
        // The edit's rectangle is relative to the dialog, so the dialog's corner is added to get
        // the screen point of a tap.
        RECT outer{}, inner{};
        GetWindowRect(t_.hwnd, &outer);
        GetWindowRect(plain, &inner);
        // Near the right end of the text: the caret goes behind the last letter.
        ASSERT_TRUE(zep::TapScreen(outer.left + inner.right - 3, outer.top + (inner.top + inner.bottom) / 2));
        ASSERT_TRUE(Eventually([&] { return t_.Focus() == plain; }));
        EXPECT_TRUE(Eventually([&] { return Selection(plain) == std::pair<DWORD, DWORD>{8, 8}; }));
        ASSERT_TRUE(zep::TapScreen(outer.left + inner.left + 3, outer.top + (inner.top + inner.bottom) / 2));
        EXPECT_TRUE(Eventually([&] { return Selection(plain) == std::pair<DWORD, DWORD>{0, 0}; }));
        // The reader's bar: its down arrow at the bottom right.
        GetWindowRect(t_.Item(kReader), &inner);
        ASSERT_TRUE(zep::TapScreen(outer.left + inner.right - 3, outer.top + inner.bottom - 3));
        EXPECT_TRUE(Eventually([&] { return SendMessageW(t_.Item(kReader), EM_GETFIRSTVISIBLELINE, 0, 0) == 1; }));
        Tap(t_.hwnd, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Each name is both the display profile and what Smartphone() looks at: a name that does not begin
// with smartphone takes the Pocket PC branches.
INSTANTIATE_TEST_SUITE_P(Platforms, EditInputTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"));

}  // namespace
