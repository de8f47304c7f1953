// Dialogs from templates: their controls, items, keys and taps, modal loops nested and on a
// worker thread, on both platform types.
#include "zep/dialog.h"
#include "zep/dialog_class.h"

#include <gtest/gtest.h>

#include <thread>

#include "dialog_test_support.h"
#include "zep/winerror.h"

namespace {

using namespace zep::testing;

// The dialog templates the tests load by number. Two more numbers appear directly in the tests:
// 104, a tall dialog, and 999, which must not exist.
constexpr int IDD_ALL = 100, IDD_NESTED = 101, IDD_BARE = 102, IDD_BROKEN = 103;

// Returns at once with the window, and no message loop runs. The address of t goes to the
// procedure as the init parameter, so t must outlive the dialog, and the caller destroys the
// window.
HWND Modeless(TestDialog& t, int id = IDD_ALL) {
    return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(id), nullptr, &RecordingDialogProc, reinterpret_cast<LPARAM>(&t));
}

// Blocks in the dialog's own message loop until it ends. The result is what EndDialog was given,
// -1 when the dialog cannot be made, or 0 when a quit message stops the loop.
INT_PTR Modal(TestDialog& t, int id = IDD_ALL, HWND owner = nullptr) {
    return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(id), owner, &RecordingDialogProc, reinterpret_cast<LPARAM>(&t));
}

// Tab does not exist on the handheld's keys; a keyboard's comes as messages.
void PostTab(HWND to, bool shift) {
    // Posted messages are taken in order, so Shift goes down before Tab and comes up after it.
    // Released earlier, it would no longer count for the Tab, which would then move forward.
    if (shift) PostMessageW(to, WM_KEYDOWN, VK_SHIFT, 1);
    PostMessageW(to, WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(to, WM_KEYUP, VK_TAB, 1);
    if (shift) PostMessageW(to, WM_KEYUP, VK_SHIFT, 1);
}

class DialogTest : public ::testing::Test {
protected:
    // As a member of the fixture, the device is set up before each test's body and taken down
    // after it, so no test sees another's windows or input.
    ProfileDevice device_{"pocketpc-240x320"};
};

// Maps rectangles from dialog units to pixels and compares them with what the template really
// made, so no pixel size is written down here and another font would still pass.
TEST_F(DialogTest, TemplateMakesItsControlsInDialogUnitsOfItsFont) {
    TestDialog t;
    HWND dialog = Modeless(t);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));  // the template has WS_VISIBLE
    // WM_INITDIALOG named the first tab stop and, answered TRUE, it has the focus.
    EXPECT_EQ(t.initFocus, GetDlgItem(dialog, 20));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 20));
    RECT units{4, 36, 80, 12}, control{};  // x, y, width and height
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    // A child's rectangle comes relative to its dialog here, not to the screen, so it compares
    // directly with the mapped units. Code that needs a screen point adds the dialog's own corner
    // first.
    GetWindowRect(GetDlgItem(dialog, 20), &control);
    EXPECT_EQ(control.left, units.left);
    EXPECT_EQ(control.top, units.top);
    EXPECT_EQ(control.right - control.left, units.right);
    EXPECT_EQ(control.bottom - control.top, units.bottom);
    // An 8-point font at 96 dpi: 11 pixels high, so 8 vertical units are its height.
    RECT eight{0, 0, 4, 8};
    // Four horizontal units make one average character width and eight vertical units one
    // character height, so mapping {0, 0, 4, 8} yields the two base units themselves.
    MapDialogRect(dialog, &eight);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    // The control must answer with the very same font handle as the dialog, not merely one that
    // looks alike.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, 20, WM_GETFONT, 0, 0)), font);
    HDC dc = GetDC(nullptr);
    // A fresh device context holds a default font; without selecting the dialog's, the metrics
    // would describe the wrong one.
    SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(eight.bottom, tm.tmHeight);
    EXPECT_GT(eight.right, 3);
    // The icon static got the module's icon.
    EXPECT_NE(SendDlgItemMessageW(dialog, 12, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, 25)), 25);
    EXPECT_TRUE(DestroyWindow(dialog));
}

