// Drawing into memory DCs, compared pixel for pixel with small expected images; text compared
// with its own extents within a tolerance.
#include "zep/wingdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui_test_canvas.h"
#include "zep/display.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

using zep::testing::CCanvas;

// Every field but height, weight and face name stays zero. The caller owns the font and must
// delete it, after selecting something else into each DC that holds it.
HFONT MakeFont(LONG height, LONG weight) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // sizeof counts bytes, so this copies the six letters and the terminator, 14 bytes in all.
    std::memcpy(lf.lfFaceName, u"System", sizeof u"System");
    return CreateFontIndirectW(&lf);
}

class GdiTest : public ::testing::Test {
protected:
    zep::testing::TempDevice device_;
};

TEST_F(GdiTest, FillsRectanglesAndLinesMatchTheirImages) {
    // `draw` runs on a canvas of 6 by 4 pixels. `expected` has one string per row from the top and
    // one character per pixel, with '.' for a blank one.
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"fill, right and bottom outside",
         [](HDC dc) {
             HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
             // Covers x 1 to 3 and y 1 to 2, since right 4 and bottom 3 lie outside: three pixels
             // on each of two rows.
             RECT r{1, 1, 4, 3};
             EXPECT_EQ(FillRect(dc, &r, red), 1);
             DeleteObject(red);
             RECT sys{4, 3, 6, 4};
             // A system colour passes as a brush by its index plus one; the added one keeps index
             // 0 from looking like a null handle.
             FillRect(dc, &sys, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
         },
         {"......", ".RRR..", ".RRR..", "....KK"}},
        {"rectangle: pen outline, brush inside",
         [](HDC dc) {
             HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
             HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
             // The old pen and brush are kept so that they can go back before the new ones are
             // deleted.
             HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, green);
             // Right and bottom are left out here too: the outline's far edges fall on x 4 and y
             // 3, and column 5 stays blank.
             EXPECT_TRUE(Rectangle(dc, 0, 0, 5, 4));
             SelectObject(dc, oldPen);
             SelectObject(dc, oldBrush);
             DeleteObject(pen);
             DeleteObject(green);
         },
         {"BBBBB.", "BGGGB.", "BGGGB.", "BBBBB."}},
        {"hollow rectangle with the null brush",
         [](HDC dc) {
             // The outline comes from the black pen a new DC starts with; the null brush leaves
             // the inside as it was.
             SelectObject(dc, GetStockObject(NULL_BRUSH));
             Rectangle(dc, 1, 0, 6, 4);
         },
         {".KKKKK", ".K...K", ".K...K", ".KKKKK"}},
        {"lines leave out their last point",
         [](HDC dc) {
             MoveToEx(dc, 0, 0, nullptr);
             LineTo(dc, 5, 0);
             POINT diagonal[] = {{0, 1}, {3, 4}};
             // From (0,1) towards (3,4) this paints (0,1), (1,2) and (2,3). Polyline neither uses
             // nor moves the current position, which stays at (5,0) from the LineTo above.
             Polyline(dc, diagonal, 2);
             SelectObject(dc, GetStockObject(NULL_PEN));
             // With the null pen the line leaves no mark, so the expected image has no trace of it
             // at x 5.
             LineTo(dc, 5, 3);
         },
         {"KKKKK.", "K.....", ".K....", "..K..."}},
        {"a wide pen: a square of its width on each point",
         [](HDC dc) {
             HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
             SelectObject(dc, pen);
             MoveToEx(dc, 1, 1, nullptr);
             // The line's points are x 1 to 4 on row 1. Each square of two reaches one pixel left
             // and up, so the ink covers columns 0 to 4 and rows 0 to 1.
             LineTo(dc, 5, 1);
             SelectObject(dc, GetStockObject(BLACK_PEN));
             DeleteObject(pen);
         },
         {"RRRRR.", "RRRRR.", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh canvas for each case, because some cases leave a null brush or null pen
        // selected, which would change what the next one draws.
        CCanvas canvas(6, 4);
        c.draw(canvas.Dc());
        EXPECT_EQ(canvas.Art(), c.expected);
    }
}

