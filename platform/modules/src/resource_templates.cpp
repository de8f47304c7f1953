// Readers of dialog templates, menus and soft-key menu bars (zep/resource_format.h). Each
// reads through one bounds-checked cursor and refuses a template that runs past its resource.
#include <optional>

#include "module_resources.h"
#include "zep/resource.h"
#include "zep/winerror.h"

namespace {

using zep::detail::ReadUnaligned;
namespace rsrc = zep::rsrc;

class CTemplateCursor {
public:
    explicit CTemplateCursor(const zep::detail::ResourceBytes& bytes) : bytes_(bytes) {}

    template <class T>
    bool Read(T* out) {
        // at_ moves only past checked bytes, so it never exceeds size and the subtraction cannot
        // wrap.
        if (bytes_.size - at_ < sizeof(T)) return false;
        *out = ReadUnaligned<T>(bytes_.data + at_);
        at_ += sizeof(T);
        return true;
    }

    // A 16-bit count, the units, and one unit of padding after an even count.
    bool ReadText(std::u16string* out) {
        std::uint16_t count = 0;
        if (!Read(&count)) return false;
        // The padding makes the count and the units together a multiple of four bytes: count 4
        // takes 5 units, 2 + 10 = 12 bytes; count 3 takes 3, 2 + 6 = 8. An empty text still has
        // one padding unit.
        std::uint32_t units = count + (count % 2 ? 0u : 1u);
        // Checked before the resize, so a count larger than the resource causes neither an
        // allocation nor a read past the end.
        if ((bytes_.size - at_) / 2 < units) return false;
        out->resize(count);
        if (count) std::memcpy(out->data(), bytes_.data + at_, count * 2u);
        at_ += units * 2;
        return true;
    }

    bool AtEnd() const { return at_ == bytes_.size; }

private:
    zep::detail::ResourceBytes bytes_;
    std::uint32_t at_ = 0;
};

// The cursor over a template, or nullopt with the last error set.
std::optional<CTemplateCursor> OpenTemplate(HMODULE module, std::uint16_t type, WORD id,
                                            const void* out) {
    // Tested before the lookup, so a null target is ERROR_INVALID_PARAMETER even when the resource
    // is missing too.
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto bytes = zep::detail::FindModuleResource(module, type, id);
    if (!bytes) return std::nullopt;
    return CTemplateCursor(*bytes);
}

// Styles, position and size: the same fields in a dialog and in each of its controls.
template <class Record, class Target>
void CopyPlacement(const Record& record, Target& target) {
    target.style = record.style;
    target.exStyle = record.exStyle;
    target.x = record.x;
    target.y = record.y;
    target.cx = record.cx;
    target.cy = record.cy;
}

// Returns false so that a reader can set the error and leave in one statement.
bool Malformed() {
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

// Items lie depth first: an item's header and text, then its children, then its next sibling. The
// recursion therefore shares one cursor, and each level takes up where the level below stopped. It
// sets no last error itself, and out may hold the items read before a failure; LoadMenuTemplate
// handles both by reading into a local menu and calling Malformed.
bool ReadMenuItems(CTemplateCursor& cursor, std::uint32_t count, std::uint32_t depth,
                   std::vector<zep::MenuTemplateItem>* out) {
    // Nesting is bounded here, so the counts in a resource cannot drive the recursion without end.
    if (depth > rsrc::kMaxMenuDepth) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        rsrc::MenuItemHeader header{};
        zep::MenuTemplateItem item;
        if (!cursor.Read(&header) || !cursor.ReadText(&item.text)) return false;
        item.id = header.id;
        item.popup = (header.flags & rsrc::kMenuPopup) != 0;
        item.separator = (header.flags & rsrc::kMenuSeparator) != 0;
        item.grayed = (header.flags & rsrc::kMenuGrayed) != 0;
        item.checked = (header.flags & rsrc::kMenuChecked) != 0;
        // An item that is no popup must have no children; a popup without children passes this
        // test.
        if (!item.popup && header.childCount) return false;
        if (!ReadMenuItems(cursor, header.childCount, depth + 1, &item.items)) return false;
        out->push_back(std::move(item));
    }
    return true;
}

}  // namespace

namespace zep {

bool LoadDialogTemplate(HMODULE module, WORD id, DialogTemplate* out) {
    auto opened = OpenTemplate(module, rsrc::kTypeDialog, id, out);
    if (!opened) return false;
    CTemplateCursor& cursor = *opened;
    rsrc::DialogHeader header{};
    // Filled as a local and moved to *out after the last check, so a failed call leaves the
    // caller's template unchanged.
    DialogTemplate dialog;
    if (!cursor.Read(&header) || !cursor.ReadText(&dialog.caption) ||
        !cursor.ReadText(&dialog.fontFace))
        return Malformed();
    CopyPlacement(header, dialog);
    dialog.fontPointSize = header.fontPointSize;
    dialog.fontWeight = header.fontWeight;
    dialog.fontItalic = header.fontItalic != 0;
    for (std::uint16_t i = 0; i < header.controlCount; ++i) {
        rsrc::ControlHeader c{};
        DialogControl control;
        if (!cursor.Read(&c) || !cursor.ReadText(&control.className) ||
            !cursor.ReadText(&control.text))
            return Malformed();
        CopyPlacement(c, control);
        control.id = c.id;
        control.textResourceId = c.textResourceId;
        dialog.controls.push_back(std::move(control));
    }
    // Left-over bytes mean that the counts and the data disagree, so they are refused like missing
    // ones.
    if (!cursor.AtEnd()) return Malformed();
    *out = std::move(dialog);
    return true;
}

bool LoadMenuTemplate(HMODULE module, WORD id, MenuTemplate* out) {
    auto opened = OpenTemplate(module, rsrc::kTypeMenu, id, out);
    if (!opened) return false;
    CTemplateCursor& cursor = *opened;
    rsrc::MenuHeader header{};
    MenuTemplate menu;
    if (!cursor.Read(&header) || !ReadMenuItems(cursor, header.count, 1, &menu.items) ||
        !cursor.AtEnd())
        return Malformed();
    *out = std::move(menu);
    return true;
}

// A menu bar is stored as raw data, and no mark of its kind is tested here. What tells it from
// other raw data is the size: the header and exactly buttonCount records must fill the resource.
bool LoadMenuBarResource(HMODULE module, WORD id, MenuBarResource* out) {
    auto opened = OpenTemplate(module, rsrc::kTypeRcData, id, out);
    if (!opened) return false;
    CTemplateCursor& cursor = *opened;
    rsrc::MenuBarHeader header{};
    MenuBarResource bar;
    if (!cursor.Read(&header)) return Malformed();
    bar.menuId = header.menuId;
    for (std::uint16_t i = 0; i < header.buttonCount; ++i) {
        rsrc::MenuBarButtonRecord record{};
        if (!cursor.Read(&record)) return Malformed();
        bar.buttons.push_back({record.image, record.command, record.state, record.style,
                               record.stringId, record.subMenu});
    }
    if (!cursor.AtEnd()) return Malformed();
    *out = std::move(bar);
    return true;
}

}  // namespace zep