// Tells two failures apart by their last error: a template number that is not there, and a
// template that is found but names a window class nobody registered.
TEST_F(DialogTest, TemplatesThatCannotBeMadeFail) {
    TestDialog t;
    // Cleared first, so that an error left over from earlier calls cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(Modal(t, 999), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(Modal(t, IDD_BROKEN), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // The modeless call reports the same failure as a null window, where the modal one gives -1.
    EXPECT_EQ(Modeless(t, IDD_BROKEN), nullptr);
    EXPECT_EQ(t.hwnd.load(), nullptr);  // WM_INITDIALOG never came
}

// The dialog sets the focus to its first tab stop when WM_INITDIALOG is answered TRUE. Answered
// FALSE, it must leave alone the focus that the procedure set on item 2.
TEST_F(DialogTest, InitDialogAnsweredFalseKeepsTheFocusTheProcedureChose) {
    TestDialog t;
    t.initAnswer = FALSE;
    t.extra = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) SetFocus(GetDlgItem(hwnd, 2));
        return FALSE;
    };
    HWND dialog = Modeless(t);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
    // Activated again later, the dialog gives the focus back where it was.
    TestDialog other;
    // The second dialog takes the activation and with it the focus; the next check makes sure of
    // that, or the return of the focus further down would prove nothing.
    HWND second = Modeless(other, IDD_NESTED);
    EXPECT_NE(GetFocus(), GetDlgItem(dialog, 2));
    SetActiveWindow(dialog);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
    DestroyWindow(second);
    DestroyWindow(dialog);
}

// Item 10, a label, serves as the text field for the conversions, since these functions work on
// any control's text. Id 77 stands for a control that does not exist.
TEST_F(DialogTest, ItemsTextsNumbersAndChecks) {
    TestDialog t;
    HWND dialog = Modeless(t);
    ASSERT_TRUE(SetDlgItemTextW(dialog, 10, u"Label"));
    WCHAR text[16];
    EXPECT_EQ(GetDlgItemTextW(dialog, 10, text, 16), 5u);
    EXPECT_EQ(std::u16string(text), u"Label");
    // The size counts the terminator: a buffer of 3 holds \"La\" and the zero, so 2 characters are
    // reported.
    EXPECT_EQ(GetDlgItemTextW(dialog, 10, text, 3), 2u);  // cut to the buffer
    EXPECT_EQ(GetDlgItemTextW(dialog, 77, text, 16), 0u);
    // The buffer still held \"La\" from the call before, so an empty text here shows that a failed
    // read clears it.
    EXPECT_EQ(text[0], 0);

    // One text with the value and success flag expected for it. Values are compared as unsigned
    // bits, so -5 is written as its cast. The last four cases sit at the limits: 4294967295 fits
    // 32 unsigned bits and one more does not; 2147483648 is one too many for a signed value, while
    // -2147483648 just fits as 0x80000000.
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    } cases[] = {
        {u"42", FALSE, 42, TRUE},           {u"  42 ", FALSE, 42, TRUE},        {u"-5", TRUE, static_cast<UINT>(-5), TRUE},
        {u"-5", FALSE, 0, FALSE},           {u"4x", FALSE, 0, FALSE},           {u"", FALSE, 0, FALSE},
        {u"4294967295", FALSE, 4294967295u, TRUE}, {u"4294967296", FALSE, 0, FALSE}, {u"2147483648", TRUE, 0, FALSE},
        {u"-2147483648", TRUE, 0x80000000u, TRUE},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog, 10, c.text);
        // Starts as neither TRUE nor FALSE, so a call that forgets to write the flag fails the
        // comparison.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, 10, &translated, c.isSigned), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(translated, c.translated);
    }
    // The parameter is unsigned, so -12 travels as 4294967284; the signed flag is what turns it
    // back into \"-12\".
    SetDlgItemInt(dialog, 10, static_cast<UINT>(-12), TRUE);
    EXPECT_EQ(GetDlgItemTextW(dialog, 10, text, 16), 3u);
    EXPECT_EQ(std::u16string(text), u"-12");
    // Above the signed maximum of 2147483647, so this survives the round trip only if both calls
    // honour the unsigned flag. The read also passes null for the success flag, which is allowed.
    SetDlgItemInt(dialog, 10, 3000000000u, FALSE);
    EXPECT_EQ(GetDlgItemInt(dialog, 10, nullptr, FALSE), 3000000000u);

    EXPECT_TRUE(CheckDlgButton(dialog, 20, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 20), BST_CHECKED);
    // Checks the button named last and clears the others from 21 to 23. The second call, for 21,
    // must therefore clear 22 again.
    EXPECT_TRUE(CheckRadioButton(dialog, 21, 23, 22));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 21), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 22), BST_CHECKED);
    EXPECT_TRUE(CheckRadioButton(dialog, 21, 23, 21));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 21), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 22), 0u);
    EXPECT_FALSE(CheckDlgButton(dialog, 77, BST_CHECKED));
    DestroyWindow(dialog);
}

