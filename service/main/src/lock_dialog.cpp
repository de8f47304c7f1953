// The lock screen: a keypad, the code check and the header. The device has no DirectDraw, so the
// lock is the ordinary dialog made to cover the whole screen.
#include "lock_dialog.h"

#include <atomic>

#include "anti_theft_code.h"
#include "main_window.h"
#include "window_messages.h"
#include "zep/display.h"
#include "zep/module.h"
#include "zep/paint.h"
#include "zep/wingdi.h"

namespace zep::service {
namespace {

// Runs the lock as a modal dialog: the screen object's Run builds a CLockDialog and turns its end
// code into true or false. OnInitDialog prepares the window and resources, then tells the device
// lock that the window is up. LayOut places the controls from ComputeLockLayout, and
// KeepFullScreen undoes moves and resizes. OnCommand edits the typed code, which between keys is
// held just in the edit box, and compares it with the stored digest. The window handle goes into
// DialogSlot, through which the main window can raise the lock.
constexpr DWORD kStyleCaptionAndBorder = 0x00C00000;
constexpr DWORD kStyleMaximizeBox = 0x00010000;
constexpr int kHeaderLine = 38;
constexpr int kTitleFontHeight = 20;  // pixels at 96 dots per inch

int Height(const RECT& r) { return r.bottom - r.top; }

RECT Box(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

class CLockDialogScreen final : public ILockScreen {
public:
    // The dialog object lives on this stack frame for the whole modal loop. End code 1, the right
    // code, gives true; 0 from an ending service and -1 from a failed creation both give false.
    bool Run(CDeviceLock& lock) override {
        CLockDialog dialog(lock, &DialogSlot());
        return dialog.Run() == 1;
    }
};

}  // namespace

// Stacks label, edit box, message and keypad downwards, each placed from the one above. With 240 x
// 320 and heights 16, 20 and 16, the label ends at 60, the edit box spans 61 to 81 and the message
// 86 to 102. Keys of 30 then start at y 104 in columns 73, 105 and 137, a row every 32 pixels. "0"
// lands at y 200, and the clear key spans 105 to 167, level with the third column's right edge.
LockLayout ComputeLockLayout(int width, int height, int labelHeight, int editHeight, int messageHeight) {
    LockLayout l;
    l.label = Box(4, 44, width - 4, 44 + labelHeight);
    const int editTop = 45 + labelHeight;
    l.edit = Box(12, editTop, width - 48, editTop + editHeight);
    l.ok = Box(l.edit.right + 2, l.edit.top, width - 4, l.edit.bottom);
    l.message = Box(4, l.edit.bottom + 5, width - 4, l.edit.bottom + 5 + messageHeight);
    // Four rows with their gaps take 126 pixels at size 30 but 98 at size 23, which leaves more
    // room on a low square screen.
    const bool squareSmall = width == height && (width == 240 || width == 320 || width == 480);
    const int s = squareSmall ? 23 : 30;
    l.buttonSize = s;
    const int centre = width / 2 - s / 2;
    const int columns[3] = {centre - (s + 2), centre, centre + s + 2};
    int top = l.message.bottom + 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            l.digits[row * 3 + column] = Box(columns[column], top, columns[column] + s, top + s);
        top += s + 2;
    }
    l.digits[9] = Box(columns[0], top, columns[0] + s, top + s);
    l.clear = Box(columns[1], top, columns[1] + 2 * s + 2, top + s);
    return l;
}

BOOL CLockDialog::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_COMMAND:
            OnCommand(static_cast<int>(wParam & 0xFFFF));
            return TRUE;
        case WM_SIZE:
            LayOut();
            return TRUE;
        case WM_MOVE: {
            // The halves are signed: 0xFFFF is -1, a move past the left or top edge. Moving back
            // to 0, 0 sends WM_MOVE again, and the test ends the cycle.
            const int x = static_cast<short>(lParam & 0xFFFF), y = static_cast<short>((lParam >> 16) & 0xFFFF);
            if (x != 0 || y != 0) KeepFullScreen();
            return TRUE;
        }
        case WM_PAINT:
            Paint();
            return TRUE;
        case WM_CLOSE:
            return TRUE;  // only the code closes the lock
        case WM_LOCK_SERVICE_ENDS:
            if (lock_.ServiceEnds()) EndDialog(0);
            return TRUE;
        default:
            return CDialog::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    }
}

