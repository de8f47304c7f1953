// The "EDIT" class: a single line (password characters, digits only, a length limit) or several
// lines wrapped at words, read-only or not, scrolled by a vertical bar (WS_VSCROLL). The
// caret, the selection, the keys (and the handheld's Back key, which deletes on a Smartphone
// while there is something to delete) and taps.
#include <algorithm>
#include <vector>

#include "control_common.h"
#include "zep/display.h"
#include "zep/input.h"

namespace zep::ui {
namespace {

// The limit a new edit starts with, and the one EM_LIMITTEXT restores when it is given 0.
constexpr std::size_t kMaxLimit = 0x7FFFFFFE;

// A shown line as a range of indexes into text_. The length leaves out the line break and the
// space at which the line was wrapped.
struct CLine {
    std::size_t start;
    std::size_t length;
};

// A DC for measuring text in a font.
class CMeasure {
public:
    // Takes the screen's DC, so text can be measured outside WM_PAINT, and gives it back in the
    // destructor.
    explicit CMeasure(HFONT font) : dc_(GetDC(nullptr)) { SelectObject(dc_, FontOr(font)); }
    ~CMeasure() { ReleaseDC(nullptr, dc_); }
    CMeasure(const CMeasure&) = delete;
    CMeasure& operator=(const CMeasure&) = delete;
    int Width(std::u16string_view text) const {
        SIZE size{};
        if (!text.empty()) GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    int Height() const {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        return tm.tmHeight;
    }

private:
    HDC dc_;
};

// The state behind one edit window. It keeps the text itself, and lines_ is derived from it: a
// change of the text, the font or the size must be followed by Layout before anything looks up a
// line. Typing and deleting go through Replace, caret moves through Moved. The anchor and the
// caret are indexes from 0 to the text's length, and the two together are the selection.
class CEdit {
public:
    CEdit(HWND hwnd, const CREATESTRUCTW& create) : hwnd_(hwnd) {
        // The text given at creation is copied here because WM_GETTEXT and the painting read
        // text_, not a text kept by the window.
        if (create.lpszName) text_ = create.lpszName;
        if (create.style & ES_PASSWORD) passwordChar_ = u'*';
        // Comes after the password test so that ES_MULTILINE wins when both styles are set.
        if (create.style & ES_MULTILINE) passwordChar_ = 0;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CREATE:
            Layout();
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            Layout();
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) Redraw();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE:
            // The wrapping and the number of visible lines depend on the client size.
            Layout();
            Redraw();
            return 0;
        case WM_SETTEXT:
            SetText(lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
            return TRUE;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            // The count in wParam includes the terminator: a buffer of 5 takes 4 characters and
            // the zero.
            std::size_t n = std::min<std::size_t>(text_.size(), wParam - 1);
            std::copy_n(text_.data(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(text_.size());
        case WM_ENABLE:
            Redraw();
            return 0;
        case WM_GETDLGCODE:
            return DialogCode(reinterpret_cast<const MSG*>(lParam));
        case WM_SETFOCUS:
            focused_ = true;
            // The caret exists only while the edit has the focus. It is one pixel wide, which the
            // width sums in ShowCaretLine and LineLeft allow for.
            CreateCaret(hwnd_, nullptr, 1, LineHeight());
            PlaceCaret();
            ShowCaret(hwnd_);
            Redraw();
            NotifyParent(hwnd_, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            tracking_ = false;
            DestroyCaret();
            Redraw();
            NotifyParent(hwnd_, EN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            Char(static_cast<char16_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            if (!IsWindowEnabled(hwnd_)) return 0;
            if (GetFocus() != hwnd_) SetFocus(hwnd_);
            if (GetFocus() != hwnd_) return 0;  // the parent sent the focus elsewhere
            // Setting both collapses the selection to the tapped place; the moves that follow
            // shift caret_ alone, so the selection grows from there.
            anchor_ = caret_ = IndexAt(PointOf(lParam));
            tracking_ = true;
            Moved();
            return 0;
        case WM_MOUSEMOVE:
            if (tracking_) {
                caret_ = IndexAt(PointOf(lParam));
                Moved();
            }
            return 0;
        case WM_LBUTTONUP:
            tracking_ = false;
            return 0;
        case WM_VSCROLL: {
            SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
            if (!GetScrollInfo(hwnd_, SB_VERT, &info)) return 0;
            ScrollTo(ScrollBarTarget(info, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam))));
            return 0;
        }
        case EM_GETSEL: {
            // The caret may lie before the anchor after a selection made backwards, so the two are
            // put in order for the caller.
            DWORD start = static_cast<DWORD>(std::min(anchor_, caret_)), end = static_cast<DWORD>(std::max(anchor_, caret_));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
            // The packed answer has 16 bits for each end, and larger positions are held at 0xFFFF.
            // The pointers above receive the full values.
            return static_cast<LRESULT>(std::min<DWORD>(start, 0xFFFF) | (std::min<DWORD>(end, 0xFFFF) << 16));
        }
        case EM_SETSEL: {
            // Read as signed, because -1 has a meaning: as the start it drops the selection at the
            // caret, as the end it stands for the end of the text. So 0 and -1 select everything.
            const auto start = static_cast<LONG_PTR>(static_cast<std::intptr_t>(wParam));
            const LONG_PTR end = lParam;
            if (start < 0) {
                anchor_ = caret_;
            } else {
                anchor_ = std::min<std::size_t>(static_cast<std::size_t>(start), text_.size());
                caret_ = end < 0 ? text_.size() : std::min<std::size_t>(static_cast<std::size_t>(end), text_.size());
            }
            // Several lines stay where they are (EM_SCROLLCARET scrolls).
            if (!Multiline()) ShowCaretLine();
            PlaceCaret();
            Redraw();
            return 0;
        }
        case EM_REPLACESEL:
            if (lParam) Replace(reinterpret_cast<LPCWSTR>(lParam));
            return 0;
        case EM_LIMITTEXT:
            // A lower limit does not shorten text already there; it takes effect at the next
            // Replace.
            limit_ = wParam == 0 ? kMaxLimit : static_cast<std::size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(limit_);
        case EM_SETPASSWORDCHAR:
            if (Multiline()) return 0;
            passwordChar_ = static_cast<char16_t>(wParam);
            Layout();
            Redraw();
            return 0;
        case EM_GETPASSWORDCHAR:
            return passwordChar_;
        case EM_SETREADONLY: {
            DWORD style = StyleOf(hwnd_);
            SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
            Redraw();
            return TRUE;
        }
        case EM_GETMODIFY:
            return modified_ ? TRUE : FALSE;
        case EM_SETMODIFY:
            modified_ = wParam != 0;
            return 0;
        case EM_SETINPUTMODE:
            inputMode_ = lParam;
            return TRUE;
        case EM_GETINPUTMODE:
            return inputMode_;
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(Multiline() ? lines_.size() : 1);
        case EM_GETFIRSTVISIBLELINE:
            return static_cast<LRESULT>(Multiline() ? firstLine_ : 0);
        case EM_LINEINDEX: {
            std::size_t line = static_cast<std::intptr_t>(wParam) < 0 ? LineOf(caret_) : wParam;
            if (!Multiline()) return line == 0 ? 0 : -1;
            return line < lines_.size() ? static_cast<LRESULT>(lines_[line].start) : -1;
        }
        case EM_LINELENGTH: {
            if (!Multiline()) return static_cast<LRESULT>(text_.size());
            std::size_t index = static_cast<std::intptr_t>(wParam) < 0 ? caret_ : wParam;
            // The message names a character, not a line: the line holding it is looked up, and an
            // index past the end means the last line.
            return static_cast<LRESULT>(lines_[LineOf(std::min(index, text_.size()))].length);
        }
        case EM_LINEFROMCHAR: {
            std::size_t index = static_cast<std::intptr_t>(wParam) < 0 ? caret_ : wParam;
            return static_cast<LRESULT>(Multiline() ? LineOf(std::min(index, text_.size())) : 0);
        }
        case EM_GETLINE: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer) return 0;
            // The caller puts the buffer's capacity in its first word. It must be read before the
            // copy, which overwrites it.
            const std::size_t capacity = *reinterpret_cast<WORD*>(buffer);
            // A line number past the end becomes an empty range, so nothing is copied and the
            // answer is 0.
            CLine line = Multiline() ? (wParam < lines_.size() ? lines_[wParam] : CLine{0, 0}) : CLine{0, text_.size()};
            std::size_t n = std::min(capacity, line.length);
            std::copy_n(text_.data() + line.start, n, buffer);  // not terminated, as on the device
            return static_cast<LRESULT>(n);
        }
        case EM_LINESCROLL:
            if (Multiline()) ScrollTo(static_cast<std::ptrdiff_t>(firstLine_) + static_cast<LONG>(lParam));
            return TRUE;
        case EM_SCROLL: {
            if (!Multiline()) return FALSE;
            // Built from the edit's own lines, so the message also works without a scroll bar.
            // With 10 lines and 4 visible the first line can be at most 6, and the range ends at 6
            // + 4 - 1 = 9.
            SCROLLINFO info{sizeof info, SIF_ALL, 0, static_cast<int>(MaxFirstLine() + VisibleLines() - 1),
                            static_cast<UINT>(VisibleLines()), static_cast<int>(firstLine_), 0};
            std::size_t before = firstLine_;
            ScrollTo(ScrollBarTarget(info, static_cast<WORD>(wParam), 0));
            // The low word holds the lines moved as 16 bits; one line up comes out as 0xFFFF,
            // which is -1 when read as signed.
            return MAKELPARAM(static_cast<WORD>(firstLine_ - before), TRUE);
        }
        case EM_SCROLLCARET:
            ShowCaretLine();
            return TRUE;
        case EM_GETRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = TextRect();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        }
    }

private:
    bool Multiline() const { return (StyleOf(hwnd_) & ES_MULTILINE) != 0; }
    bool ReadOnly() const { return (StyleOf(hwnd_) & ES_READONLY) != 0; }
    void Redraw() { InvalidateRect(hwnd_, nullptr, TRUE); }
    // The masked text is exactly as long as the real one, so indexes into text_ also fit what is
    // shown.
    std::u16string Shown() const { return passwordChar_ ? std::u16string(text_.size(), passwordChar_) : text_; }
    int LineHeight() const { return CMeasure(font_).Height(); }