// Asks for the neighbours directly, without moving the focus. The tab order is 20, 21, 25, 1, 2
// and round again; 22 and 23 are reached through their group, not by Tab.
TEST_F(DialogTest, TabOrderAndGroups) {
    TestDialog t;
    HWND dialog = Modeless(t);
    auto item = [&](int id) { return GetDlgItem(dialog, id); };
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), item(20));
    // With no starting control, forward gives the first tab stop and backward the last.
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, TRUE), item(2));
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(20), FALSE), item(21));
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(21), FALSE), item(25));
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(2), FALSE), item(20));  // round the end
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(20), TRUE), item(2));
    // Disabled, 25 is passed over and 21 leads to 1. Once 1 is hidden as well, 21 leads to 2.
    EnableWindow(item(25), FALSE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(21), FALSE), item(1));
    ShowWindow(item(1), SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(21), FALSE), item(2));
    // The group of the radio buttons ends at the group box, which starts the next.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(21), FALSE), item(22));
    // Groups wrap round as the tab order does: after 23 comes 21, and before 21 comes 23.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(23), FALSE), item(21));
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(21), TRUE), item(23));
    DestroyWindow(dialog);
    TestDialog bare;
    HWND none = Modeless(bare, IDD_BARE);
    // A dialog with no tab stop must give null rather than search for ever.
    EXPECT_EQ(GetNextDlgTabItem(none, nullptr, FALSE), nullptr);
    EXPECT_FALSE(IsWindowVisible(none));  // no WS_VISIBLE in its template
    DestroyWindow(none);
}

