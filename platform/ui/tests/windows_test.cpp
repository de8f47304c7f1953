// Windows in one process: creation and its failures, destruction order, longs, showing and
// activation, focus, foreground, search, text and the window framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ui_test_window.h"
#include "zep/testing/temp_device.h"
#include "zep/window.h"
#include "zep/windows.h"
#include "zep/winuser.h"

namespace {

using zep::testing::CRecorder;
using zep::testing::kRecordingClass;
using zep::testing::MakeWindow;

// Each test shares the process-wide CRecorder, so the fixture empties it on both sides of the test
// body. Handlers installed by the tests capture body locals by reference, and Clear drops the
// handler as well as the recorded messages, so TearDown removes it before a later message could
// call it with dead references.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        zep::testing::RegisterRecordingClass();
        CRecorder::Instance().Clear();
    }
    void TearDown() override { CRecorder::Instance().Clear(); }

    // The recorded messages of the given kinds, as (window, message) in order.
    std::vector<std::pair<HWND, UINT>> Only(std::initializer_list<UINT> kinds) {
        // Seen returns a copy taken under the recorder's lock, so the filter runs on a snapshot.
        // It covers what arrived since the last Clear, which is why tests clear right before the
        // action they measure.
        std::vector<std::pair<HWND, UINT>> out;
        for (auto& m : CRecorder::Instance().Seen())
            if (std::find(kinds.begin(), kinds.end(), m.message) != kinds.end()) out.push_back({m.hwnd, m.message});
        return out;
    }

    zep::testing::TempDevice device_;
};