    RECT TextRect() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        const DWORD style = StyleOf(hwnd_);
        const int border = (style & WS_BORDER) || (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ? 1 : 0;
        // The negative amounts shrink the rectangle: 2 pixels at the sides and 1 at the top and
        // bottom, plus 1 all round for a border.
        InflateBy(&r, -(border + 2), -(border + 1));
        return r;
    }
    static void InflateBy(RECT* r, int dx, int dy) {
        r->left -= dx;
        r->right += dx;
        r->top -= dy;
        r->bottom += dy;
        // In a very small window the margins could cross over; this leaves an empty rectangle
        // instead of an inverted one.
        r->right = std::max(r->right, r->left);
        r->bottom = std::max(r->bottom, r->top);
    }
    std::size_t VisibleLines() const {
        RECT r = TextRect();
        // At least 1 even when the window is lower than a line, so the scrolling sums always have
        // a line to work with. The inner max avoids a division by zero.
        return std::max<std::size_t>(1, static_cast<std::size_t>((r.bottom - r.top) / std::max(1, LineHeight())));
    }
    std::size_t MaxFirstLine() const { return lines_.size() > VisibleLines() ? lines_.size() - VisibleLines() : 0; }

    // Tells the dialog manager which keys the edit keeps. Without a key message it answers in
    // general; with one, the answer depends on whether that key would do something here now. A key
    // not claimed is left to the dialog, for instance to move the focus.
    LRESULT DialogCode(const MSG* msg) const {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL;
        const bool smartphone = IsSmartphone();
        if (!msg || msg->message != WM_KEYDOWN) return code | (smartphone ? 0 : DLGC_WANTARROWS);
        const UINT vk = static_cast<UINT>(msg->wParam);
        // Enter is claimed only when Char would really insert a break; otherwise it stays with the
        // dialog.
        if (Multiline() && vk == VK_RETURN && (StyleOf(hwnd_) & ES_WANTRETURN) && !ReadOnly()) return code | DLGC_WANTMESSAGE;
        // The Back key deletes while there is something before the caret or selected.
        if (smartphone && vk == VK_TBACK && !ReadOnly() && (caret_ > 0 || anchor_ != caret_)) return code | DLGC_WANTMESSAGE;
        if (vk == VK_UP || vk == VK_DOWN) {
            if (!smartphone) return code | DLGC_WANTARROWS;
            // On a Smartphone the lines scroll until the end, then the focus moves on.
            if (!Multiline()) return code;
            const bool up = vk == VK_UP;
            if (ReadOnly()) return up ? (firstLine_ > 0 ? code | DLGC_WANTARROWS : code)
                                      : (firstLine_ < MaxFirstLine() ? code | DLGC_WANTARROWS : code);
            // The arrow is kept while there is a line to go to; from the first line up or the last
            // line down it is left to the dialog.
            std::size_t line = LineOf(caret_);
            return (up ? line > 0 : line + 1 < lines_.size()) ? code | DLGC_WANTARROWS : code;
        }
        return code | (smartphone ? 0 : DLGC_WANTARROWS);
    }

