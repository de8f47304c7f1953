// Internal to the layer: the vertical scroll bar a control draws inside its own client area (the
// list view's), over a range of lines of which a page is shown from the top line on.
#pragma once

#include "zep/wingdi.h"

namespace zep::ui {

class CVerticalBar {
public:
    enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

    CVerticalBar(RECT rect, int lines, int page, int top);

    Part PartAt(POINT p) const;
    RECT ThumbRect() const;
    // The top line that puts the thumb's top edge at y.
    int TopForThumbAt(int y) const;
    void Paint(HDC dc) const;

private:
    int ArrowHeight() const;
    int TrackLength() const;
    int ThumbLength() const;

    RECT rect_;
    int lines_;
    int page_;
    int top_;
};

}  // namespace zep::ui