BOOL CLockDialog::OnInitDialog(HWND, LPARAM) {
    const HWND hwnd = Handle();
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~kStyleCaptionAndBorder) |
                                                      kStyleMaximizeBox));
    if (HWND owner = GetWindow(hwnd, GW_OWNER)) {
        RECT o{}, d{};
        GetWindowRect(owner, &o);
        GetWindowRect(hwnd, &d);
        const int width = d.right - d.left;
        MoveWindow(hwnd, o.left + ((o.right - o.left) - width) / 2, o.top + (Height(o) - Height(d)) / 2, width,
                   Height(d), FALSE);
    }
    resources_.Init(GetModuleHandleW(nullptr), u"zepphone_loc.dll");
    if (slot_) std::atomic_ref<HWND>(*slot_).store(hwnd);
    WCHAR platform[260] = {};
    SystemParametersInfoW(SPI_GETPLATFORMTYPE, 260, platform, 0);
    // The buffer starts zeroed, so when the call writes nothing the comparison fails and the
    // on-screen keypad stays.
    platform_ = std::u16string_view(platform) == u"SmartPhone" ? LockPlatform::SmartPhone : LockPlatform::PocketPC;
    if (platform_ == LockPlatform::SmartPhone) {
        for (int id = IDC_LOCK_DIGIT_1; id <= IDC_LOCK_CLEAR; ++id) ShowWindow(GetDlgItem(id), SW_HIDE);
    }
    SetDlgItemTextW(hwnd, IDC_LOCK_LABEL, String(IDS_LOCK_LABEL).c_str());
    SetFocus(GetDlgItem(IDC_LOCK_CODE));
    KeepFullScreen();
    // The service may already be ending before this window could receive WM_LOCK_SERVICE_ENDS. The
    // dialog then ends with 0 and Shown is not called.
    if (lock_.ServiceEnds()) {
        EndDialog(0);
        return FALSE;
    }
    lock_.Shown(hwnd);
    return FALSE;  // the focus is set
}

void CLockDialog::OnCommand(int id) {
    if (id == ID_RAISE_DIALOG) {
        SetForegroundWindow(Handle());
        return;
    }
    std::u16string text = Text();
    if (id >= IDC_LOCK_DIGIT_1 && id <= IDC_LOCK_DIGIT_0) {
        // Relies on the digit ids being consecutive: 1006 gives '1' + 4, which is '5', while 1011
        // is taken apart as '0'. At 15 characters further digits are dropped.
        const char16_t digit = id == IDC_LOCK_DIGIT_0 ? u'0' : static_cast<char16_t>(u'1' + (id - IDC_LOCK_DIGIT_1));
        if (text.size() < static_cast<std::size_t>(kLockCodeChars)) text.push_back(digit);
    } else if (id == IDC_LOCK_CLEAR) {
        text.clear();
    } else if (id == IDCANCEL) {
        // IDCANCEL, which would normally close a dialog, acts as a backspace here and does nothing
        // on an empty code.
        if (!text.empty()) text.pop_back();
    } else if (id == IDC_LOCK_OK || id == IDOK) {
        AntiTheftSettings settings{};
        const bool read = lock_.Host().GetSetting(SECTION_ANTITHEFT, &settings, nullptr) == 0;
        // Settings that cannot be read count as a wrong code, so the lock stays. A match returns
        // at once, without the SetText below, because the dialog is ending.
        if (read && CodeMatchesDigest(lock_.Host(), text.data(), text.size(), settings.codeDigest)) {
            EndDialog(1);
            lock_.Unlocked();
            return;
        }
        SetDlgItemTextW(Handle(), IDC_LOCK_MESSAGE, String(IDS_LOCK_WRONG_CODE).c_str());
        text.clear();
    } else {
        return;
    }
    SetText(text);
}

