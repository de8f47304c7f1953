// A dialog's controls by id: their texts, numbers and checks.
#include <climits>
#include <string>

#include "control_common.h"
#include "zep/winerror.h"

extern "C" LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

extern "C" BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

extern "C" UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // A missing control leaves an empty string, so a caller that ignores the count does not
        // read stale text.
        if (text && max > 0) text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, max));
}

// isSigned picks the reading of the same 32 bits: 0xFFFFFFFF becomes "-1" when signed and
// "4294967295" when not.
extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

// Zero is both a valid number and the failure result. Only translated tells them apart, so it
// starts FALSE and turns TRUE once the whole text has passed.
extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    std::u16string text = zep::ui::WindowText(control);
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (isSigned && i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == text.size()) return 0;
    // The limit applies to the magnitude, and the negative range reaches one further: signed
    // "-2147483648" passes, "2147483648" fails.
    const unsigned long long limit = isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            // Trailing spaces are allowed, nothing else.
            for (; i < text.size(); ++i)
                if (text[i] != u' ') return 0;
            break;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        // Checking after each digit stops the loop long before the 64-bit value could overflow,
        // however long the text is.
        if (value > limit) return 0;
    }
    if (translated) *translated = TRUE;
    if (negative) return static_cast<UINT>(-static_cast<long long>(value));
    return static_cast<UINT>(value);
}

extern "C" BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing control gives 0, the same answer as BST_UNCHECKED.
extern "C" UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

extern "C" BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Walking the children instead of looking up each id tolerates gaps in the range. Controls
    // outside first to last keep their state, and a check outside the range clears the whole
    // group.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(w);
        if (id >= first && id <= last) SendMessageW(w, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