    // Wraps the text into lines that fit the text rectangle, at spaces where it can.
    void Layout() {
        lines_.clear();
        if (!Multiline()) {
            // A single line still has one entry in lines_, so LineOf gives 0 for it.
            lines_.push_back({0, text_.size()});
            ShowCaretLine();
            return;
        }
        CMeasure measure(font_);
        const RECT r = TextRect();
        const int width = std::max<int>(1, r.right - r.left);
        std::size_t i = 0;
        for (;;) {
            std::size_t end = text_.find_first_of(u"\r\n", i);
            if (end == std::u16string::npos) end = text_.size();
            Wrap(measure, i, end, width);
            if (end == text_.size()) break;
            // A carriage return with its line feed is one break: in "ab\r\ncd" the break is found
            // at 2 and the next line starts at 4. Either character alone also ends a line.
            i = end + (text_[end] == u'\r' && end + 1 < text_.size() && text_[end + 1] == u'\n' ? 2 : 1);
            // Text that ends in a break gets an empty last line, where the caret can stand. Empty
            // text gets its one line from Wrap, so a layout always leaves at least one.
            if (i == text_.size()) {
                lines_.push_back({i, 0});
                break;
            }
        }
        // The bar's range has to be right before ShowCaretLine, which may set a new position in
        // it.
        UpdateBar();
        ShowCaretLine();
    }

