// Drawing: device contexts of memory bitmaps, pens, brushes, fonts (DejaVu Sans and its bold,
// through FreeType), lines, fills, text, blits, icons, gradients and system colours.
//
// Pixels are 32-bit, 0x00RRGGBB in memory bitmaps; icons keep their alpha and are blended. Every
// call checks the kind of each handle it is given (ERROR_INVALID_HANDLE otherwise). A DC holds
// what is selected into it, so an object deleted while selected stays usable by that DC until
// something else is selected. A DC, like its window, belongs to one thread at a time.
#pragma once

#include "zep/resource.h"
#include "zep/winuser.h"

using HDC = struct HDC__*;
using HPEN = struct HPEN__*;
using HFONT = struct HFONT__*;
using COLORREF = DWORD;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct SIZE {
    LONG cx;
    LONG cy;
};
static_assert(sizeof(SIZE) == 8);

inline constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
    LONG lfHeight;  // < 0: character height; > 0: cell height; 0: the system font's
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60);

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

using COLOR16 = USHORT;
struct TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;  // 0..0xFF00
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
static_assert(sizeof(TRIVERTEX) == 16);
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Pens.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_NULL = 5;

// Font weights.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_SWISS = 0x20;

// GetObjectW / GetCurrentObject.
inline constexpr UINT OBJ_PEN = 1;
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;

// GetDeviceCaps.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Raster operations of BitBlt and StretchBlt.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// DrawIconEx.
inline constexpr UINT DI_MASK = 0x1;
inline constexpr UINT DI_IMAGE = 0x2;
inline constexpr UINT DI_NORMAL = 0x3;
inline constexpr UINT DI_DEFAULTSIZE = 0x8;

// DrawTextW.
inline constexpr UINT DT_TOP = 0x0;
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

// ExtTextOutW.
inline constexpr UINT ETO_OPAQUE = 0x2;
inline constexpr UINT ETO_CLIPPED = 0x4;

// System colours (GetSysColor also takes them with SYS_COLOR_INDEX_FLAG set).
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_STATIC = 25;
inline constexpr int COLOR_STATICTEXT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int SYS_COLOR_INDEX_FLAG = 0x40000000;

extern "C" {
// A memory DC (of the screen's format whatever DC is given; NULL is fine) with a 1 x 1 bitmap
// selected until another is.
ZEPPLAT_API HDC CreateCompatibleDC(HDC dc);
ZEPPLAT_API BOOL DeleteDC(HDC dc);
// A bitmap of the screen's format, black; width and height up to 4096 (0 gives 1 x 1).
ZEPPLAT_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
ZEPPLAT_API int GetDeviceCaps(HDC dc, int index);

ZEPPLAT_API HGDIOBJ GetStockObject(int object);
// Returns the object it replaced (NULL and ERROR_INVALID_HANDLE for a bad DC or object). A
// bitmap goes into memory DCs only, and into one DC at a time.
ZEPPLAT_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
ZEPPLAT_API HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
// The object's LOGFONTW, BITMAP or COLORREF (brush) into buffer; with a NULL buffer the size.
ZEPPLAT_API int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

ZEPPLAT_API HPEN CreatePen(int style, int width, COLORREF color);
ZEPPLAT_API HBRUSH CreateSolidBrush(COLORREF color);
ZEPPLAT_API HFONT CreateFontIndirectW(const LOGFONTW* font);
ZEPPLAT_API DWORD GetSysColor(int index);
// A stock brush of that colour (DeleteObject leaves it).
ZEPPLAT_API HBRUSH GetSysColorBrush(int index);

ZEPPLAT_API COLORREF SetTextColor(HDC dc, COLORREF color);
ZEPPLAT_API COLORREF GetTextColor(HDC dc);
ZEPPLAT_API COLORREF SetBkColor(HDC dc, COLORREF color);
ZEPPLAT_API COLORREF GetBkColor(HDC dc);
ZEPPLAT_API int SetBkMode(HDC dc, int mode);
ZEPPLAT_API int GetBkMode(HDC dc);

ZEPPLAT_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
ZEPPLAT_API COLORREF GetPixel(HDC dc, int x, int y);
// The brush may be a system colour index + 1, as for a window class's background.
ZEPPLAT_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outlined with the pen, filled with the brush; right and bottom are outside.
ZEPPLAT_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
ZEPPLAT_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws with the pen up to (not including) the point, which becomes the current position.
ZEPPLAT_API BOOL LineTo(HDC dc, int x, int y);
ZEPPLAT_API BOOL Polyline(HDC dc, const POINT* points, int count);
ZEPPLAT_API BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, LPVOID mesh, ULONG meshCount,
                              ULONG mode);

ZEPPLAT_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
ZEPPLAT_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
// The text's top left at (x, y); rect (with ETO_OPAQUE filled with the background colour, with
// ETO_CLIPPED clipping) may be NULL. dx (the advances) is not supported and must be NULL.
ZEPPLAT_API BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                             const int* dx);
// Returns the height of the text drawn (or measured, with DT_CALCRECT); length -1: terminated.
// '&' marks the next character as a mnemonic and is not drawn ("&&" draws one) unless
// DT_NOPREFIX; DT_VCENTER and DT_BOTTOM need DT_SINGLELINE.
ZEPPLAT_API int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format);

ZEPPLAT_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Nearest pixel; negative sizes (mirroring) are refused with ERROR_INVALID_PARAMETER.
ZEPPLAT_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                            int srcWidth, int srcHeight, DWORD rop);
// Blends the icon by its alpha. Width or height 0: the icon's own size, or with DI_DEFAULTSIZE
// the system's icon size. step and flicker-free brush are not supported (0 and NULL).
ZEPPLAT_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush,
                            UINT flags);
ZEPPLAT_API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
}