// Runs the same creation three times, with nothing refused, then with WM_CREATE or WM_NCCREATE
// answered with its failure value, and compares the whole message sequence. A window refused at
// WM_CREATE still gets WM_DESTROY and WM_NCDESTROY, while one refused at WM_NCCREATE gets
// WM_NCDESTROY alone.
TEST_F(Windows, CreationRunsNcCreateAndCreateInsideAndRefusalsDestroyTheWindow) {
    struct Case {
        UINT refused;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    // A refused value of 0 means that nothing is refused, since no message in the expected
    // sequences has that number. The failure answers differ by message: -1 for WM_CREATE, but
    // FALSE for WM_NCCREATE.
    const Case cases[] = {
        {0, 0, {WM_NCCREATE, WM_CREATE}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
        {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        // This must come before the handler is set, because Clear also resets the handler. It
        // drops the one from the previous round, whose captured seenInside is gone by now.
        CRecorder::Instance().Clear();
        HWND seenInside = nullptr;
        CRecorder::Instance().handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
            if (message == WM_CREATE) {
                auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
                EXPECT_EQ(create->lpCreateParams, reinterpret_cast<LPVOID>(0x1234));
                EXPECT_EQ(std::u16string(create->lpszName), u"Made");
                seenInside = hwnd;
                EXPECT_TRUE(IsWindow(hwnd)) << "the window exists while WM_CREATE runs";
            }
            // Returning false leaves the message to DefWindowProcW, so the creation goes on as
            // usual. Just the refused message gets the case's answer.
            if (message != c.refused) return false;
            *result = c.answer;
            return true;
        };
        HWND hwnd = CreateWindowExW(0, kRecordingClass, u"Made", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, reinterpret_cast<LPVOID>(0x1234));
        // Taken before DestroyWindow below, so the accepted case is compared without its own
        // destruction messages.
        std::vector<UINT> got;
        for (auto& m : CRecorder::Instance().Seen()) got.push_back(m.message);
        EXPECT_EQ(got, c.expected) << "refused " << c.refused;
        if (c.refused) {
            EXPECT_EQ(hwnd, nullptr);
            // After a refused WM_NCCREATE no WM_CREATE arrives and seenInside stays null, so this
            // check applies to the WM_CREATE refusal.
            if (seenInside) {
                EXPECT_FALSE(IsWindow(seenInside));
            }
        } else {
            ASSERT_NE(hwnd, nullptr);
            EXPECT_EQ(seenInside, hwnd);
            DestroyWindow(hwnd);
        }
    }
}

// Builds a parent with two children, a grandchild under the first and an owned popup, then checks
// the order in which one DestroyWindow takes them down. The owned window is finished completely
// before the parent hears anything. In the child tree WM_DESTROY runs from the top down and
// WM_NCDESTROY from the bottom up, so the parent gets the first of one and the last of the other.
TEST_F(Windows, DestroyingAParentTakesOwnedWindowsFirstThenChildren) {
    HWND parent = MakeWindow(u"Parent");
    HWND first = MakeWindow(u"First", WS_CHILD, parent, 1);
    HWND second = MakeWindow(u"Second", WS_CHILD, parent, 2);
    HWND grandchild = MakeWindow(u"Grandchild", WS_CHILD, first, 3);
    // With WS_POPUP instead of WS_CHILD the parent argument becomes the owner, which GW_OWNER
    // confirms below.
    HWND owned = MakeWindow(u"Owned", WS_POPUP, parent);
    ASSERT_TRUE(parent && first && second && grandchild && owned);
    EXPECT_EQ(GetParent(first), parent);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
    EXPECT_EQ(GetDlgItem(parent, 2), second);
    EXPECT_EQ(GetDlgCtrlID(first), 1);

    CRecorder::Instance().Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {parent, WM_DESTROY},       {first, WM_DESTROY},
        {grandchild, WM_DESTROY}, {second, WM_DESTROY},       {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY},
        {second, WM_NCDESTROY},   {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(Only({WM_DESTROY, WM_NCDESTROY}), expected);
    for (HWND hwnd : {parent, first, second, grandchild, owned}) EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Windows, DestroyOnlyOnTheWindowsThreadAndUnknownClassesFail) {
    HWND hwnd = MakeWindow(u"Mine");
    // Starts as TRUE so that the check below passes just when the other thread's call really
    // answered FALSE.
    BOOL fromOther = TRUE;
    DWORD error = 0;
    std::thread([&] {
        fromOther = DestroyWindow(hwnd);
        // The last error is kept per thread, so it has to be read on the thread whose call failed.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASSW wc {};
    wc.lpfnWndProc = &DefWindowProcW;
    // The recording class's name in lower case. The different window procedure does not help: the
    // name alone decides the collision.
    wc.lpszClassName = u"zeprecordingwindow";
    EXPECT_EQ(RegisterClassW(&wc), 0) << "class names compare without case";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

// Covers the style, the user data, the class's extra bytes and the window procedure. The setters
// answer the previous value, which is 0 for slots not written before.
TEST_F(Windows, LongsStylesUserDataAndExtraBytes) {
    HWND hwnd = MakeWindow(u"Longs", WS_OVERLAPPED | WS_CLIPCHILDREN);
    // WS_OVERLAPPED is zero, so WS_CLIPCHILDREN is the whole style.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), WS_CLIPCHILDREN);
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(WS_CLIPCHILDREN | WS_TABSTOP));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), WS_CLIPCHILDREN | WS_TABSTOP);

    LONG_PTR pointer = reinterpret_cast<LONG_PTR>(this);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, pointer), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), pointer) << "user data keeps a whole pointer";
    // The LONG at offset 4 takes bytes 4 to 7 and the pointer at offset 8 takes bytes 8 to 15, so
    // the two do not overlap and the second ends exactly at the 16 extra bytes.
    EXPECT_EQ(SetWindowLongW(hwnd, 4, 0x11223344), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, 4), 0x11223344);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, 8, pointer), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), pointer);

    // Past the class's 16 extra bytes, and pointers that do not fit a LONG.
    for (int index : {13, 16, -100}) {
        // Zero is also a valid stored value, so the last error is what tells a failure apart, and
        // it is reset first. Index 13 fails because its four bytes would be 13 to 16, one past the
        // end.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongW(hwnd, index), 0) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
    }
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // A replaced procedure gets the messages and may hand them on.
    static WNDPROC previous = nullptr;
    // These are static because a lambda used as a window procedure cannot capture anything. Being
    // static, the count outlives the test, so it is set back to zero for a repeated run in the
    // same process.
    static int seen = 0;
    seen = 0;
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER) ++seen;
            return CallWindowProcW(previous, h, m, w, l);
        })));
    EXPECT_EQ(previous, &zep::testing::RecordingProc);
    SendMessageW(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(seen, 1);
    // The replacement passed the message on through CallWindowProcW, so RecordingProc recorded it
    // too.
    EXPECT_EQ(CRecorder::Instance().Of(hwnd).back(), WM_USER);
    DestroyWindow(hwnd);
}