    void Wrap(const CMeasure& measure, std::size_t start, std::size_t end, int width) {
        if (start == end) {
            lines_.push_back({start, 0});
            return;
        }
        while (start < end) {
            std::size_t fit = 0;
            int used = 0;
            while (start + fit < end) {
                int w = measure.Width(std::u16string_view(text_).substr(start + fit, 1));
                // The first character is taken even when it is wider than the line; otherwise fit
                // would stay 0 and the outer loop would not move on.
                if (used + w > width && fit > 0) break;
                used += w;
                ++fit;
            }
            if (start + fit == end) {
                lines_.push_back({start, fit});
                return;
            }
            // Back to the last space, which stays at the end of its line.
            std::size_t k = start + fit;
            while (k > start && text_[k] != u' ') --k;
            // For "hello world" with room for 8 characters the search goes back from index 8 to
            // the space at 5: the line gets 0 to 5 and the next starts at 6. A word with no space
            // to break at is cut where the room ends.
            std::size_t next = k > start ? k + 1 : start + fit;
            lines_.push_back({start, (k > start ? k : start + fit) - start});
            start = next;
        }
    }

    void UpdateBar() {
        if (!(StyleOf(hwnd_) & WS_VSCROLL)) return;
        // Fewer lines after a deletion may leave the old first line beyond the last allowed one.
        firstLine_ = std::min(firstLine_, MaxFirstLine());
        // SIF_DISABLENOSCROLL greys a bar that is not needed instead of hiding it, so the width
        // the lines were just wrapped to stays the same.
        SCROLLINFO info{sizeof info, SIF_ALL | SIF_DISABLENOSCROLL, 0,
                        static_cast<int>(std::max<std::size_t>(lines_.size(), 1) - 1),
                        static_cast<UINT>(VisibleLines()), static_cast<int>(firstLine_), 0};
        SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    }

