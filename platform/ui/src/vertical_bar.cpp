// The vertical scroll bar drawn inside a control.
#include "vertical_bar.h"

#include <algorithm>

#include "commctrl_common.h"

namespace zep::ui {

// A page of at least 1 and no negative lines or top keep the divisions below valid. A top past the
// last page is accepted here and limited in ThumbRect.
CVerticalBar::CVerticalBar(RECT rect, int lines, int page, int top)
    : rect_(rect), lines_(std::max(lines, 0)), page_(std::max(page, 1)), top_(std::max(top, 0)) {}

// Square arrows, unless the bar is so short that they would leave less than a third for the track:
// 13 wide and 100 high gives 13, 30 high gives 10.
int CVerticalBar::ArrowHeight() const {
    int height = rect_.bottom - rect_.top;
    return std::min<int>(rect_.right - rect_.left, height / 3);
}

int CVerticalBar::TrackLength() const { return std::max(0, static_cast<int>(rect_.bottom - rect_.top) - 2 * ArrowHeight()); }

// The page's share of the track, or all of it when everything fits. A track of 74 with 10 of 40
// lines shown gives 18; with 10 of 1000 it would be 0, so the lower limit of 6 applies.
int CVerticalBar::ThumbLength() const {
    if (lines_ <= page_) return TrackLength();
    int length = static_cast<int>(static_cast<long long>(TrackLength()) * page_ / lines_);
    return std::min(TrackLength(), std::max(length, std::max(6, ArrowHeight() / 2)));
}

RECT CVerticalBar::ThumbRect() const {
    const int trackTop = rect_.top + ArrowHeight();
    const int room = TrackLength() - ThumbLength();
    const int range = lines_ - page_;
    int offset = range > 0 ? static_cast<int>(static_cast<long long>(room) * std::min(top_, range) / range) : 0;
    return RECT{rect_.left, trackTop + offset, rect_.right, trackTop + offset + ThumbLength()};
}

int CVerticalBar::TopForThumbAt(int y) const {
    const int room = TrackLength() - ThumbLength();
    const int range = lines_ - page_;
    if (room <= 0 || range <= 0) return 0;
    int offset = std::clamp(y - static_cast<int>(rect_.top) - ArrowHeight(), 0, room);
    // Rounded to the nearest line, so that the thumb follows the stylus.
    return static_cast<int>((static_cast<long long>(offset) * range + room / 2) / room);
}

// Uses the same ArrowHeight and ThumbRect as Paint, so a tap hits what is drawn there. The arrows
// are tested first; the rest of the track is split by the thumb.
CVerticalBar::Part CVerticalBar::PartAt(POINT p) const {
    if (!Inside(rect_, p)) return Part::None;
    if (p.y < rect_.top + ArrowHeight()) return Part::LineUp;
    if (p.y >= rect_.bottom - ArrowHeight()) return Part::LineDown;
    RECT thumb = ThumbRect();
    if (p.y < thumb.top) return Part::PageUp;
    if (p.y >= thumb.bottom) return Part::PageDown;
    return Part::Thumb;
}

void CVerticalBar::Paint(HDC dc) const {
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), arrow = GetSysColor(COLOR_BTNTEXT);
    FillColor(dc, rect_, GetSysColor(COLOR_SCROLLBAR));
    const int arrowHeight = ArrowHeight();
    RECT up{rect_.left, rect_.top, rect_.right, rect_.top + arrowHeight};
    RECT down{rect_.left, rect_.bottom - arrowHeight, rect_.right, rect_.bottom};
    for (const RECT& box : {up, down}) {
        FillColor(dc, box, face);
        DrawEdges(dc, box, light, shadow);
    }
    DrawArrow(dc, up, ArrowDirection::Up, arrow);
    DrawArrow(dc, down, ArrowDirection::Down, arrow);
    RECT thumb = ThumbRect();
    FillColor(dc, thumb, face);
    DrawEdges(dc, thumb, light, shadow);
}

}  // namespace zep::ui