// Reads at most 15 characters plus the terminator; a longer text in the box comes back cut.
std::u16string CLockDialog::Text() const {
    WCHAR text[kLockCodeChars + 1] = {};
    GetDlgItemTextW(Handle(), IDC_LOCK_CODE, text, kLockCodeChars + 1);
    return text;
}

void CLockDialog::SetText(const std::u16string& text) {
    SetDlgItemTextW(Handle(), IDC_LOCK_CODE, text.c_str());
    HWND edit = GetDlgItem(IDC_LOCK_CODE);
    // The phone's keys type on at the end of the text, not in front of it.
    const auto end = static_cast<WPARAM>(text.size());
    SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
    SetFocus(edit);
    HideCaret(edit);
}

std::u16string CLockDialog::String(UINT id) {
    WCHAR text[260] = {};
    resources_.LoadString(id, text, 260, nullptr);
    return text;
}

void CLockDialog::LayOut() {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    auto heightOf = [&](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(id), &r);
        return Height(r);
    };
    const LockLayout l = ComputeLockLayout(width, height, heightOf(IDC_LOCK_LABEL), heightOf(IDC_LOCK_CODE),
                                           heightOf(IDC_LOCK_MESSAGE));
    auto place = [&](int id, const RECT& r) {
        MoveWindow(GetDlgItem(id), r.left, r.top, r.right - r.left, Height(r), TRUE);
    };
    place(IDC_LOCK_LABEL, l.label);
    place(IDC_LOCK_CODE, l.edit);
    place(IDC_LOCK_OK, l.ok);
    place(IDC_LOCK_MESSAGE, l.message);
    // Index 9 is "0" and maps to id 1011, so the order of LockLayout::digits must follow the ids.
    for (int i = 0; i < 10; ++i) place(IDC_LOCK_DIGIT_1 + i, l.digits[static_cast<std::size_t>(i)]);
    place(IDC_LOCK_CLEAR, l.clear);
    KeepFullScreen();
}

void CLockDialog::KeepFullScreen() {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT r{};
    GetWindowRect(Handle(), &r);
    // MoveWindow below sends size and move messages that lead back here; this early return stops
    // the recursion once the window fits. On a 240 x 320 screen the wanted rectangle is 240 x 448.
    if (r.left == 0 && r.top == 0 && r.right == width && r.bottom == height + kLockExtraHeight) return;
    // The device's screen shows no task bar, input-panel button or start icon to hide.
    MoveWindow(Handle(), 0, 0, width, height + kLockExtraHeight, TRUE);
}

void CLockDialog::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(Handle(), &ps);
    if (!dc) return;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    if (HICON icon = resources_.LoadIcon(IDI_LOCK_HEADER))
        DrawIconEx(dc, 2, 2, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0, nullptr, DI_NORMAL);
    MoveToEx(dc, 0, kHeaderLine, nullptr);
    LineTo(dc, width, kHeaderLine);
    LOGFONTW font{};
    // Scales with the screen's density: 20 pixels at 96 dots per inch become 40 at 192.
    font.lfHeight = kTitleFontHeight * GetDeviceCaps(dc, LOGPIXELSY) / 96;
    font.lfWeight = FW_BOLD;
    const char16_t face[] = u"System";
    for (std::size_t i = 0; i < sizeof face / sizeof face[0]; ++i) font.lfFaceName[i] = face[i];
    HFONT bold = CreateFontIndirectW(&font);
    HGDIOBJ previous = bold ? SelectObject(dc, bold) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    RECT title = Box(34, 2, width - 2, 37);
    const std::u16string text = String(IDS_LOCK_TITLE);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &title, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // A font still selected into a device context must not be deleted, so the previous one goes
    // back first.
    if (previous) SelectObject(dc, previous);
    if (bold) DeleteObject(bold);
    EndPaint(Handle(), &ps);
}

ILockScreen& LockDialogScreen() {
    static CLockDialogScreen screen;
    return screen;
}

}  // namespace zep::service