    std::size_t LineOf(std::size_t index) const {
        // Searches from the end for the last line that starts at or before the index. An index on
        // a break or on the space at a wrap therefore counts with the line before it.
        for (std::size_t l = lines_.size(); l-- > 0;)
            if (lines_[l].start <= index) return l;
        return 0;
    }

    void ScrollTo(std::ptrdiff_t line) {
        std::size_t first = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(line, 0, static_cast<std::ptrdiff_t>(MaxFirstLine())));
        // When nothing moves there is no redraw and no EN_VSCROLL, so a scroll past either end
        // stays quiet.
        if (first == firstLine_) return;
        firstLine_ = first;
        if (StyleOf(hwnd_) & WS_VSCROLL) SetScrollPos(hwnd_, SB_VERT, static_cast<int>(firstLine_), TRUE);
        PlaceCaret();
        Redraw();
        NotifyParent(hwnd_, EN_VSCROLL);
    }

    // Scrolls so that the caret can be seen.
    void ShowCaretLine() {
        if (Multiline()) {
            std::size_t line = LineOf(caret_);
            if (line < firstLine_) ScrollTo(static_cast<std::ptrdiff_t>(line));
            else if (line >= firstLine_ + VisibleLines())
                ScrollTo(static_cast<std::ptrdiff_t>(line + 1 - VisibleLines()));
            return;
        }
        // A caret left of the shown part becomes its first character. The loop below then drops
        // characters from the left until the caret fits, with one pixel kept for the caret itself.
        firstChar_ = std::min(firstChar_, caret_);
        const RECT r = TextRect();
        CMeasure measure(font_);
        const std::u16string shown = Shown();
        while (firstChar_ < caret_ &&
               measure.Width(std::u16string_view(shown).substr(firstChar_, caret_ - firstChar_)) > r.right - r.left - 1)
            ++firstChar_;
    }

    // The caret's top left in client coordinates.
    POINT CaretPoint() const {
        const RECT r = TextRect();
        CMeasure measure(font_);
        if (Multiline()) {
            std::size_t line = LineOf(caret_);
            int x = r.left + measure.Width(std::u16string_view(text_).substr(lines_[line].start, caret_ - lines_[line].start));
            int y = r.top + static_cast<int>(line - std::min(line, firstLine_)) * measure.Height();
            // A caret on a line scrolled off the top is put one line above the window, where it
            // cannot be seen.
            if (line < firstLine_) y = -measure.Height();
            return POINT{x, y};
        }
        const std::u16string shown = Shown();
        return POINT{LineLeft(measure, shown) +
                         measure.Width(std::u16string_view(shown).substr(firstChar_, caret_ - firstChar_)),
                     SingleLineTop(measure)};
    }

    int SingleLineTop(const CMeasure& measure) const {
        const RECT r = TextRect();
        // Centres the line vertically; a font taller than the rectangle starts at its top.
        return r.top + std::max(0, (static_cast<int>(r.bottom - r.top) - measure.Height()) / 2);
    }

    // Where the single line's visible text starts (centred or right-aligned text moves).
    int LineLeft(const CMeasure& measure, const std::u16string& shown) const {
        const RECT r = TextRect();
        const DWORD align = StyleOf(hwnd_) & (ES_CENTER | ES_RIGHT);
        // Centring and right alignment apply only while the whole text is in view; once characters
        // are scrolled off the left, the text starts at the left edge.
        if (align == ES_LEFT || firstChar_ > 0) return r.left;
        int free = static_cast<int>(r.right - r.left) - measure.Width(shown);
        if (free <= 0) return r.left;
        // Right-aligned text stops one pixel short, which leaves room for the caret after the last
        // character.
        return r.left + (align == ES_CENTER ? free / 2 : free - 1);
    }