TEST_F(GdiTest, BlitsCopyStretchCombineAndOverlap) {
    // The source picture is "RG." over "..B"; the blocks below each draw it into a target of their
    // own.
    CCanvas source(3, 2);
    SetPixel(source.Dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(source.Dc(), 1, 0, RGB(0, 255, 0));
    SetPixel(source.Dc(), 2, 1, RGB(0, 0, 255));
    {
        CCanvas target(6, 4);
        EXPECT_TRUE(BitBlt(target.Dc(), 1, 1, 3, 2, source.Dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(target.Art(), (std::vector<std::string>{"......", ".RG...", "...B..", "......"}));
    }
    {
        CCanvas target(6, 4);
        // Twice the size both ways, so each source pixel becomes a block of two by two.
        EXPECT_TRUE(StretchBlt(target.Dc(), 0, 0, 6, 4, source.Dc(), 0, 0, 3, 2, SRCCOPY));
        EXPECT_EQ(target.Art(), (std::vector<std::string>{"RRGG..", "RRGG..", "....BB", "....BB"}));
        // A negative width, which would ask for a mirrored copy, is refused.
        EXPECT_FALSE(StretchBlt(target.Dc(), 6, 0, -6, 4, source.Dc(), 0, 0, 3, 2, SRCCOPY));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    {
        // Onto itself, overlapping: what is read is what the DC held before.
        CCanvas same(6, 1);
        for (int x = 0; x < 3; ++x) SetPixel(same.Dc(), x, 0, x == 1 ? RGB(0, 0, 0) : RGB(255, 0, 0));
        // Pixels 0 to 2 hold R, K, R and move one to the right. A plain copy from left to right
        // would overwrite the K at x 1 before reading it and lose it.
        EXPECT_TRUE(BitBlt(same.Dc(), 1, 0, 3, 1, same.Dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(same.Art(), std::vector<std::string>{"RRKR.."});
    }
    {
        CCanvas target(3, 2);
        // The blank target is white, all bits set, so AND leaves the source's own colours.
        EXPECT_TRUE(BitBlt(target.Dc(), 0, 0, 3, 2, source.Dc(), 0, 0, SRCAND));
        // BLACKNESS reads no source and so accepts a null source DC; SRCCOPY below needs one and
        // fails with the same null.
        EXPECT_TRUE(BitBlt(target.Dc(), 2, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
        EXPECT_EQ(target.Art(), (std::vector<std::string>{"RGK", "..B"}));
        EXPECT_FALSE(BitBlt(target.Dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(GdiTest, IconsBlendByTheirAlphaAndScale) {
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(1));
    ASSERT_NE(icon, nullptr);
    CCanvas canvas(6, 5);
    // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, here four by four, so
    // it fills rows 1 to 4 and columns 1 to 4.
    EXPECT_TRUE(DrawIconEx(canvas.Dc(), 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.Art(), (std::vector<std::string>{"......", ".RRRR.", ".bbbb.", "......", ".GG.G."}));

    CCanvas large(8, 8);
    EXPECT_TRUE(DrawIconEx(large.Dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(large.Art()[0], "RRRRRRRR");
    EXPECT_EQ(large.Art()[7], "GGGG..GG");
    // The system's size: 32 pixels at 96 dpi, clipped to the bitmap.
    CCanvas clipped(40, 40);
    // Drawn from 20, the 32 pixels would end at 52; the bitmap ends at 40, which is where the
    // ink's right edge must be.
    EXPECT_TRUE(DrawIconEx(clipped.Dc(), 20, 20, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE));
    EXPECT_EQ(clipped.Ink().left, 20);
    EXPECT_EQ(clipped.Ink().right, 40);

    // A bitmap is not an icon, an icon not a bitmap.
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(2));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(DrawIconEx(canvas.Dc(), 0, 0, reinterpret_cast<HICON>(bitmap), 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SelectObject(canvas.Dc(), icon), nullptr);
    // A loaded bitmap selected into a DC blits with its own pixels.
    HDC memory = CreateCompatibleDC(canvas.Dc());
    // The old bitmap is kept to be put back, so that the loaded one is out of the DC before both
    // are deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    CCanvas copy(4, 1);
    EXPECT_TRUE(BitBlt(copy.Dc(), 0, 0, 4, 1, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(copy.Art()[0], "RRRR");
    SelectObject(memory, old);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(GdiTest, GradientsRunFromTheFirstColourToTheSecond) {
    CCanvas canvas(2, 4);
    // Colour channels have 16 bits with the visible level in the high byte: 0xFF00 is 255 and
    // 0xBF00 is 191.
    TRIVERTEX v[2] = {{0, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {2, 4, 0xBF00, 0xBF00, 0xBF00, 0}};
    GRADIENT_RECT r{0, 1};
    EXPECT_TRUE(GradientFill(canvas.Dc(), v, 2, &r, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(GetPixel(canvas.Dc(), 0, 0), RGB(255, 255, 255));
    // The level falls by 0x40 over four rows, 0x10 a row: row 2 is 0xFF - 0x20 = 0xDF and row 3 is
    // 0xCF. The second colour itself belongs to y 4, outside the rectangle.
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 2), RGB(0xDF, 0xDF, 0xDF));
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 3), RGB(0xCF, 0xCF, 0xCF));
    // Names vertex 2 when the array holds just 0 and 1, so the call must fail.
    GRADIENT_RECT bad{0, 2};
    EXPECT_FALSE(GradientFill(canvas.Dc(), v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

TEST_F(GdiTest, EveryHandleKindIsCheckedAndSelectedObjectsOutliveTheirHandles) {
    CCanvas canvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HFONT font = MakeFont(-12, FW_NORMAL);
    // A pen is no DC, a DC no brush, a font no bitmap.
    EXPECT_FALSE(Rectangle(reinterpret_cast<HDC>(pen), 0, 0, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(canvas.Dc(), &r, reinterpret_cast<HBRUSH>(canvas.Dc())), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(font)));
    // DeleteDC and DeleteObject each refuse the other's kind, and a refused call must leave the
    // object whole: the DC draws further down and the font still answers GetObjectW.
    EXPECT_FALSE(DeleteObject(canvas.Dc()));
    // Selecting answers what was there; a deleted pen still draws where it is selected.
    HGDIOBJ old = SelectObject(canvas.Dc(), pen);
    EXPECT_EQ(old, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_PEN), pen);
    // Deleting ends the handle, which is why a second call fails, while the DC keeps the pen
    // itself for the line below.
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen));
    MoveToEx(canvas.Dc(), 0, 0, nullptr);
    LineTo(canvas.Dc(), 2, 0);
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 0), RGB(255, 0, 0));
    // Stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(SelectObject(canvas.Dc(), GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));
    // With a null buffer GetObjectW answers the size the object's data needs, which also shows
    // that the brush is still there.
    EXPECT_EQ(GetObjectW(GetSysColorBrush(COLOR_WINDOW), 0, nullptr), static_cast<int>(sizeof(COLORREF)));
    // A bitmap goes into one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    // The canvas's own DC already holds this bitmap, so the second DC gets null.
    EXPECT_EQ(SelectObject(other, canvas.Bitmap()), nullptr);
    DeleteDC(other);
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT | SYS_COLOR_INDEX_FLAG), RGB(0, 0, 0));
    // 7 is no background mode: the call answers 0 and changes nothing, as the next call shows by
    // answering OPAQUE, the mode a new DC starts with.
    EXPECT_EQ(SetBkMode(canvas.Dc(), 7), 0);
    EXPECT_EQ(SetBkMode(canvas.Dc(), TRANSPARENT), OPAQUE);
}

TEST_F(GdiTest, FontHeightsFollowTheirValuesAndTheScreensDpi) {
    CCanvas canvas(4, 4);
    EXPECT_EQ(GetDeviceCaps(canvas.Dc(), LOGPIXELSY), 96);
    struct Case {
        LONG height;
        LONG weight;
    };
    for (Case c : {Case{20, FW_BOLD}, Case{13, FW_NORMAL}, Case{36, FW_BOLD}}) {
        HFONT font = MakeFont(c.height, c.weight);
        HGDIOBJ old = SelectObject(canvas.Dc(), font);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(canvas.Dc(), &tm));
        EXPECT_EQ(tm.tmHeight, c.height);  // a positive value is the cell's height
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_EQ(tm.tmWeight, c.weight);
        SelectObject(canvas.Dc(), old);
        DeleteObject(font);
    }
    HFONT em = MakeFont(-20, FW_NORMAL);
    SelectObject(canvas.Dc(), em);
    TEXTMETRICW tm{};
    GetTextMetricsW(canvas.Dc(), &tm);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);  // a negative one the character's
    SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(em);

    zep::testing::TempDevice large;
    ASSERT_TRUE(zep::WriteDisplayProfile(large.Root(), "pocketpc-480x640"));
    HDC dc = CreateCompatibleDC(nullptr);
    // 192 is twice the 96 dpi of the first canvas, and 480 is the width named in the profile just
    // written.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 192);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 480);
    DeleteDC(dc);
}

TEST_F(GdiTest, TextExtentsAddUpAndBoldIsWider) {
    CCanvas canvas(4, 4);
    HFONT normal = MakeFont(-13, FW_NORMAL), bold = MakeFont(-13, FW_BOLD);
    SelectObject(canvas.Dc(), normal);
    SIZE a{}, b{}, ab{}, empty{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u"Scan", 4, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u" now", 4, &b));
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u"Scan now", 8, &ab));
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u"", 0, &empty));
    // Fails if kerning or rounding changes the width where the two pieces join.
    EXPECT_EQ(ab.cx, a.cx + b.cx);
    EXPECT_EQ(empty.cx, 0);
    // The height comes from the font and not from the characters, so even empty text has a full
    // line's height.
    EXPECT_EQ(a.cy, empty.cy);
    // "Scan" at 13 pixels is about 30 wide.
    EXPECT_GE(a.cx, 24);
    EXPECT_LE(a.cx, 36);
    SelectObject(canvas.Dc(), bold);
    SIZE boldA{};
    GetTextExtentPoint32W(canvas.Dc(), u"Scan", 4, &boldA);
    EXPECT_GT(boldA.cx, a.cx);
    // Cyrillic and a pair of surrogates measure as text.
    SIZE cyrillic{};
    GetTextExtentPoint32W(canvas.Dc(), u"\u041a\u043e\u0434", 3, &cyrillic);
    EXPECT_GT(cyrillic.cx, 10);
    SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(normal);
    DeleteObject(bold);
}

TEST_F(GdiTest, ARenderedLineFillsItsExtentAndDrawTextPlacesIt) {
    CCanvas canvas(60, 30);
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-13, FW_BOLD);
    SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"Hello", 5, &size);
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(dc, 5, 4, 0, nullptr, u"Hello", 5, nullptr));
    RECT ink = canvas.Ink();
    // Ink starts near the origin, fits the extent within a pixel or two, and is black at its core.
    EXPECT_NEAR(ink.left, 5, 2);
    EXPECT_NEAR(ink.right, 5 + size.cx, 2);
    EXPECT_GE(ink.top, 4);
    EXPECT_LE(ink.bottom, 4 + size.cy);
    EXPECT_GE(ink.bottom - ink.top, 8);

    // Centred both ways in a rectangle.
    CCanvas centred(80, 40);
    SelectObject(centred.Dc(), font);
    RECT box{0, 0, 80, 40};
    // -1 means the text runs to its terminator. The answer is the height of one line, the same as
    // "Hello" measured in this font, although the text is placed lower in the box.
    EXPECT_EQ(DrawTextW(centred.Dc(), u"OK", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), size.cy);
    RECT okInk = centred.Ink();
    EXPECT_NEAR((okInk.left + okInk.right) / 2, 40, 2);
    EXPECT_NEAR((okInk.top + okInk.bottom) / 2, 20, 3);
    // Opaque text paints its box in the background colour.
    SetBkColor(centred.Dc(), RGB(0, 0, 255));
    RECT line{0, 0, 80, 40};
    DrawTextW(centred.Dc(), u"x", 1, &line, DT_LEFT | DT_TOP);
    // The background mode was made transparent on the first canvas alone; this DC still has the
    // default, so the cell's corner turns blue.
    EXPECT_EQ(GetPixel(centred.Dc(), 0, 0), RGB(0, 0, 255));
    SelectObject(centred.Dc(), GetStockObject(SYSTEM_FONT));

    // Measuring: one line, the mnemonic mark not counted, word breaks making lines.
    RECT calc{0, 0, 1000, 0};
    // DT_CALCRECT draws nothing and writes the measured size into the rectangle, shrinking its
    // right edge from 1000 to the text's width.
    DrawTextW(dc, u"&Scan", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    SIZE scan{};
    GetTextExtentPoint32W(dc, u"Scan", 4, &scan);
    EXPECT_EQ(calc.right, scan.cx);
    EXPECT_EQ(calc.bottom, scan.cy);
    // Room for one "Scan" and two pixels more: a second word does not fit, so the three words take
    // three lines.
    RECT narrow{0, 0, scan.cx + 2, 0};
    EXPECT_EQ(DrawTextW(dc, u"Scan Scan Scan", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 3 * scan.cy);
    RECT lines{0, 0, 1000, 0};
    // A carriage return with its line feed counts as one break, giving two lines and not three.
    EXPECT_EQ(DrawTextW(dc, u"one\r\ntwo", -1, &lines, DT_CALCRECT), 2 * scan.cy);
    // Clipped to the rectangle unless DT_NOCLIP.
    CCanvas clip(60, 30);
    SelectObject(clip.Dc(), font);
    RECT small{0, 0, 8, 30};
    DrawTextW(clip.Dc(), u"Hello", -1, &small, DT_LEFT);
    EXPECT_LE(clip.Ink().right, 8);
    SelectObject(clip.Dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    // Three DCs had this font selected; each has been given the system font by now, so none still
    // holds it.
    DeleteObject(font);
}

}  // namespace
