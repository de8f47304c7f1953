// The resources of a module as the resource compiler (tools/zeprc) writes them and the layer
// reads them: one blob, carried in an ELF note of the module, so that every module finds its
// own resources through its own program headers and never through a symbol name.
//
// All numbers are little-endian. The blob is a header, a directory of entries sorted by
// (type, id) and the data of each entry at a 4-aligned offset from the start of the blob.
#pragma once

#include <cstdint>

namespace zep::rsrc {

// The note that carries the blob: owner "ZEP" (with its terminator), type kNoteType.
inline constexpr char kNoteOwner[] = "ZEP";
inline constexpr std::uint32_t kNoteType = 0x5A525331;  // "ZRS1"

inline constexpr std::uint32_t kBlobMagic = 0x5345525A;  // "ZRES"
inline constexpr std::uint32_t kBlobVersion = 1;

struct BlobHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t count;  // directory entries after the header
    std::uint32_t reserved;
};
static_assert(sizeof(BlobHeader) == 16);

struct DirectoryEntry {
    std::uint16_t type;  // one of the types below
    std::uint16_t id;
    std::uint32_t offset;  // from the start of the blob
    std::uint32_t size;
};
static_assert(sizeof(DirectoryEntry) == 12);

// Resource types, numbered as the device numbered them.
inline constexpr std::uint16_t kTypeBitmap = 2;
inline constexpr std::uint16_t kTypeMenu = 4;
inline constexpr std::uint16_t kTypeDialog = 5;
inline constexpr std::uint16_t kTypeString = 6;
inline constexpr std::uint16_t kTypeRcData = 10;
inline constexpr std::uint16_t kTypeGroupIcon = 14;
inline constexpr std::uint16_t kTypeVersion = 16;

// Icons and bitmaps: the header, then width * height pixels, 32-bit ARGB (0xAARRGGBB), rows
// from the top.
struct ImageHeader {
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(ImageHeader) == 8);
inline constexpr std::uint32_t kMaxImageSide = 4096;

// Strings: bundle id (string id / 16) + 1 holds sixteen strings, each a 16-bit count of UTF-16
// code units followed by that many units, no terminator; an absent string has count 0.
inline constexpr std::uint16_t StringBundleId(std::uint16_t stringId) {
    return static_cast<std::uint16_t>(stringId / 16 + 1);
}

// Counted text inside dialogs and menus: a 16-bit count, then the UTF-16 code units, padded
// with one unit when the count is even, so that what follows stays 4-aligned.

// Dialogs: the header, caption, font face, then count controls, each a ControlHeader, class
// name and text (the text is ignored when textResourceId is not 0: an icon static names its
// icon that way).
struct DialogHeader {
    std::uint32_t style;
    std::uint32_t exStyle;
    std::int16_t x, y, cx, cy;  // dialog units
    std::uint16_t controlCount;
    std::uint16_t fontPointSize;  // 0: no font of its own
    std::uint16_t fontWeight;
    std::uint16_t fontItalic;
};
static_assert(sizeof(DialogHeader) == 24);

struct ControlHeader {
    std::uint32_t style;
    std::uint32_t exStyle;
    std::int16_t x, y, cx, cy;  // dialog units
    std::uint16_t id;
    std::uint16_t textResourceId;
};
static_assert(sizeof(ControlHeader) == 20);

// Menus: count top-level items, each a MenuItemHeader and its text, followed by its
// childCount items when it is a popup.
struct MenuItemHeader {
    std::uint16_t flags;  // kMenu* below
    std::uint16_t id;
    std::uint16_t childCount;
    std::uint16_t reserved;
};
static_assert(sizeof(MenuItemHeader) == 8);
struct MenuHeader {
    std::uint32_t count;
};
static_assert(sizeof(MenuHeader) == 4);
inline constexpr std::uint16_t kMenuGrayed = 0x0001;
inline constexpr std::uint16_t kMenuChecked = 0x0008;
inline constexpr std::uint16_t kMenuPopup = 0x0010;
inline constexpr std::uint16_t kMenuSeparator = 0x0800;
inline constexpr std::uint32_t kMaxMenuDepth = 8;

// Soft-key menu bars are RCDATA: a menu id, a button count, then the buttons, all 16-bit words.
struct MenuBarHeader {
    std::uint16_t menuId;
    std::uint16_t buttonCount;
};
static_assert(sizeof(MenuBarHeader) == 4);
struct MenuBarButtonRecord {
    std::uint16_t image;     // 0xFFFE: no image
    std::uint16_t command;
    std::uint16_t state;     // TBSTATE_* bits
    std::uint16_t style;     // TBSTYLE_* bits
    std::uint16_t stringId;  // the button's text
    std::uint16_t reserved;
    std::uint16_t subMenu;   // index of the popup of the menu it opens, 0xFFFF for none
};
static_assert(sizeof(MenuBarButtonRecord) == 14);

}  // namespace zep::rsrc