// The handler hides the window from inside the activation that ShowWindow causes, so the messages
// nest. Showing gives WM_SHOWWINDOW, then WM_ACTIVATE to the window losing activation and to the
// new one. The hide inside that last message adds another WM_SHOWWINDOW and WM_ACTIVATE.
TEST_F(Windows, ShowingSendsShowWindowAndActivatesAndAHandlerMayHideAgain) {
    HWND other = MakeWindow(u"Other", WS_OVERLAPPED | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), other);
    HWND hidden = MakeWindow(u"ZEPMainSystemWnd", WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    EXPECT_FALSE(IsWindowVisible(hidden));
    CRecorder::Instance().Clear();
    // The service's window hides itself whenever it is activated.
    CRecorder::Instance().handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        // The WM_ACTIVATE that comes from hiding matches here as well and calls ShowWindow again.
        // The window is already hidden by then, and the expected list shows that this sends
        // nothing more, so the recursion ends.
        if (hwnd != hidden || message != WM_ACTIVATE) return false;
        ShowWindow(hwnd, SW_HIDE);
        *result = 0;
        return true;
    };
    EXPECT_FALSE(ShowWindow(hidden, SW_SHOW)) << "it was hidden before";
    std::vector<std::pair<HWND, UINT>> expected = {
        {hidden, WM_SHOWWINDOW}, {other, WM_ACTIVATE}, {hidden, WM_ACTIVATE},
        {hidden, WM_SHOWWINDOW}, {hidden, WM_ACTIVATE}};  // hiding the active window deactivates it
    EXPECT_EQ(Only({WM_SHOWWINDOW, WM_ACTIVATE}), expected);
    EXPECT_FALSE(IsWindowVisible(hidden)) << "the window is never seen";
    // Activation does not fall back to the other window, although that one is still visible.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(other));
    DestroyWindow(hidden);
    DestroyWindow(other);
}

TEST_F(Windows, FocusAndEnabledState) {
    HWND parent = MakeWindow(u"Dialog", WS_OVERLAPPED | WS_VISIBLE);
    HWND edit = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE, parent, 1000);
    HWND button = MakeWindow(u"OK", WS_CHILD | WS_VISIBLE, parent, 1001);
    CRecorder::Instance().Clear();
    // SetFocus answers the window that had the focus before: none at first, although the parent is
    // visible, then the edit on the next call.
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(SetFocus(button), edit);
    EXPECT_EQ(GetFocus(), button);
    std::vector<std::pair<HWND, UINT>> expected = {{edit, WM_SETFOCUS}, {edit, WM_KILLFOCUS}, {button, WM_SETFOCUS}};
    EXPECT_EQ(Only({WM_SETFOCUS, WM_KILLFOCUS}), expected);

    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_FALSE(EnableWindow(button, FALSE)) << "answers whether it was disabled before";
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
    EXPECT_TRUE(EnableWindow(button, TRUE));
    // One WM_ENABLE for the disabling and one for the enabling.
    EXPECT_EQ(Only({WM_ENABLE}).size(), 2u);

    ShowWindow(parent, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(edit)) << "a child of a hidden window is not visible";
    DestroyWindow(parent);
    EXPECT_EQ(GetFocus(), nullptr);
}

