// A memory DC with a white bitmap of its own, for the drawing tests.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zep/wingdi.h"

namespace zep::testing {

class CCanvas {
public:
    CCanvas(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~CCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }

    // One character a pixel: '.' white, K black, R red, G green, B blue, b half blue on white.
    std::vector<std::string> Art() const {
        static const std::map<COLORREF, char> names = {
            {RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), 'K'},   {RGB(255, 0, 0), 'R'},
            {RGB(0, 255, 0), 'G'},     {RGB(0, 0, 255), 'B'}, {RGB(127, 127, 255), 'b'}};
        std::vector<std::string> rows;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x) {
                auto it = names.find(GetPixel(dc_, x, y));
                row += it == names.end() ? '?' : it->second;
            }
            rows.push_back(row);
        }
        return rows;
    }
    // The box of pixels that are not white.
    RECT Ink() const {
        RECT box{width_, height_, 0, 0};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace zep::testing