    void PlaceCaret() {
        // The caret belongs to the thread, not to this window: without the focus, setting its
        // position would move the caret of another control.
        if (!focused_) return;
        POINT p = CaretPoint();
        SetCaretPos(p.x, p.y);
    }

    // The character index nearest to a point.
    std::size_t IndexAt(POINT p) const {
        CMeasure measure(font_);
        const RECT r = TextRect();
        std::u16string shown = Shown();
        CLine line{firstChar_, shown.size() - firstChar_};
        int left = LineLeft(measure, shown);
        if (Multiline()) {
            int row = (p.y - r.top) / std::max(1, measure.Height());
            // Points above the text give the first line shown, and points below the last line give
            // the last line.
            std::size_t l = std::min<std::size_t>(firstLine_ + static_cast<std::size_t>(std::max(row, 0)), lines_.size() - 1);
            line = lines_[l];
            left = r.left;
        }
        int x = left;
        for (std::size_t i = 0; i < line.length; ++i) {
            int w = measure.Width(std::u16string_view(shown).substr(line.start + i, 1));
            // The middle of a character decides: with one 10 wide at x = 20, a tap at 24 puts the
            // caret before it and one at 25 goes on to the next.
            if (p.x < x + w / 2) return line.start + i;
            x += w;
        }
        return line.start + line.length;
    }

    void Moved() {
        // Scrolling comes first, because the caret's place is worked out from the first character
        // or line shown.
        ShowCaretLine();
        PlaceCaret();
        Redraw();
    }

    void SetText(std::u16string_view text) {
        text_ = text;
        // Reset before Layout, which scrolls to the caret: the old indexes may lie beyond the end
        // of the new text. The length limit is not applied to text set this way.
        anchor_ = caret_ = 0;
        firstChar_ = firstLine_ = 0;
        modified_ = false;
        Layout();
        if (StyleOf(hwnd_) & WS_VSCROLL) SetScrollPos(hwnd_, SB_VERT, 0, TRUE);
        PlaceCaret();
        Redraw();
        // A multi-line edit tells nothing of a text set by its parent.
        if (!Multiline()) Changed();
    }

    void Changed() {
        // EN_UPDATE goes out before EN_CHANGE, both after the new text is in place, so the parent
        // can read it in either handler.
        NotifyParent(hwnd_, EN_UPDATE);
        NotifyParent(hwnd_, EN_CHANGE);
    }

    // Replaces the selection with text, as much of it as the limit leaves room for.
    void Replace(std::u16string_view text) {
        const DWORD style = StyleOf(hwnd_);
        // Works on a copy, since the case styles, the removal of breaks and the limit all change
        // what is put in. The read-only style is not looked at here: Char and Key check it, and
        // EM_REPLACESEL goes through regardless.
        std::u16string insert(text);
        if (style & ES_UPPERCASE)
            for (auto& c : insert) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        if (style & ES_LOWERCASE)
            for (auto& c : insert) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        if (!Multiline()) std::erase_if(insert, [](char16_t c) { return c == u'\r' || c == u'\n'; });
        const std::size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
        const std::size_t kept = text_.size() - (to - from);
        // The selected text makes room: with a limit of 10, 8 characters and 3 of them selected, 5
        // are kept and 5 may come in. The test also keeps the unsigned subtraction from wrapping
        // when the text is already over the limit.
        const std::size_t room = kept >= limit_ ? 0 : limit_ - kept;
        bool cut = insert.size() > room;
        if (cut) insert.resize(room);
        // Nothing to insert and nothing to delete: the text does not count as modified, and the
        // parent is told only if the limit was the cause.
        if (insert.empty() && from == to) {
            if (cut) NotifyParent(hwnd_, EN_MAXTEXT);
            return;
        }
        text_.replace(from, to - from, insert);
        // The caret goes behind the new text with no selection, and it must be set before Layout,
        // which scrolls to it.
        anchor_ = caret_ = from + insert.size();
        modified_ = true;
        Layout();
        Moved();
        Changed();
        if (cut) NotifyParent(hwnd_, EN_MAXTEXT);
    }

