// Internal to the layer: the HTML viewer's vertical scroll bar, a track with a thumb at the right
// edge of the view: its geometry, what a tap on it does and how it is drawn.
#pragma once

#include "zep/wingdi.h"

namespace zep::ui {

class CHtmlScrollBar {
public:
    // The bar's rectangle (client coordinates), the page's height and the view's.
    void Place(const RECT& bar, int total, int page) {
        bar_ = bar;
        total_ = total;
        page_ = page;
    }
    const RECT& Rect() const { return bar_; }
    int MaxTop() const { return total_ > page_ ? total_ - page_ : 0; }
    // The thumb for a page scrolled to top.
    RECT Thumb(int top) const;
    // Where a tap at y falls: -1 above the thumb, 0 on it, 1 below.
    int Part(int top, int y) const;
    // The page's top that puts the thumb's top at thumbTop (track coordinates from the bar's top).
    int TopForThumb(int thumbTop) const;
    void Draw(HDC dc, int top) const;

private:
    int ThumbLength() const;

    RECT bar_{};
    int total_ = 0;
    int page_ = 0;
};

}  // namespace zep::ui