TEST_F(DialogTest, DefaultButtonAndWmCloseGoThroughCommands) {
    TestDialog t;
    // Keeps the dialog standing when an OK or Cancel command arrives, so that it can be examined
    // afterwards.
    t.endOnOkCancel = false;
    HWND dialog = Modeless(t);
    // The answer packs two things: the button's id in the low word and a mark in the high word
    // that there is a default button at all.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDCANCEL, DC_HASDEFID));
    // Changing the default must change both buttons' looks: Cancel gains the default style and OK
    // loses it. The mask leaves just the bits of the button's type.
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialog));  // the procedure decides
    // Compares the whole record, so it also shows that changing the default button sent no
    // command; the close came as one click on Cancel.
    EXPECT_EQ(t.Commands(), (std::vector<Command>{{IDCANCEL, BN_CLICKED}}));
    // DWLP_MSGRESULT is what a handled message answers.
    t.extra = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_APP + 7) return FALSE;
        // A dialog procedure's return value says merely whether it handled the message, so the
        // answer itself is stored in the window. Without the TRUE below, the stored 1234 would not
        // be used.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1234);
        return TRUE;
    };
    EXPECT_EQ(SendMessageW(dialog, WM_APP + 7, 0, 0), 1234);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, ControlsShowOnTheScreenAndLeaveNoTraceWhenHiddenOrMoved) {
    TestDialog t;
    HWND dialog = Modeless(t);
    // Runs the message loop briefly so that pending painting reaches the screen, then reads one
    // pixel from the row-by-row picture at y * width + x. The mask drops the alpha byte, leaving a
    // plain RGB value to compare.
    auto pixelAt = [](POINT p) {
        PumpFor(30);
        zep::ImagePixels screen;
        EXPECT_TRUE(zep::CaptureScreen(&screen));
        return screen.argb[static_cast<std::size_t>(p.y) * screen.width + static_cast<std::size_t>(p.x)] & 0xFFFFFF;
    };
    const std::uint32_t kFace = 0xC0C0C0, kWindow = 0xFFFFFF;
    RECT outer{};
    GetWindowRect(dialog, &outer);
    // A point on a button's face, away from its frame and its text.
    auto face = [&](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // The control's rectangle is relative to the dialog, so the dialog's corner is added to
        // get the screen point.
        return POINT{outer.left + r.left + 4, outer.top + r.top + 3};
    };
    POINT cancel = face(IDCANCEL);
    EXPECT_EQ(pixelAt(cancel), kFace);
    ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
    // The button's old place must show the dialog's background, which means the dialog repainted
    // what the button had covered.
    EXPECT_EQ(pixelAt(cancel), kWindow);
    POINT ok = face(IDOK);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &r);
    // MoveWindow takes a child's position relative to its parent, as r already is, so subtracting
    // 40 moves the button straight up at the same size.
    MoveWindow(GetDlgItem(dialog, IDOK), r.left, r.top - 40, r.right - r.left, r.bottom - r.top, TRUE);
    EXPECT_EQ(pixelAt(ok), kWindow);
    EXPECT_EQ(pixelAt({ok.x, ok.y - 40}), kFace);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, EndDialogDuringInitNeverShowsTheDialog) {
    TestDialog t;
    bool shown = false;
    t.extra = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) EndDialog(hwnd, 9);
        // A nonzero wParam means that the window is about to be shown. The template asks to be
        // visible, so the dialog has to hold that back until WM_INITDIALOG is done.
        if (message == WM_SHOWWINDOW && wParam) shown = true;
        return FALSE;
    };
    // The result given during WM_INITDIALOG is kept and returned although the dialog was never
    // shown.
    EXPECT_EQ(Modal(t), 9);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(IsWindow(t.hwnd));
}

TEST_F(DialogTest, ModelessDialogTakesItsKeysThroughIsDialogMessage) {
    TestDialog t;
    t.endOnOkCancel = false;
    HWND dialog = Modeless(t);
    // A modeless dialog has no loop of its own, so the test plays the application's. Device keys
    // arrive a little later than they are pressed, so it empties the queue twenty times with short
    // sleeps instead of once.
    auto pump = [&] {
        for (int i = 0; i < 20; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!IsDialogMessageW(dialog, &msg)) {
                    // Reached just for messages the dialog did not take. Those it took are already
                    // dealt with, and dispatching them again would deliver them twice.
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            Sleep(2);
        }
    };
    ASSERT_EQ(GetFocus(), GetDlgItem(dialog, 20));
    Sleep(50);  // the device's list of windows
    Press(VK_DOWN);  // the check box's group holds only labels besides it
    pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 20));
    PostTab(GetFocus(), false);
    pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 21));
    // The focus is on radio button 21, which is no push button, so Enter goes to the default
    // button and arrives as a click on OK.
    Press(VK_RETURN);
    pump();
    EXPECT_TRUE(t.Saw({IDOK, BN_CLICKED}));
    // A message of another window is not the dialog's.
    MSG other{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &other));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, QuitEndsTheModalLoopAndStaysForTheOuterLoop) {
    TestDialog t;
    t.extra = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) PostQuitMessage(5);
        return FALSE;
    };
    // The quit message ends the loop without EndDialog, so the result is 0 and the window is
    // destroyed all the same.
    EXPECT_EQ(Modal(t), 0);
    EXPECT_FALSE(IsWindow(t.hwnd));
    MSG msg;
    // The modal loop took the quit message to stop and must post it again for the loop outside,
    // with its exit code 5 intact. Taking it off the queue here also keeps it from ending a later
    // loop on this thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
}