    void DeleteBack() {
        if (anchor_ == caret_) {
            if (caret_ == 0) return;
            anchor_ = caret_ - 1;
            // A carriage return and line feed go together, since half a break would still end a
            // line.
            if (caret_ >= 2 && text_[caret_ - 2] == u'\r' && text_[caret_ - 1] == u'\n') anchor_ = caret_ - 2;
        }
        // The character to delete has been selected above, so replacing the selection with nothing
        // removes it; a selection that was already there goes the same way.
        Replace(u"");
    }

    void Char(char16_t c) {
        if (ReadOnly() || !IsWindowEnabled(hwnd_)) return;
        if (c == u'\b') {
            DeleteBack();
            return;
        }
        if (c == u'\r') {
            // The break is stored as two characters, the form Layout and DeleteBack treat as one.
            if (Multiline() && (StyleOf(hwnd_) & ES_WANTRETURN)) Replace(u"\r\n");
            return;
        }
        // Other control characters, such as those typed with Ctrl, are dropped.
        if (c < u' ') return;
        // ES_NUMBER filters typed characters only; WM_SETTEXT and EM_REPLACESEL do not pass here.
        if ((StyleOf(hwnd_) & ES_NUMBER) && (c < u'0' || c > u'9')) return;
        Replace(std::u16string_view(&c, 1));
    }

    void Key(UINT vk) {
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        auto move = [&](std::size_t to) {
            caret_ = to;
            // Without Shift the anchor follows the caret and the selection ends; with Shift it
            // stays, and the selection stretches.
            if (!shift) anchor_ = caret_;
            Moved();
        };
        switch (vk) {
        case VK_LEFT:
            // With a selection, an arrow without Shift just goes to its edge on that side and does
            // not step further.
            if (!shift && anchor_ != caret_) return move(std::min(anchor_, caret_));
            return move(caret_ > 0 ? caret_ - 1 : 0);
        case VK_RIGHT:
            if (!shift && anchor_ != caret_) return move(std::max(anchor_, caret_));
            return move(std::min(caret_ + 1, text_.size()));
        case VK_HOME:
            return move(Multiline() ? lines_[LineOf(caret_)].start : 0);
        case VK_END: {
            if (!Multiline()) return move(text_.size());
            const CLine& line = lines_[LineOf(caret_)];
            return move(line.start + line.length);
        }
        case VK_UP:
        case VK_DOWN: {
            if (!Multiline()) return;
            // A read-only text scrolls by a line and leaves the caret where it is.
            if (ReadOnly()) return ScrollTo(static_cast<std::ptrdiff_t>(firstLine_) + (vk == VK_UP ? -1 : 1));
            std::size_t line = LineOf(caret_);
            if ((vk == VK_UP && line == 0) || (vk == VK_DOWN && line + 1 >= lines_.size())) return;
            // The column is counted in characters, not pixels. Going from column 12 to a line of 5
            // characters lands at its end, and the 12 is not remembered for the next step.
            const std::size_t column = caret_ - lines_[line].start;
            const CLine& next = lines_[vk == VK_UP ? line - 1 : line + 1];
            return move(next.start + std::min(column, next.length));
        }
        case VK_DELETE:
            if (ReadOnly()) return;
            // Selects the character after the caret. At the end of the text nothing gets selected,
            // and the empty Replace returns without a change.
            if (anchor_ == caret_ && caret_ < text_.size()) caret_ = caret_ + 1;
            Replace(u"");
            return;
        case VK_TBACK:
            // The handheld's Back key (the dialog manager hands it over only while it deletes).
            if (IsSmartphone() && !ReadOnly()) DeleteBack();
            return;
        default:
            return;
        }
    }

