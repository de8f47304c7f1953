// The HTML viewer: a child window of class "DISPLAYCLASS" that shows a page of HTML handed to it
// in pieces, and tells its parent when the user activates one of the page's links.
//
//   InitHTMLControl(instance);                      // registers "DISPLAYCLASS" (once is enough)
//   HWND view = CreateWindowExW(0, u"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE, ...);
//   SendMessageW(view, DTM_ADDTEXTW, FALSE, (LPARAM)u"<h1>Title</h1><p>...");   // any number
//   SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);      // lays the page out and shows it
//
// WM_SETTEXT replaces the page with its text (laid out at once; the empty text clears it) and
// DTM_CLEAR empties it. The page scrolls vertically: the window's own scroll bar (WS_VSCROLL)
// shows while the page is longer than the window, and the keys up and down move to the previous
// or next link in view (else a line), left and right a page. In a dialog the viewer takes the
// arrow keys, and the action key while a link has the focus (WM_GETDLGCODE). A tap
// on a link, or the action key on the link that has the focus (marked with a dotted frame), sends
// the parent WM_NOTIFY with an NM_HTMLVIEW record whose code is NM_HOTSPOT and whose target is
// the link's href as the page wrote it. On a Smartphone the first link in view has the focus as
// soon as the page is shown. Messages that carry text are taken only from the window's own
// process.
#pragma once

#include "zep/winuser.h"

inline constexpr UINT DTM_ADDTEXT = WM_USER + 101;   // lParam: 8-bit text (code page of the device)
inline constexpr UINT DTM_ADDTEXTW = WM_USER + 102;  // lParam: UTF-16 text
inline constexpr UINT DTM_ENDOFSOURCE = WM_USER + 104;
inline constexpr UINT DTM_CLEAR = WM_USER + 113;
// wParam of DTM_ADDTEXT and DTM_ADDTEXTW: TRUE for plain text, shown as it stands (line breaks
// kept), FALSE for HTML.

inline constexpr UINT NM_HOTSPOT = WM_USER + 101;

// The record of NM_HOTSPOT; the texts live until the notification returns.
struct NM_HTMLVIEW {
    NMHDR hdr;
    LPCWSTR szTarget;  // the link's href, "" when it has none
    LPCWSTR szData;    // NULL: the viewer has no forms
    DWORD dwCookie;
    LPCWSTR szExInfo;  // the link's text
};

inline constexpr char16_t kHtmlViewClass[] = u"DISPLAYCLASS";

extern "C" {
// Registers the window class "DISPLAYCLASS" for the process; TRUE also when it is registered
// already. The instance is the caller's module (kept as the class's).
ZEPPLAT_API BOOL InitHTMLControl(HINSTANCE instance);
}