// Each dialog is opened from inside the command handler of the one before, so three modal loops
// are stacked on one thread while the script drives them from another. They have to be closed from
// the innermost outwards.
TEST_F(DialogTest, NestedModalDialogsServeSentMessagesAndDisableTheirOwners) {
    TestDialog outer, middle, inner;
    // Command 100 opens the next dialog modally over this one.
    auto opener = [](TestDialog* next) {
        // Captures the pointer by value, since the opener's own parameter is gone by the time a
        // command arrives; the TestDialog it points to must outlive the handler.
        return [next](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_COMMAND && LOWORD(wParam) == 100) {
                // Does not return until the next dialog has ended. Passing hwnd as the owner is
                // what disables this dialog meanwhile.
                INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_NESTED), hwnd, &RecordingDialogProc,
                                                 reinterpret_cast<LPARAM>(next));
                // The code -1 sets this entry apart from the button's own command. It is added
                // after the modal call has returned, so a script that waits for it knows that the
                // nested loop is over, not just that a button was pressed.
                next->Add({static_cast<int>(result), -1});
                return TRUE;
            }
            return FALSE;
        };
    };
    outer.extra = opener(&middle);
    middle.extra = opener(&inner);
    INT_PTR result = 0;
    WhileRunning([&] { result = Modal(outer, IDD_NESTED); },
                 [&] {
                     ASSERT_TRUE(Shown(outer));
                     // Posted, not sent: a sent message would hold the script until the nested
                     // dialog closed, and the script is the one that has to close it.
                     PostMessageW(outer.hwnd, WM_COMMAND, 100, 0);
                     ASSERT_TRUE(Shown(middle));
                     PostMessageW(middle.hwnd, WM_COMMAND, 100, 0);
                     ASSERT_TRUE(Shown(inner));
                     // All three answer sent messages while the innermost loop runs.
                     EXPECT_EQ(SendMessageW(outer.hwnd, kEcho, 0, 10), 11);
                     // The echo answers with lParam plus one. A message sent from another thread
                     // is served when the receiving thread looks for messages, which here is the
                     // innermost loop on behalf of all three windows.
                     EXPECT_EQ(SendMessageW(middle.hwnd, kEcho, 0, 20), 21);
                     EXPECT_EQ(SendMessageW(inner.hwnd, kEcho, 0, 30), 31);
                     EXPECT_FALSE(IsWindowEnabled(outer.hwnd));
                     EXPECT_FALSE(IsWindowEnabled(middle.hwnd));
                     EXPECT_TRUE(IsWindowEnabled(inner.hwnd));
                     // A tap on a disabled owner does nothing.
                     Press(VK_ESCAPE);  // the frontmost dialog is cancelled
                     ASSERT_TRUE(Eventually([&] { return inner.Saw({IDCANCEL, -1}); }));
                     // Closing the inner dialog enables its direct owner alone; the outer one
                     // stays disabled while the middle one is open.
                     EXPECT_FALSE(IsWindowEnabled(outer.hwnd));
                     EXPECT_TRUE(Eventually([&] { return IsWindowEnabled(middle.hwnd) != FALSE; }));
                     // Active again, the middle one has its focus back where it was.
                     EXPECT_TRUE(Eventually([&] { return middle.Focus() == middle.Item(IDOK); }));
                     Press(VK_RETURN);  // OK, the default button, of the middle one
                     ASSERT_TRUE(Eventually([&] { return middle.Saw({IDOK, -1}); }));
                     EXPECT_TRUE(Eventually([&] { return IsWindowEnabled(outer.hwnd) != FALSE; }));
                     Press(VK_ESCAPE);
                 });
    // The last Escape cancelled the outer dialog, whose result comes back through the first modal
    // call.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(IsWindow(inner.hwnd));
    EXPECT_FALSE(IsWindow(middle.hwnd));
    EXPECT_FALSE(IsWindow(outer.hwnd));
}