// The dialog and the stranger share a title, so the one FindWindowW answers shows which of them is
// in front. The stranger was made last and starts ahead.
TEST_F(Windows, ForegroundWithBitZeroRaisesTheOwnedWindowsAboveTheirOwner) {
    HWND owner = MakeWindow(u"Gui", WS_OVERLAPPED | WS_VISIBLE);
    HWND dialog = MakeWindow(u"Front", WS_POPUP | WS_VISIBLE, owner);
    HWND stranger = MakeWindow(u"Front", WS_OVERLAPPED | WS_VISIBLE);
    // FindWindowW answers the front-most of several matches.
    EXPECT_EQ(FindWindowW(nullptr, u"Front"), stranger);

    EXPECT_TRUE(SetForegroundWindow(owner));
    EXPECT_EQ(GetForegroundWindow(), owner);
    EXPECT_EQ(FindWindowW(nullptr, u"Front"), stranger) << "without bit 0 the owned window stays behind";

    // Bit 0 of the handle is a flag and not part of the window's identity: the foreground window
    // reported afterwards is the plain owner handle.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(owner) | 1)));
    EXPECT_EQ(GetForegroundWindow(), owner);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(FindWindowW(nullptr, u"Front"), dialog) << "the owned window came forward with its owner";
    // Bit 0 is set here as well, but the remaining 0x10 names no window, so the call is expected
    // to fail.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(std::uintptr_t {0x11})));
    DestroyWindow(stranger);
    DestroyWindow(owner);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(Windows, FindByClassOrTitleWithoutCaseAndWindowText) {
    HWND hwnd = MakeWindow(u"ZEPMainSystemWnd");
    HWND child = MakeWindow(u"Child", WS_CHILD, hwnd, 5);
    struct Case {
        LPCWSTR className;
        LPCWSTR title;
        HWND expected;
    };
    // A null class matches any class, and when both are given both must match. Titles compare
    // whole, so one missing its last letter finds nothing.
    const Case cases[] = {
        {nullptr, u"ZEPMainSystemWnd", hwnd}, {nullptr, u"zepmainsystemwnd", hwnd},
        {kRecordingClass, u"ZEPMainSystemWnd", hwnd}, {u"OtherClass", u"ZEPMainSystemWnd", nullptr},
        {nullptr, u"Child", nullptr},  // children are not searched
        {nullptr, u"ZEPMainSystemWn", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(FindWindowW(c.className, c.title), c.expected);
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Renamed"));
    // Eight characters hold "Renamed" and its terminator exactly. With a size of 4 the terminator
    // still takes one place, which leaves "Ren" and an answer of 3.
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(hwnd, text, 8), 7);
    EXPECT_EQ(std::u16string(text), u"Renamed");
    EXPECT_EQ(GetWindowTextW(hwnd, text, 4), 3) << "cut to the buffer";
    EXPECT_EQ(std::u16string(text), u"Ren");
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 7);
    EXPECT_EQ(FindWindowW(nullptr, u"Renamed"), hwnd);
    EXPECT_EQ(FindWindowW(nullptr, u"ZEPMainSystemWnd"), nullptr);
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(FindWindowW(nullptr, u"Renamed"), nullptr);
}

// Keeps a list of the messages the framework routes to the object. TRUE from ProcessWindowMessage
// means that result is the answer, and FALSE passes the message on to DefWindowProcW.
class CCountingWindow : public zep::CWindow {
public:
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override {
        messages.push_back(message);
        if (message == WM_CLOSE) {  // consumed: the window stays
            result = 0;
            return TRUE;
        }
        if (message == WM_USER) {
            result = 17;
            return TRUE;
        }
        return FALSE;
    }
    void OnFinalMessage(HWND hwnd) override { finalFor = hwnd; }

    std::vector<UINT> messages;
    HWND finalFor = nullptr;
};

// Follows one object through its window's whole life. WM_NCCREATE at the front of the list shows
// that the object is tied to its window before the first message arrives, and after WM_NCDESTROY
// OnFinalMessage gets the old handle while Handle is already null.
TEST_F(Windows, FrameworkObjectGetsEveryMessageFromNcCreateToItsFinalMessage) {
    WNDCLASSW wc {};
    wc.lpszClassName = u"ZepFrameworkTest";
    zep::CWindow::RegisterWindowClass(wc);
    CCountingWindow window;
    HWND hwnd = window.Create(u"ZepFrameworkTest", nullptr, nullptr, u"Framed", WS_OVERLAPPED);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(window.Handle(), hwnd);
    EXPECT_EQ(window.messages.front(), WM_NCCREATE);
    EXPECT_EQ(window.SendMessage(WM_USER), 17);
    window.SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(hwnd)) << "a handled WM_CLOSE does not reach DefWindowProcW";
    // The new text is stored by the default handling, and the search below finds the window by it.
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Default")) << "unhandled messages reach DefWindowProcW";
    EXPECT_EQ(FindWindowW(u"zepframeworktest", u"Default"), hwnd);
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.messages.back(), WM_NCDESTROY);
    EXPECT_EQ(window.finalFor, hwnd);
    EXPECT_EQ(window.Handle(), nullptr);
}

// Ends the object before its window in two ways. On the window's own thread the destructor takes
// the window along. On another thread it cannot, so the window lives on and its messages must no
// longer lead to the freed object.
TEST_F(Windows, AFrameworkObjectGoneBeforeItsWindowLeavesTheWindowToTheDefaultProcedure) {
    WNDCLASSW wc {};
    wc.lpszClassName = u"ZepFrameworkEarlyEnd";
    zep::CWindow::RegisterWindowClass(wc);
    HWND hwnd = nullptr;
    HWND fromOtherThread = nullptr;
    {
        CCountingWindow window;
        hwnd = window.Create(u"ZepFrameworkEarlyEnd", nullptr, nullptr, u"Early", WS_OVERLAPPED);
        ASSERT_NE(hwnd, nullptr);
    }
    EXPECT_FALSE(IsWindow(hwnd)) << "the object's end destroys its window";
    // Allocated on the heap so that another thread can run the destructor. The join makes sure
    // that it has finished before the window is used again.
    auto* window = new CCountingWindow;
    fromOtherThread = window->Create(u"ZepFrameworkEarlyEnd", nullptr, nullptr, u"Early", WS_OVERLAPPED);
    std::thread([&] { delete window; }).join();  // cannot destroy a window of another thread
    ASSERT_TRUE(IsWindow(fromOtherThread));
    EXPECT_TRUE(SetWindowTextW(fromOtherThread, u"Still")) << "messages no longer reach the deleted object";
    // The object would have appended this message to its own list, so a window still tied to it
    // would write to freed memory here.
    SendMessageW(fromOtherThread, WM_USER, 0, 0);
    // This thread created the window, so it may destroy it where the deleting thread could not.
    EXPECT_TRUE(DestroyWindow(fromOtherThread));
}

}  // namespace
