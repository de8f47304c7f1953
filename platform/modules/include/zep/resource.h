// Module resources: every module (program, shared library, resource-only library) carries its
// own, written by the resource compiler (tools/zeprc) from a text description and found
// through the module's handle. Ids are 16-bit integers (MAKEINTRESOURCEW); named resources do
// not exist here. A module handle of NULL means the process image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/wintypes.h"

using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;
using HICON = struct HICON__*;
using HBITMAP = struct HBITMAP__*;
using HGDIOBJ = void*;

inline LPCWSTR MAKEINTRESOURCEW(std::uintptr_t id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline const LPCWSTR RT_MENU = MAKEINTRESOURCEW(4);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const LPCWSTR RT_VERSION = MAKEINTRESOURCEW(16);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

extern "C" {
// A resource by id and type (both MAKEINTRESOURCEW). ERROR_RESOURCE_DATA_NOT_FOUND when the
// module has no resources at all, ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND
// when it lacks the type or the id, ERROR_INVALID_HANDLE for a handle that names no loaded module.
ZEPPLAT_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's data inside the module: valid while the module stays loaded; never freed.
ZEPPLAT_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
ZEPPLAT_API LPVOID LockResource(HGLOBAL data);
ZEPPLAT_API DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies string id into buffer: at most capacity - 1 characters, always terminated; returns the
// count copied. 0 for an id the module lacks (or holds empty), with the buffer emptied
// (ERROR_RESOURCE_NAME_NOT_FOUND); a NULL buffer or a capacity of 0 returns 0 with
// ERROR_INVALID_PARAMETER (the read-only pointer form is not offered).
ZEPPLAT_API int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int capacity);

// The icon of that id: shared, the same handle for every load from one module, released with
// the module (DestroyIcon of a shared icon succeeds and keeps it, as on the device).
ZEPPLAT_API HICON LoadIconW(HMODULE module, LPCWSTR name);
ZEPPLAT_API BOOL DestroyIcon(HICON icon);
// A new bitmap of that id for each call; the caller deletes it with DeleteObject.
ZEPPLAT_API HBITMAP LoadBitmapW(HMODULE module, LPCWSTR name);
// Deletes a bitmap, pen, brush or font (drawing: zep/wingdi.h); stock objects stay. FALSE with
// ERROR_INVALID_HANDLE for anything else.
ZEPPLAT_API BOOL DeleteObject(HGDIOBJ object);

// Version resources. A module file by its device name or path, as LoadLibraryW finds it (the
// process's own image too). The file is read, never loaded: its code does not run.
// ERROR_RESOURCE_TYPE_NOT_FOUND when it has no version resource, ERROR_FILE_NOT_FOUND when
// there is no such module.
ZEPPLAT_API DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
ZEPPLAT_API BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Only "\" (the VS_FIXEDFILEINFO) is answered; any other block fails.
ZEPPLAT_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length);
}

namespace zep {

// The pixels of an icon or bitmap handle: 32-bit ARGB (0xAARRGGBB), rows from the top.
struct ImagePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;
};
// false (ERROR_INVALID_HANDLE) when the handle is no icon or bitmap.
ZEPPLAT_API bool GetImagePixels(HANDLE image, ImagePixels* out);

// Readers of the templates that dialogs, menus and soft-key bars are made from. Each returns
// false with ERROR_RESOURCE_NAME_NOT_FOUND (or the error of FindResourceW) when the module lacks
// the resource, ERROR_INVALID_DATA when it is malformed and ERROR_INVALID_PARAMETER for a NULL out.

struct DialogControl {
    std::u16string className;  // "BUTTON", "EDIT", "STATIC", "SysListView32", ...
    std::u16string text;
    WORD textResourceId = 0;   // not 0: the text names a resource (an icon static's icon)
    WORD id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string caption;
    std::u16string fontFace;  // empty with fontPointSize 0: the system font
    WORD fontPointSize = 0;
    WORD fontWeight = 0;
    bool fontItalic = false;
    std::vector<DialogControl> controls;
};
ZEPPLAT_API bool LoadDialogTemplate(HMODULE module, WORD id, DialogTemplate* out);

struct MenuTemplateItem {
    std::u16string text;
    WORD id = 0;
    bool popup = false;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuTemplateItem> items;  // a popup's items
};
struct MenuTemplate {
    std::vector<MenuTemplateItem> items;  // the top-level items (popups, as a rule)
};
ZEPPLAT_API bool LoadMenuTemplate(HMODULE module, WORD id, MenuTemplate* out);

// A soft-key bar (RCDATA): the menu its popups come from and its buttons.
inline constexpr WORD kMenuBarNoImage = 0xFFFE;
inline constexpr WORD kMenuBarNoMenu = 0xFFFF;
struct MenuBarButton {
    WORD image = kMenuBarNoImage;
    WORD command = 0;
    WORD state = 0;  // TBSTATE_* bits
    WORD style = 0;  // TBSTYLE_* bits
    WORD stringId = 0;
    WORD subMenu = kMenuBarNoMenu;  // index of the popup of menuId it opens
};
struct MenuBarResource {
    WORD menuId = 0;
    std::vector<MenuBarButton> buttons;
};
ZEPPLAT_API bool LoadMenuBarResource(HMODULE module, WORD id, MenuBarResource* out);

}  // namespace zep