// The dialog's window, focus and loop belong to the worker, while the test's own thread taps and
// asks as a user would.
TEST_F(DialogTest, ModalDialogOnAWorkerThread) {
    TestDialog t;
    INT_PTR result = 0;
    std::thread worker([&] { result = Modal(t); });
    ASSERT_TRUE(Shown(t));
    // The window with the focus must belong to the dialog's thread. Without a focus the expected
    // value is 0, which no live window's thread has, so the check fails instead of asking about a
    // null window.
    EXPECT_EQ(GetWindowThreadProcessId(t.hwnd, nullptr), t.Focus() ? GetWindowThreadProcessId(t.Focus(), nullptr) : 0);
    EXPECT_EQ(t.Focus(), t.Item(20));
    EXPECT_EQ(SendMessageW(t.Item(20), BM_GETCHECK, 0, 0), 0);
    Tap(t.hwnd, 20);
    EXPECT_TRUE(Eventually([&] { return SendMessageW(t.Item(20), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    Tap(t.hwnd, IDOK);
    // The worker writes the result without a lock; joining it first makes the value complete and
    // visible here.
    worker.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(t.Saw({20, BN_CLICKED}));
}

// The keys and taps of each platform type.
class DialogInputTest : public ::testing::TestWithParam<const char*> {
protected:
    // Decides by the start of the profile's name. A profile that begins otherwise takes the
    // handheld's branch in the tests below.
    bool Smartphone() const { return std::string(GetParam()).starts_with("smartphone"); }
    ProfileDevice device_{GetParam()};
};

// Tab works alike on both platforms and is tried first, there and back. The arrows differ, so the
// script then splits: the smartphone run ends with Escape, the other with Enter, which gives the
// two results expected at the end.
TEST_P(DialogInputTest, KeysMoveTheFocusAndPress) {
    TestDialog t;
    INT_PTR result = 0;
    WhileRunning([&] { result = Modal(t); },
                 [&] {
                     ASSERT_TRUE(Shown(t));
                     ASSERT_EQ(t.Focus(), t.Item(20));
                     PostTab(t.Focus(), false);
                     ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(21); }));
                     PostTab(t.Focus(), true);
                     ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(20); }));
                     if (Smartphone()) {
                         // Up and down go over every tab stop; the action key presses the box.
                         Press(VK_RETURN);
                         ASSERT_TRUE(Eventually([&] { return SendMessageW(t.Item(20), BM_GETCHECK, 0, 0) == 1; }));
                         // Each wait for the focus matters, since keys are handled on the dialog's
                         // thread and a check made at once could still see the old state.
                         Press(VK_DOWN);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(21); }));
                         EXPECT_EQ(SendMessageW(t.Item(21), BM_GETCHECK, 0, 0), 0);  // not checked by the move
                         Press(VK_DOWN);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(25); }));
                         Press(VK_UP);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(21); }));
                         Press(VK_RETURN);
                         ASSERT_TRUE(Eventually([&] { return SendMessageW(t.Item(21), BM_GETCHECK, 0, 0) == 1; }));
                         Press(VK_ESCAPE);
                     } else {
                         // The arrows move within the radio group and check what they reach.
                         PostTab(t.Focus(), false);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(21); }));
                         Press(VK_DOWN);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(22); }));
                         EXPECT_TRUE(Eventually([&] { return SendMessageW(t.Item(22), BM_GETCHECK, 0, 0) == 1; }));
                         // From 22 the first Up reaches 21 and the second goes round to 23, whose
                         // check clears the one on 22.
                         Press(VK_UP);
                         Press(VK_UP);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(23); }));  // round the group
                         EXPECT_TRUE(Eventually([&] { return SendMessageW(t.Item(22), BM_GETCHECK, 0, 0) == 0; }));
                         // Space presses the focused button; Enter the default one.
                         PostTab(t.Focus(), false);
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(25); }));
                         // A button is clicked when the space bar comes up, so both messages are
                         // needed.
                         PostMessageW(t.Item(25), WM_KEYDOWN, VK_SPACE, 1);
                         PostMessageW(t.Item(25), WM_KEYUP, VK_SPACE, 1);
                         ASSERT_TRUE(Eventually([&] { return t.Saw({25, BN_CLICKED}); }));
                         EXPECT_EQ(SendMessageW(t.Item(25), BM_GETCHECK, 0, 0), 0);  // not automatic
                         // Moves on from 25 and waits for its loss of focus to be recorded, before
                         // Enter ends the dialog and the record with it.
                         PostTab(t.Focus(), false);
                         ASSERT_TRUE(Eventually([&] { return t.Saw({25, BN_KILLFOCUS}); }));
                         Press(VK_RETURN);
                     }
                 });
    EXPECT_EQ(result, Smartphone() ? IDCANCEL : IDOK);
    // The focus notifications are required of the handheld run; on the smartphone the condition
    // holds by itself.
    EXPECT_TRUE(t.Saw({25, BN_SETFOCUS}) || Smartphone());
    EXPECT_TRUE(t.Saw({25, BN_KILLFOCUS}) || Smartphone());
}

