// The HTML viewer's scroll bar: a thumb as long as the view is of the page, where the view is.
#include "html_scroll_bar.h"

#include <algorithm>

#include "zep/display.h"

namespace zep::ui {

// Converts between a page's scroll position and a thumb's place on the track, and paints both.
// Place has to supply the rectangle and heights first; the scroll position is passed in, not kept.
// Thumb and TopForThumb reverse each other apart from rounding, both relying on ThumbLength and
// MaxTop.
int CHtmlScrollBar::ThumbLength() const {
    const int track = bar_.bottom - bar_.top;
    if (total_ <= 0 || page_ >= total_) return track;
    const int least = std::min(track, ScaleToDisplay(10));
    // A track of 200 with 300 of 1200 lines in view gives a thumb of 50.
    return std::max(least, static_cast<int>(static_cast<long long>(track) * page_ / total_));
}

RECT CHtmlScrollBar::Thumb(int top) const {
    const int track = bar_.bottom - bar_.top, length = ThumbLength(), maxTop = MaxTop();
    const int offset = maxTop > 0 ? static_cast<int>(static_cast<long long>(track - length) * std::clamp(top, 0, maxTop) / maxTop) : 0;
    return {bar_.left, bar_.top + offset, bar_.right, bar_.top + offset + length};
}

int CHtmlScrollBar::Part(int top, int y) const {
    RECT thumb = Thumb(top);
    if (y < thumb.top) return -1;
    return y >= thumb.bottom ? 1 : 0;
}

int CHtmlScrollBar::TopForThumb(int thumbTop) const {
    const int room = (bar_.bottom - bar_.top) - ThumbLength(), maxTop = MaxTop();
    // A thumb that fills the track cannot move; returning here also avoids dividing by zero.
    if (room <= 0) return 0;
    return static_cast<int>(static_cast<long long>(std::clamp(thumbTop, 0, room)) * maxTop / room);
}

void CHtmlScrollBar::Draw(HDC dc, int top) const {
    FillRect(dc, &bar_, GetSysColorBrush(COLOR_SCROLLBAR));
    RECT thumb = Thumb(top);
    HGDIOBJ pen = SelectObject(dc, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
    HGDIOBJ brush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
    Rectangle(dc, thumb.left, thumb.top, thumb.right, thumb.bottom);
    SelectObject(dc, brush);
    // Only the pen was created here, and it can be deleted once the old one is selected again.
    DeleteObject(SelectObject(dc, pen));
}

}  // namespace zep::ui
