// Painting windows: window DCs, update regions and WM_PAINT, and the device's screen.
//
// Each top-level window draws into a surface of its own, a file of the device's hidden folder
// "\.zep\surfaces" that every process of the device maps ("<pid>-<serial>.surface": a
// SurfaceHeader and the pixels, replaced whole by a rename when the window's size changes). A
// child draws into its top-level window's surface, clipped to itself and to every parent. The
// screen is composed when it is looked at (zep::CaptureScreen, used by the presenters): the
// surfaces of the visible top-level windows of every live process, by the device's one z-order
// (topmost windows above the others), over the desktop's colour. So a window uncovered by another
// process's window needs no repaint, and a process that dies takes its windows off the screen.
//
// The update region is one rectangle per window (the union of what was invalidated). Invalidating
// a window with no update region posts it WM_PAINT; BeginPaint takes the region (sending
// WM_ERASEBKGND first when asked to erase) and DefWindowProcW validates a WM_PAINT it is given.
// Invalidating a window invalidates its children that overlap, which paint after it.
#pragma once

#include "zep/resource.h"
#include "zep/wingdi.h"

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // TRUE: the window must erase its background itself
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

extern "C" {
// A DC of the window's client area, released with ReleaseDC or, at the latest, with the window.
// NULL gives the screen's DC: it measures text and answers GetDeviceCaps, and draws nothing.
ZEPPLAT_API HDC GetDC(HWND hwnd);
ZEPPLAT_API int ReleaseDC(HWND hwnd, HDC dc);
ZEPPLAT_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
ZEPPLAT_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// NULL rect: the whole client area. Windows of this process only.
ZEPPLAT_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
ZEPPLAT_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
ZEPPLAT_API BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window has an update region.
ZEPPLAT_API BOOL UpdateWindow(HWND hwnd);
}

namespace zep {

// The device's screen as the user sees it now: rows of 0xFFRRGGBB, the profile's size.
ZEPPLAT_API bool CaptureScreen(ImagePixels* out);

}  // namespace zep