TEST_P(DialogInputTest, TapsPressButtons) {
    TestDialog t;
    INT_PTR result = 0;
    WhileRunning([&] { result = Modal(t); },
                 [&] {
                     ASSERT_TRUE(Shown(t));
                     Tap(t.hwnd, 23);
                     ASSERT_TRUE(Eventually([&] { return SendMessageW(t.Item(23), BM_GETCHECK, 0, 0) == 1; }));
                     EXPECT_EQ(t.Focus(), t.Item(23));
                     // Checking 21 by a tap must clear 23, as they are in one group.
                     Tap(t.hwnd, 21);
                     ASSERT_TRUE(Eventually([&] { return SendMessageW(t.Item(21), BM_GETCHECK, 0, 0) == 1; }));
                     EXPECT_EQ(SendMessageW(t.Item(23), BM_GETCHECK, 0, 0), 0);
                     Tap(t.hwnd, 11);  // a static with SS_NOTIFY
                     ASSERT_TRUE(Eventually([&] { return t.Saw({11, STN_CLICKED}); }));
                     // A disabled button takes no tap.
                     EnableWindow(t.Item(20), FALSE);
                     // Taps are handled in order, so once the later tap on Cancel has ended the
                     // dialog, this one has had its chance. That gives weight to the check that no
                     // click of 20 was recorded.
                     Tap(t.hwnd, 20);
                     Tap(t.hwnd, IDCANCEL);
                 });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(t.Saw({20, BN_CLICKED}));
    EXPECT_TRUE(t.Saw({23, BN_CLICKED}));
}

TEST_P(DialogInputTest, TallDialogScrollsToTheFocusedControl) {
    TestDialog t;
    t.extra = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // Full screen, as the shell's dialogs are.
        if (message == WM_INITDIALOG) MoveWindow(hwnd, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
        return FALSE;
    };
    INT_PTR result = 0;
    // Relative to the dialog, so the value changes as scrolling moves the controls.
    auto top = [&](int id) {
        RECT r{};
        GetWindowRect(t.Item(id), &r);
        return r.top;
    };
    WhileRunning([&] { result = Modal(t, 104); },
                 [&] {
                     ASSERT_TRUE(Shown(t));
                     SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
                     ASSERT_TRUE(GetScrollInfo(t.hwnd, SB_VERT, &info));
                     // The range runs from 0 to nMax, which is nMax + 1 units. With a range of 0
                     // to 399 and a page of 300, 400 is more than 300 and there is something to
                     // scroll; a dialog that fits would fail here.
                     EXPECT_GT(info.nMax + 1, static_cast<int>(info.nPage));
                     EXPECT_EQ(info.nPos, 0);
                     // Taken while the scroll position is still 0, as the base for the comparisons
                     // after scrolling.
                     const LONG firstTop = top(50);
                     for (int id : {51, 52, 53}) {
                         if (Smartphone()) Press(VK_DOWN);
                         else PostTab(t.Focus(), false);
                         // The next Tab is posted to whatever has the focus, so each move must be
                         // finished before the following one starts.
                         ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(id); }));
                     }
                     RECT client{}, last{};
                     GetClientRect(t.hwnd, &client);
                     GetWindowRect(t.Item(53), &last);
                     EXPECT_LE(last.bottom, client.bottom);  // in view
                     EXPECT_GE(last.top, 0);
                     EXPECT_GT(GetScrollPos(t.hwnd, SB_VERT), 0);
                     // Scrolling shifts every control by the position: at position 60, the first
                     // one lies 60 pixels higher than at the start.
                     EXPECT_EQ(top(50), firstTop - GetScrollPos(t.hwnd, SB_VERT));
                     SendMessageW(t.hwnd, WM_VSCROLL, SB_TOP, 0);
                     EXPECT_EQ(GetScrollPos(t.hwnd, SB_VERT), 0);
                     EXPECT_EQ(top(50), firstTop);
                     // The back key cancels the dialog on both platforms, as the result below
                     // shows.
                     Press(VK_TBACK);
                 });
    EXPECT_EQ(result, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Platforms, DialogInputTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"));

}  // namespace

