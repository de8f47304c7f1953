// The date and time picker ("SysDateTimePick32"): a date and time shown in fields by a format
// (the user locale's time or short date format, or one given with DTM_SETFORMATW). Left and
// right choose a field, up and down (or the up-down buttons) change it, digits type it; each
// change the user makes is told to the parent as DTN_DATETIMECHANGE.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl_common.h"
#include "zep/timeapi.h"
#include "zep/winnls.h"

namespace zep::ui {
namespace {

// DayName is shown but cannot be chosen, as it follows from the date. Day and Month are the
// numbers, DayName and MonthName the words; ParseFormat tells them apart by the count of letters.
enum class Field { Literal, Hour12, Hour24, Minute, Second, AmPm, Day, DayName, Month, MonthName, Year };

// One piece of the format. Its index in tokens_ also names its box in Layout and the choice in
// selected_, so literals keep their places in the list as well.
struct Token {
    Field field = Field::Literal;
    int width = 0;  // letters in the format: "hh" is 2
    std::u16string literal;
};

// English names whatever the user's locale; TextOf takes the first three letters for the short
// form.
constexpr const char16_t* kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr const char16_t* kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}
// 0 Sunday ... 6 Saturday.
int DayOfWeek(int year, int month, int day) {
    // January and February count as the end of the year before, so a leap day falls after
    // everything the year terms count. For 29 February 2024: 2023 + 505 - 20 + 5 + 3 + 29 = 2545,
    // and 2545 % 7 is 4, Thursday.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

bool ValidTime(const SYSTEMTIME& t) {
    // The month is tested before DaysInMonth uses it as an index. The weekday is left out, since
    // DTM_SETSYSTEMTIME works it out anew.
    return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

// Turns the format into tokens from left to right: "h:mm tt" gives Hour12 of width 1, ":", Minute
// of width 2, a space and AmPm of width 2.
std::vector<Token> ParseFormat(const std::u16string& format) {
    std::vector<Token> tokens;
    auto literal = [&](char16_t c) {
        // Neighbouring literal characters gather in one token, so text such as ", " is measured
        // and drawn as one piece.
        if (tokens.empty() || tokens.back().field != Field::Literal) tokens.push_back(Token{});
        tokens.back().literal += c;
    };
    for (std::size_t i = 0; i < format.size();) {
        char16_t c = format[i];
        if (c == u'\'') {
            // Quoted text; two quotes stand for one.
            std::size_t j = i + 1;
            if (j < format.size() && format[j] == u'\'') {
                literal(u'\'');
                i = j + 1;
                continue;
            }
            // Letters between quotes are taken as they are, so an h in there is no hour. Without a
            // closing quote the text runs to the end of the format, and i then lies past the end,
            // which stops the outer loop.
            for (; j < format.size() && format[j] != u'\''; ++j) literal(format[j]);
            i = j + 1;
            continue;
        }
        // Equal letters in a row make one field, and their count chooses its form: "dd" is the
        // day's number, "ddd" the short name of the weekday, "dddd" the full one.
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        Token token;
        token.width = static_cast<int>(run);
        switch (c) {
        case u'h': token.field = Field::Hour12; break;
        case u'H': token.field = Field::Hour24; break;
        case u'm': token.field = Field::Minute; break;
        case u's': token.field = Field::Second; break;
        case u't': token.field = Field::AmPm; break;
        case u'd': token.field = run >= 3 ? Field::DayName : Field::Day; break;
        case u'M': token.field = run >= 3 ? Field::MonthName : Field::Month; break;
        case u'y': token.field = Field::Year; break;
        default:
            for (std::size_t k = 0; k < run; ++k) literal(c);
            i += run;
            continue;
        }
        tokens.push_back(token);
        i += run;
    }
    return tokens;
}

// The digit count is a minimum: 7 with 2 digits gives "07", while 12 with 1 digit still gives
// "12".
std::u16string Number(int value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

class CDateTimePicker {
public:
    // The control starts at the current local time. A null format makes UseFormat read the
    // window's style, so hwnd_ has to be set before that call.
    CDateTimePicker(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {
        GetLocalTime(&time_);
        time_.wMilliseconds = 0;
        UseFormat(nullptr);
    }
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    DWORD Style() const { return StyleOf(hwnd_); }
    bool UpDown() const { return (Style() & DTS_UPDOWN) != 0; }
    RECT Client() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        return r;
    }
    RECT ButtonRect() const {
        RECT c = Client();
        return RECT{c.right - GetSystemMetrics(SM_CXVSCROLL) - 1, c.top + 1, c.right - 1, c.bottom - 1};
    }
    static bool Editable(Field f) { return f != Field::Literal && f != Field::DayName; }

    void UseFormat(LPCWSTR format);
    std::u16string TextOf(const Token& token) const;
    // The fields' boxes in client coordinates, one per token.
    std::vector<RECT> Layout(HDC dc) const;
    void Select(int token) {
        // Literals, weekday names and indexes out of range are ignored and leave the old choice
        // standing, so callers may pass whatever token was hit.
        if (token >= 0 && token < static_cast<int>(tokens_.size()) && Editable(tokens_[static_cast<std::size_t>(token)].field)) {
            selected_ = token;
            // A number half typed belongs to the field being left; kept, it would run into the
            // digits of the new one.
            typed_ = 0;
            typedDigits_ = 0;
            InvalidateRect(hwnd_, nullptr, TRUE);
        }
    }
    void StepField(int direction);  // -1 left, +1 right, wrapping
    // A field typed full passes on to the next one, never round to the first.
    void Change(int delta);         // the selected field by delta, wrapping in its range
    void Type(int digit);
    void SetField(Field field, int value);
    void Changed();
    void Paint();

    HWND hwnd_;
    SYSTEMTIME time_{};
    std::vector<Token> tokens_;
    // Index into tokens_ of the field that keys change, or -1 when the format has no editable
    // field. StepField, Change and Type do nothing at -1.
    int selected_ = -1;
    // The number typed so far into the chosen field. It can be out of the field's range for a
    // while, such as 20 on the way to the year 2024, and reaches time_ only once it fits.
    int typed_ = 0;
    int typedDigits_ = 0;
    HFONT font_ = nullptr;
};

void CDateTimePicker::UseFormat(LPCWSTR format) {
    std::u16string text;
    if (format) {
        text = format;
    } else {
        const DWORD style = Style();
        // The whole mask is compared because DTS_TIMEFORMAT shares a bit with DTS_UPDOWN in the
        // Windows headers: a plain bit test would take a date picker with up-down buttons for a
        // time picker.
        if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
            // Zeroed first, so the text is empty and gives no tokens if the call writes nothing.
            WCHAR buffer[80] = {};
            GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, buffer, 80);
            text = buffer;
        } else if (style & DTS_LONGDATEFORMAT) {
            text = u"dddd, MMMM dd, yyyy";
        } else {
            WCHAR buffer[80] = {};
            GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, 80);
            text = buffer;
        }
    }
    tokens_ = ParseFormat(text);
    // The old index means nothing in the new token list, so the choice starts again at the first
    // editable field.
    selected_ = -1;
    for (std::size_t i = 0; i < tokens_.size(); ++i)
        if (Editable(tokens_[i].field)) {
            selected_ = static_cast<int>(i);
            break;
        }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

std::u16string CDateTimePicker::TextOf(const Token& t) const {
    // One letter shows a number without padding, two or more pad it to two digits: 9 is "9" for
    // "h" and "09" for "hh".
    const int digits = std::min(t.width, 2);
    switch (t.field) {
    case Field::Literal: return t.literal;
    // Hours 0 and 12 both show as 12; hour 15 shows as 3.
    case Field::Hour12: return Number(time_.wHour % 12 == 0 ? 12 : time_.wHour % 12, digits);
    case Field::Hour24: return Number(time_.wHour, digits);
    case Field::Minute: return Number(time_.wMinute, digits);
    case Field::Second: return Number(time_.wSecond, digits);
    case Field::AmPm: {
        std::u16string word = time_.wHour < 12 ? u"AM" : u"PM";
        return t.width == 1 ? word.substr(0, 1) : word;
    }
    case Field::Day: return Number(time_.wDay, digits);
    case Field::DayName: {
        std::u16string name = kDays[DayOfWeek(time_.wYear, time_.wMonth, time_.wDay)];
        return t.width == 3 ? name.substr(0, 3) : name;
    }
    case Field::Month: return Number(time_.wMonth, digits);
    case Field::MonthName: {
        std::u16string name = kMonths[time_.wMonth - 1];
        return t.width == 3 ? name.substr(0, 3) : name;
    }
    // Up to two letters show the last two digits, so 2005 is "05"; more letters show all four.
    case Field::Year: return t.width <= 2 ? Number(time_.wYear % 100, 2) : Number(time_.wYear, 4);
    }
    return {};
}

// Measures with the font now selected in dc, so callers must select the control's font first.
// Widths follow the present text, so the boxes hold only until the time changes.
std::vector<RECT> CDateTimePicker::Layout(HDC dc) const {
    std::vector<RECT> boxes;
    RECT c = Client();
    int x = c.left + 3;
    for (const auto& token : tokens_) {
        std::u16string text = TextOf(token);
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        boxes.push_back(RECT{x, c.top + 2, x + size.cx, c.bottom - 2});
        x += size.cx;
    }
    return boxes;
}

void CDateTimePicker::StepField(int direction) {
    const int count = static_cast<int>(tokens_.size());
    if (count == 0 || selected_ < 0) return;
    // The last step comes back to the chosen field itself, so a lone field stays chosen. With the
    // five tokens of "h:mm tt", left from token 0 gives ((0 - 1) % 5 + 5) % 5 = 4, the AM or PM
    // field.
    for (int step = 1; step <= count; ++step) {
        int candidate = ((selected_ + direction * step) % count + count) % count;
        if (Editable(tokens_[static_cast<std::size_t>(candidate)].field)) {
            Select(candidate);
            return;
        }
    }
}

// Stores a value the caller has already brought into the field's range, then repairs the date. It
// does not tell the parent; Change and Type call Changed afterwards.
void CDateTimePicker::SetField(Field field, int value) {
    switch (field) {
    // The half of the day stays: at 15 hours, a value of 12 becomes 0 + 12, noon, and a value of 4
    // becomes 16.
    case Field::Hour12: time_.wHour = static_cast<WORD>((value % 12) + (time_.wHour >= 12 ? 12 : 0)); break;
    case Field::Hour24: time_.wHour = static_cast<WORD>(value); break;
    case Field::Minute: time_.wMinute = static_cast<WORD>(value); break;
    case Field::Second: time_.wSecond = static_cast<WORD>(value); break;
    case Field::AmPm: time_.wHour = static_cast<WORD>(time_.wHour % 12 + (value ? 12 : 0)); break;
    case Field::Day: time_.wDay = static_cast<WORD>(value); break;
    case Field::Month: case Field::MonthName: time_.wMonth = static_cast<WORD>(value); break;
    case Field::Year: time_.wYear = static_cast<WORD>(value); break;
    default: break;
    }
    // A day past the end of a shorter month becomes its last day.
    time_.wDay = static_cast<WORD>(std::min<int>(time_.wDay, DaysInMonth(time_.wYear, time_.wMonth)));
    // Worked out after the day is cut: 31 January 2024 set to February becomes the 29th, a
    // Thursday, so this stores 4.
    time_.wDayOfWeek = static_cast<WORD>(DayOfWeek(time_.wYear, time_.wMonth, time_.wDay));
}

void CDateTimePicker::Change(int delta) {
    if (selected_ < 0) return;
    const Field field = tokens_[static_cast<std::size_t>(selected_)].field;
    // The range's size is added before the second remainder because C++ gives a negative remainder
    // for a negative value. Minute 0 less 1: -1 % 60 is -1, plus 60 is 59. Day 31 plus 1 in a long
    // month: 31 % 31 is 0, plus 1 is 1.
    auto wrap = [&](int value, int low, int high) { return low + (((value - low) % (high - low + 1)) + (high - low + 1)) % (high - low + 1); };
    switch (field) {
    // No field carries into another: from 11 PM up, 11 + 1 wraps to 0 and the hour becomes 12 PM
    // of the same day.
    case Field::Hour12: SetField(field, wrap(time_.wHour % 12 + delta, 0, 11)); break;  // AM or PM stays
    case Field::Hour24: SetField(field, wrap(time_.wHour + delta, 0, 23)); break;
    case Field::Minute: SetField(field, wrap(time_.wMinute + delta, 0, 59)); break;
    case Field::Second: SetField(field, wrap(time_.wSecond + delta, 0, 59)); break;
    // With two values, up and down both mean the other one, so delta is not used.
    case Field::AmPm: SetField(field, time_.wHour < 12 ? 1 : 0); break;
    case Field::Day: SetField(field, wrap(time_.wDay + delta, 1, DaysInMonth(time_.wYear, time_.wMonth))); break;
    case Field::Month: case Field::MonthName: SetField(field, wrap(time_.wMonth + delta, 1, 12)); break;
    // The year stops at its ends instead of wrapping, the same limits ValidTime accepts.
    case Field::Year: SetField(field, std::clamp(time_.wYear + delta, 1601, 9999)); break;
    default: return;
    }
    typed_ = 0;
    typedDigits_ = 0;
    Changed();
}

// Builds the number digit by digit and stores it each time it is in range. For the 12-hour field,
// 1 is stored and waits, and a 2 after it makes 12; a 5 is stored and passes on at once, since 50
// could not fit.
void CDateTimePicker::Type(int digit) {
    if (selected_ < 0) return;
    const Field field = tokens_[static_cast<std::size_t>(selected_)].field;
    int low = 0, high = 0, digits = 2;
    switch (field) {
    case Field::Hour12: low = 1; high = 12; break;
    case Field::Hour24: high = 23; break;
    case Field::Minute: case Field::Second: high = 59; break;
    case Field::Day: low = 1; high = DaysInMonth(time_.wYear, time_.wMonth); break;
    case Field::Month: case Field::MonthName: low = 1; high = 12; break;
    // Four digits are needed whatever width the format shows. Typing 2024 gives 2, 20 and 202, all
    // below 1601 and not stored, then 2024.
    case Field::Year: low = 1601; high = 9999; digits = 4; break;
    default: return;
    }
    int value = typed_ * 10 + digit;
    // In a 12-hour field, 1 followed by 5 would be 15, so the 5 is taken as a new first digit and
    // the hour becomes 5.
    if (typedDigits_ >= digits || value > high) {
        value = digit;  // a digit that does not fit starts the field again
        typedDigits_ = 0;
    }
    typed_ = value;
    ++typedDigits_;
    if (value >= low && value <= high) {
        // The clock's 12 is stored as 0 within its half of the day.
        SetField(field, field == Field::Hour12 ? value % 12 : value);
        Changed();
    }
    // A full field, or one no further digit could extend, passes on to the next.
    if (typedDigits_ >= digits || value * 10 > high) {
        // Cleared even when no field follows: the last field then stays chosen, and its next digit
        // begins a new number.
        typed_ = 0;
        typedDigits_ = 0;
        for (int next = selected_ + 1; next < static_cast<int>(tokens_.size()); ++next)
            if (Editable(tokens_[static_cast<std::size_t>(next)].field)) {
                Select(next);
                break;
            }
    }
}

// Runs only for changes the user makes; DTM_SETSYSTEMTIME and DTM_SETFORMATW redraw without it.
// The parent gets the whole date and time, not just the field that changed.
void CDateTimePicker::Changed() {
    InvalidateRect(hwnd_, nullptr, TRUE);
    NMDATETIMECHANGE note{};
    note.dwFlags = static_cast<DWORD>(GDT_VALID);
    note.st = time_;
    SendNotify(hwnd_, DTN_DATETIMECHANGE, &note.nmhdr);
}

void CDateTimePicker::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    RECT c = Client();
    const bool enabled = IsWindowEnabled(hwnd_) != 0;
    FillSolid(dc, c, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    DrawEdges(dc, c, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, FontOr(font_));
    SetBkMode(dc, TRANSPARENT);
    // Comes after the font is selected, as the boxes are measured with it. There is one box per
    // token, so the same index serves both lists below.
    std::vector<RECT> boxes = Layout(dc);
    const bool focused = GetFocus() == hwnd_;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const bool highlighted = focused && static_cast<int>(i) == selected_;
        if (highlighted) FillSolid(dc, boxes[i], GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        std::u16string text = TextOf(tokens_[i]);
        // DT_NOPREFIX keeps an ampersand from the format as a character instead of an underline
        // mark.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &boxes[i], DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
    }
    SelectObject(dc, old);
    RECT button = ButtonRect();
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), arrow = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    if (UpDown()) {
        // The middle is found the same way as in WM_LBUTTONDOWN, so the half drawn as up is the
        // half that counts up.
        RECT up{button.left, button.top, button.right, (button.top + button.bottom) / 2};
        RECT down{button.left, up.bottom, button.right, button.bottom};
        for (const RECT& box : {up, down}) {
            FillSolid(dc, box, face);
            DrawEdges(dc, box, light, shadow);
        }
        DrawArrow(dc, up, ArrowDirection::Up, arrow);
        DrawArrow(dc, down, ArrowDirection::Down, arrow);
    } else {
        FillSolid(dc, button, face);
        DrawEdges(dc, button, light, shadow);
        DrawArrow(dc, button, ArrowDirection::Down, arrow);
    }
    EndPaint(hwnd_, &ps);
}

LRESULT CDateTimePicker::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area, so erasing it first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // A number half typed does not outlive a change of focus, and the redraw shows or removes
        // the highlight, which Paint draws only with the focus.
        typed_ = 0;
        typedDigits_ = 0;
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case WM_SETFONT:
        // Only the handle is kept; the font stays its creator's to delete.
        font_ = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_GETDLGCODE: {
        // On a Smartphone up and down move between the dialog's controls; left and right choose
        // the field and digits type it.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Leaving out DLGC_WANTARROWS for these two keys hands them to the dialog. The message is
        // null when the dialog asks in general, and the answer then claims the arrows.
        if (IsSmartphone() && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN))
            return DLGC_WANTCHARS;
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    case WM_KEYDOWN:
        // The key codes of the digit keys equal the characters '0' to '9', so subtracting '0'
        // gives the digit.
        if (wParam >= '0' && wParam <= '9') {
            Type(static_cast<int>(wParam - '0'));
            return 0;
        }
        switch (wParam) {
        case VK_LEFT: StepField(-1); return 0;
        case VK_RIGHT: StepField(+1); return 0;
        case VK_UP: Change(+1); return 0;
        case VK_DOWN: Change(-1); return 0;
        default: return 0;
        }
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd_) SetFocus(hwnd_);
        POINT p = PointOf(lParam);
        RECT button = ButtonRect();
        if (Inside(button, p)) {
            if (UpDown()) Change(p.y < (button.top + button.bottom) / 2 ? +1 : -1);
            return 0;
        }
        HDC dc = GetDC(hwnd_);
        HGDIOBJ old = SelectObject(dc, FontOr(font_));
        // The boxes are measured again with the same font Paint uses, so a click finds the field
        // where it was drawn.
        std::vector<RECT> boxes = Layout(dc);
        SelectObject(dc, old);
        ReleaseDC(hwnd_, dc);
        // Only the horizontal position counts. A click on a literal or a weekday name reaches
        // Select too, which ignores it.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (p.x >= boxes[i].left && p.x < boxes[i].right) Select(static_cast<int>(i));
        return 0;
    }
    case DTM_GETSYSTEMTIME:
        if (!lParam) return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = time_;
        return static_cast<LRESULT>(GDT_VALID);
    case DTM_SETSYSTEMTIME: {
        if (wParam != GDT_VALID || !lParam) return FALSE;
        SYSTEMTIME wanted = *reinterpret_cast<const SYSTEMTIME*>(lParam);
        // Checked before anything is stored, because TextOf indexes the month and day tables with
        // these values. A refused time leaves the old one in place.
        if (!ValidTime(wanted)) return FALSE;
        // The caller's weekday is replaced, so it cannot disagree with the date.
        wanted.wDayOfWeek = static_cast<WORD>(DayOfWeek(wanted.wYear, wanted.wMonth, wanted.wDay));
        time_ = wanted;
        InvalidateRect(hwnd_, nullptr, TRUE);
        return TRUE;
    }
    // A null format goes back to the one the window's style and the locale give.
    case DTM_SETFORMATW: UseFormat(reinterpret_cast<LPCWSTR>(lParam)); return TRUE;
    default: return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace

LRESULT DateTimePickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return StateProc<CDateTimePicker>(hwnd, message, wParam, lParam);
}

}  // namespace zep::ui