    void Paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        if (!dc) return;
        RECT client;
        GetClientRect(hwnd_, &client);
        const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
        // A read-only or disabled edit asks the parent for colours as a static control does, so
        // the parent can tell the two cases apart.
        HBRUSH brush = PrepareControlDC(hwnd_, dc, ReadOnly() || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, font_);
        FillRect(dc, &client, brush);
        if ((StyleOf(hwnd_) & WS_BORDER) || (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
            FrameRect(dc, client, GetSysColor(COLOR_WINDOWFRAME), 1);
        const RECT r = TextRect();
        // Read back after the parent has had its say, and kept because drawing the selected run
        // changes the DC's colour.
        const COLORREF ink = GetTextColor(dc);
        CMeasure measure(font_);
        const int height = measure.Height();
        const std::u16string shown = Shown();
        const std::size_t selFrom = std::min(anchor_, caret_), selTo = std::max(anchor_, caret_);
        // The selection is hidden while another window has the focus, unless ES_NOHIDESEL asks for
        // it to stay.
        const bool showSelection = selFrom != selTo && (focused_ || (StyleOf(hwnd_) & ES_NOHIDESEL));
        auto drawLine = [&](CLine line, int x, int y) {
            // Three runs: before, inside and after the selection.
            std::size_t cuts[4] = {line.start, std::clamp(selFrom, line.start, line.start + line.length),
                                   std::clamp(selTo, line.start, line.start + line.length), line.start + line.length};
            // For a line from 10 to 18 and a selection from 12 to 15 the cuts are 10, 12, 15 and
            // 18. With no selection to show, the first run is made to cover the whole line.
            if (!showSelection) cuts[1] = cuts[2] = cuts[3];
            for (int run = 0; run < 3; ++run) {
                std::u16string_view part = std::u16string_view(shown).substr(cuts[run], cuts[run + 1] - cuts[run]);
                if (part.empty()) continue;
                int w = measure.Width(part);
                const bool selected = run == 1;
                if (selected) FillSolid(dc, {x, y, x + w, y + height}, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
                // Clipping to the text rectangle keeps long text and a partly visible last line
                // off the border and the margins.
                ExtTextOutW(dc, x, y, ETO_CLIPPED, &r, part.data(), static_cast<UINT>(part.size()), nullptr);
                x += w;
            }
        };
        if (Multiline()) {
            for (std::size_t l = firstLine_; l < lines_.size(); ++l) {
                int y = r.top + static_cast<int>(l - firstLine_) * height;
                // Lines below the rectangle are not measured or drawn, so painting a long text
                // costs no more than what is in view.
                if (y >= r.bottom) break;
                drawLine(lines_[l], r.left, y);
            }
        } else {
            drawLine(CLine{firstChar_, shown.size() - firstChar_}, LineLeft(measure, shown), SingleLineTop(measure));
        }
        RECT caret;
        // The background fill above has painted over the caret, so it is drawn again as the last
        // step.
        if (focused_ && CaretShownIn(hwnd_, &caret)) FillSolid(dc, caret, GetSysColor(COLOR_WINDOWTEXT));
        EndPaint(hwnd_, &ps);
    }

    HWND hwnd_;
    HFONT font_ = nullptr;
    std::u16string text_;
    std::size_t anchor_ = 0;  // the selection runs from anchor_ to caret_
    std::size_t caret_ = 0;
    std::size_t limit_ = kMaxLimit;
    std::size_t firstChar_ = 0;  // single line: the first character shown
    std::size_t firstLine_ = 0;  // several lines: the first line shown
    std::vector<CLine> lines_;
    // Zero means the text is shown as it is.
    char16_t passwordChar_ = 0;
    bool modified_ = false;
    bool focused_ = false;
    bool tracking_ = false;
    // Kept for the program to set and ask for; the edit itself does not act on it.
    LPARAM inputMode_ = EIM_SPELL;
};

}  // namespace

// StateProc makes a CEdit for each window of the class, from WM_NCCREATE until it is destroyed.
void RegisterEditClass() { RegisterControlClass(WC_EDIT, &StateProc<CEdit>); }

}  // namespace zep::ui