namespace {

using namespace zep::testing;

// A dialog as an object, made from the same template as most tests above. It keeps what its
// overrides were given, so the tests can check that messages reach the object and that its end is
// reported once.
class CCountingDialog : public zep::CDialog {
public:
    CCountingDialog() : CDialog(100) {}
    BOOL OnInitDialog(HWND focus, LPARAM param) override {
        initFocus = focus;
        initParam = param;
        // Works because the object already has its window handle when this is called; the text is
        // read back later as proof.
        SetDlgItemTextW(Handle(), 10, u"From the object");
        return TRUE;
    }
    // TRUE means handled, with the answer left in result. OK ends the dialog with 7 instead of its
    // own id, so the result can come from nowhere but here; other messages go on to the base
    // class, which the dialog needs for its normal behaviour.
    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            EndDialog(7);
            return TRUE;
        }
        if (message == kEcho) {
            result = lParam * 2;
            return TRUE;
        }
        return CDialog::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    }
    void OnFinalMessage(HWND) override { ++finals; }
    HWND initFocus = nullptr;
    LPARAM initParam = 0;
    // Atomic because the dialog's thread may count while another reads.
    std::atomic<int> finals{0};
};

class DialogClassTest : public ::testing::Test {
protected:
    ProfileDevice device_{"pocketpc-240x320"};
};

TEST_F(DialogClassTest, ModalObjectGetsItsMessagesAndItsResult) {
    CCountingDialog dialog;
    INT_PTR result = 0;
    // The second argument travels through to OnInitDialog as its parameter, which is checked once
    // the dialog is over.
    WhileRunning([&] { result = dialog.DoModal(nullptr, 55); },
                 [&] {
                     ASSERT_TRUE(Shown([&] { return dialog.Handle(); }));
                     EXPECT_EQ(SendMessageW(dialog.Handle(), kEcho, 0, 21), 42);  // DWLP_MSGRESULT carries it
                     WCHAR text[32];
                     GetWindowTextW(dialog.GetDlgItem(10), text, 32);
                     EXPECT_EQ(std::u16string(text), u"From the object");
                     Tap(dialog.Handle(), IDOK);
                 });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(dialog.initParam, 55);
    EXPECT_NE(dialog.initFocus, nullptr);
    // After the dialog ends the object no longer holds a window, and the final message has come
    // exactly once.
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_EQ(dialog.finals, 1);
}

TEST_F(DialogClassTest, ModelessObjectDestroysItsDialogWhenItGoes) {
    // Declared outside the block, because the handle is still needed after the object is gone.
    HWND hwnd;
    {
        CCountingDialog dialog;
        hwnd = dialog.Create(nullptr, 3);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(dialog.initParam, 3);
        EXPECT_EQ(SendMessageW(hwnd, kEcho, 0, 4), 8);
    }
    // Nothing destroyed the window explicitly, so it was the object's destructor that did.
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
