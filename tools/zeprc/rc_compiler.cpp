/*
 * Compiles a resource description into binary resources keyed by type and id. Compile sets up the
 * lexer and calls Statement until the text ends; each statement handler parses with one token of
 * lookahead, packs its result into a CBytes and hands it to Add. Strings are the exception: they
 * are collected first and written in bundles after the last statement. Parsing functions return
 * false on failure, and Fail keeps the message, so callers just pass the false up.
 */
#include "rc_compiler.h"

#include <fstream>
#include <iterator>

#include "image_files.h"
#include "zep/resource.h"
#include "zep/resource_format.h"
#include "zep/text.h"

namespace zep::rc {
namespace {

// Names a description may use in styles and states, with the device's values.
const std::map<std::string, std::uint32_t>& Constants() {
    // Built once, on the first call. Lookups compare exactly, so the names are case-sensitive.
    static const std::map<std::string, std::uint32_t> constants = {
        {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
        {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
        {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
        {"WS_EX_TOPMOST", 0x00000008}, {"WS_EX_CLIENTEDGE", 0x00000200},
        {"WS_EX_STATICEDGE", 0x00020000}, {"WS_EX_NODRAG", 0x40000000},
        {"WS_EX_CAPTIONOKBTN", 0x80000000},
        {"DS_ABSALIGN", 0x01}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3},
        {"SS_BITMAP", 0xE}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4},
        {"ES_UPPERCASE", 0x8}, {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_NOHIDESEL", 0x100},
        {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3}, {"BS_RADIOBUTTON", 0x4}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_NOTIFY", 0x4000},
        {"LVS_REPORT", 0x1}, {"LVS_SINGLESEL", 0x4}, {"LVS_SHOWSELALWAYS", 0x8},
        {"LVS_NOCOLUMNHEADER", 0x4000}, {"PBS_SMOOTH", 0x1}, {"TBS_AUTOTICKS", 0x1},
        {"LVS_OWNERDRAWFIXED", 0x400}, {"LVS_NOSORTHEADER", 0x8000}, {"LVS_SHAREIMAGELISTS", 0x40},
        {"PBS_VERTICAL", 0x4}, {"TBS_VERT", 0x2}, {"TBS_BOTH", 0x8}, {"TBS_NOTICKS", 0x10},
        {"DTS_UPDOWN", 0x1}, {"DTS_SHORTDATEFORMAT", 0x0},
        {"DTS_LONGDATEFORMAT", 0x4}, {"DTS_TIMEFORMAT", 0x9}, {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
        {"TBSTATE_CHECKED", 0x1}, {"TBSTATE_PRESSED", 0x2}, {"TBSTATE_ENABLED", 0x4},
        {"TBSTATE_HIDDEN", 0x8}, {"TBSTATE_INDETERMINATE", 0x10},
        {"TBSTYLE_BUTTON", 0x0}, {"TBSTYLE_SEP", 0x1}, {"TBSTYLE_CHECK", 0x2},
        {"TBSTYLE_GROUP", 0x4}, {"TBSTYLE_DROPDOWN", 0x8}, {"TBSTYLE_AUTOSIZE", 0x10},
        {"I_IMAGENONE", 0xFFFE}, {"NOMENU", 0xFFFF},
        {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
        {"IDYES", 6}, {"IDNO", 7},
        {"VS_FF_DEBUG", 0x1}, {"VS_FF_PRERELEASE", 0x2}, {"VS_FF_PRIVATEBUILD", 0x8},
        {"VOS__WINDOWS32", 0x4}, {"VFT_APP", 0x1}, {"VFT_DLL", 0x2},
    };
    return constants;
}

// Collects a resource's bytes, little-endian whatever the host's byte order.
class CBytes {
public:
    void U16(std::uint32_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // A counted text, padded so that what follows stays 4-aligned.
    void Text(const std::u16string& text) {
        // The count is in UTF-16 units. "OK" takes 2 + 4 bytes and gets 2 of padding, "abc" fills
        // 2 + 6 exactly, and an empty text takes 4. This holds alignment only if the text starts
        // aligned.
        U16(static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) U16(c);
        if (text.size() % 2 == 0) U16(0);
    }
    void Raw(const std::vector<std::uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    // Moves the buffer out, so it is the last call on an object.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

// A node of the menu tree. MenuItems fills it and Menu writes it out, because a popup's record
// states its number of children before they follow.
struct CRcCompiler::Item {
    std::u16string text;
    // Stays 0 for separators and popups, whose syntax has no id.
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Item> items;
};

bool CRcCompiler::Fail(const std::string& message) {
    // Only the first message is kept, so a later failure on the way out cannot hide the cause. The
    // line is that of the current token, so it matters whether a caller has already advanced.
    if (error_.empty()) error_ = "line " + std::to_string(token_.line) + ": " + message;
    return false;
}

bool CRcCompiler::Advance() {
    std::string error;
    // token_ holds the next token not yet used. Reading another overwrites it, so callers copy
    // what they still need first.
    if (!lexer_->Next(&token_, &error)) return Fail(error);
    return true;
}

bool CRcCompiler::IsSymbol(const char* symbol) const {
    return token_.kind == TokenKind::Symbol && token_.text == symbol;
}

bool CRcCompiler::IsWord(const char* word) const {
    return token_.kind == TokenKind::Word && token_.text == word;
}

bool CRcCompiler::Expect(const char* symbol) {
    // Checks and consumes the symbol in one step; on failure the token stays where it is.
    if (!IsSymbol(symbol)) return Fail(std::string("expected '") + symbol + "'");
    return Advance();
}

// A number, a defined name or a constant.
bool CRcCompiler::Value(std::int64_t* out) {
    // The result is 64 bits wide and not range-checked, since each caller has its own limits.
    // Success consumes the token.
    if (token_.kind == TokenKind::Number) {
        *out = token_.number;
        return Advance();
    }
    if (token_.kind == TokenKind::Word) {
        // The order of the two lookups does not matter, as Define refuses names that are in either
        // table.
        if (auto it = defines_.find(token_.text); it != defines_.end()) {
            *out = it->second;
            return Advance();
        }
        if (auto it = Constants().find(token_.text); it != Constants().end()) {
            *out = it->second;
            return Advance();
        }
        return Fail("unknown name " + token_.text);
    }
    return Fail("expected a number or a name");
}

bool CRcCompiler::Id(std::uint16_t* out) {
    std::int64_t value = 0;
    if (!Value(&value)) return false;
    // Checked before narrowing. Other 16-bit fields, such as font sizes and version parts, are
    // read through here too and get the same message.
    if (value < 0 || value > 0xFFFF) return Fail("ids are 0 to 65535");
    *out = static_cast<std::uint16_t>(value);
    return true;
}

// term { '|' term }, where a term is a value or "not" value; the result starts from *inout,
// so defaults stay unless a "not" takes them away.
bool CRcCompiler::Expression(std::uint32_t* inout) {
    // Terms apply from left to right. A control starting from 0x50000000 with "not WS_VISIBLE |
    // WS_TABSTOP" loses 0x10000000, gains 0x00010000 and ends at 0x40010000. The test at the top
    // also accepts a '|' before the first term.
    do {
        if (IsSymbol("|") && !Advance()) return false;
        bool remove = IsWord("not");
        if (remove && !Advance()) return false;
        std::int64_t value = 0;
        if (!Value(&value)) return false;
        // Takes both signed and unsigned 32-bit values, so -1 becomes 0xFFFFFFFF.
        if (value < -0x80000000LL || value > 0xFFFFFFFFLL) return Fail("value out of 32 bits");
        auto bits = static_cast<std::uint32_t>(value);
        *inout = remove ? (*inout & ~bits) : (*inout | bits);
    } while (IsSymbol("|"));
    return true;
}

bool CRcCompiler::Text(std::u16string* out) {
    if (token_.kind != TokenKind::Text) return Fail("expected a quoted text");
    *out = zep::Utf8ToWide(token_.text);
    return Advance();
}

bool CRcCompiler::Add(std::uint16_t type, std::uint16_t id, std::vector<std::uint8_t> bytes) {
    // emplace leaves an existing entry alone, so a duplicate is reported rather than overwritten.
    // The key includes the type: an icon and a dialog may share an id, but a menu bar and an
    // rcdata may not, since both are stored as rcdata.
    if (!resources_.emplace(ResourceKey{type, id}, std::move(bytes)).second)
        return Fail("resource " + std::to_string(id) + " given twice");
    return true;
}

bool CRcCompiler::ReadFile(const std::string& name, std::vector<std::uint8_t>* out) {
    // A relative name is taken from folder_, not from the working directory.
    std::string path = name.empty() || name[0] == '/' ? name : folder_ + "/" + name;
    // Recorded before opening, so the list names the file even when it cannot be read.
    inputs_.push_back(path);
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail("cannot open " + path);
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool CRcCompiler::Compile(const std::string& source) {
    CRcLexer lexer(source);
    // The lexer lives on this function's stack, so the member pointer is of use only while the
    // call runs.
    lexer_ = &lexer;
    // Loads the first token, which the handlers expect to find in place.
    if (!Advance()) return false;
    while (token_.kind != TokenKind::End)
        if (!Statement()) return false;

    // Strings go out in bundles of sixteen.
    std::map<std::uint16_t, std::vector<std::u16string>> bundles;
    // Done after all statements because strings of one bundle may be scattered over the source, in
    // any order.
    for (const auto& [id, text] : strings_) {
        auto& bundle = bundles[rsrc::StringBundleId(id)];
        // Creates sixteen empty slots on the bundle's first string and changes nothing on later
        // ones.
        bundle.resize(16);
        // String 35 goes to slot 35 % 16 = 3 of its bundle.
        bundle[id % 16] = text;
    }
    for (const auto& [bundleId, texts] : bundles) {
        CBytes bytes;
        for (const auto& text : texts) {
            // Slots without a string are written as a zero count, so a text is found by skipping
            // the ones before it. Unlike CBytes::Text, no padding is added between them.
            bytes.U16(static_cast<std::uint32_t>(text.size()));
            for (char16_t c : text) bytes.U16(c);
        }
        if (!Add(rsrc::kTypeString, bundleId, bytes.Take())) return false;
    }
    lexer_ = nullptr;
    return true;
}

bool CRcCompiler::Statement() {
    if (token_.kind != TokenKind::Word) return Fail("expected a statement");
    // Copied because Advance replaces the token. Each handler then starts at the token after its
    // keyword.
    std::string word = token_.text;
    if (!Advance()) return false;
    if (word == "define") return Define();
    if (word == "string") return StringEntry();
    if (word == "strings") return Strings();
    if (word == "icon") return Image(rsrc::kTypeGroupIcon);
    if (word == "bitmap") return Image(rsrc::kTypeBitmap);
    if (word == "rcdata") return RcData();
    if (word == "menubar") return MenuBar();
    if (word == "menu") return Menu();
    if (word == "dialog") return Dialog();
    if (word == "version") return Version();
    return Fail("unknown statement " + word);
}

bool CRcCompiler::Define() {
    if (token_.kind != TokenKind::Word) return Fail("expected a name to define");
    std::string name = token_.text;
    // Neither a constant nor an earlier define can be redefined, so a name means the same
    // throughout the source.
    if (Constants().count(name) || defines_.count(name)) return Fail(name + " is defined already");
    if (!Advance()) return false;
    std::int64_t value = 0;
    // Read before the name is entered, so a define may use earlier names but not itself.
    if (!Value(&value)) return false;
    defines_[name] = value;
    return true;
}

bool CRcCompiler::StringEntry() {
    std::uint16_t id = 0;
    std::u16string text;
    if (!Id(&id) || !Text(&text)) return false;
    // The bundle stores the length in 16 bits, which sets this limit.
    if (text.size() > 0xFFFF) return Fail("string too long");
    if (!strings_.emplace(id, text).second) return Fail("string " + std::to_string(id) + " given twice");
    return true;
}

bool CRcCompiler::Strings() {
    if (!Expect("{")) return false;
    while (!IsSymbol("}")) {
        // Without this test the end of the source would be reported as a missing number instead of
        // a missing brace.
        if (token_.kind == TokenKind::End) return Fail("strings not closed");
        if (!StringEntry()) return false;
    }
    return Advance();
}

bool CRcCompiler::Image(std::uint16_t type) {
    std::uint16_t id = 0;
    if (!Id(&id)) return false;
    if (token_.kind != TokenKind::Text) return Fail("expected the image file's name");
    std::string path = token_.text[0] == '/' ? token_.text : folder_ + "/" + token_.text;
    inputs_.push_back(path);
    ImageData image;
    std::string error;
    if (!ReadImageFile(path, &image, &error)) return Fail(path + ": " + error);
    CBytes bytes;
    // Width, height, then one word per pixel from the top: a 16 by 16 image takes 8 + 1024 = 1032
    // bytes.
    bytes.U32(image.width);
    bytes.U32(image.height);
    for (std::uint32_t pixel : image.argb) bytes.U32(pixel);
    // The file name is consumed only now, so an error in reading the image is reported on the line
    // that names it.
    return Advance() && Add(type, id, bytes.Take());
}

// rcdata ID file "name" | text "..." (UTF-16LE, no terminator) | words { n ... }
bool CRcCompiler::RcData() {
    std::uint16_t id = 0;
    if (!Id(&id)) return false;
    CBytes bytes;
    if (IsWord("file")) {
        if (!Advance()) return false;
        if (token_.kind != TokenKind::Text) return Fail("expected a file name");
        std::vector<std::uint8_t> data;
        if (!ReadFile(token_.text, &data)) return false;
        bytes.Raw(data);
        // Left until the file has been read, so that a failure to open it names the right line.
        if (!Advance()) return false;
    } else if (IsWord("text")) {
        std::u16string text;
        if (!Advance() || !Text(&text)) return false;
        for (char16_t c : text) bytes.U16(c);
    } else if (IsWord("words")) {
        if (!Advance() || !Expect("{")) return false;
        while (!IsSymbol("}")) {
            std::uint16_t word = 0;
            // Goes through Id, so defines and constants work here as well as numbers. The end of
            // the source fails here too, which ends the loop.
            if (!Id(&word)) return false;
            bytes.U16(word);
        }
        if (!Advance()) return false;
    } else {
        return Fail("rcdata takes file, text or words");
    }
    return Add(rsrc::kTypeRcData, id, bytes.Take());
}

// menubar ID menu MENUID { button COMMAND string ID [state E] [style E] [image N] [submenu N] }
bool CRcCompiler::MenuBar() {
    std::uint16_t id = 0, menuId = 0;
    if (!Id(&id)) return false;
    if (!IsWord("menu")) return Fail("expected menu after the menu bar's id");
    if (!Advance() || !Id(&menuId) || !Expect("{")) return false;
    std::vector<rsrc::MenuBarButtonRecord> buttons;
    while (!IsSymbol("}")) {
        if (!IsWord("button")) return Fail("expected button");
        // A button starts with no image, enabled, sized to its text and without a submenu; the
        // optional words below override these.
        rsrc::MenuBarButtonRecord b{zep::kMenuBarNoImage, 0, 0x4 /* enabled */, 0x10 /* autosize */,
                                    0, 0, zep::kMenuBarNoMenu};
        if (!Advance() || !Id(&b.command)) return false;
        if (!IsWord("string")) return Fail("expected string and the button's string id");
        if (!Advance() || !Id(&b.stringId)) return false;
        while (token_.kind == TokenKind::Word &&
               (IsWord("state") || IsWord("style") || IsWord("image") || IsWord("submenu"))) {
            std::string key = token_.text;
            if (!Advance()) return false;
            // Starts from 0, so a given state or style replaces the default instead of adding to
            // it. "state TBSTATE_CHECKED" alone gives 0x1, not enabled; with "| TBSTATE_ENABLED"
            // it gives 0x5.
            std::uint32_t value = 0;
            if (!Expression(&value)) return false;
            if (value > 0xFFFF) return Fail(key + " is a 16-bit value");
            auto word = static_cast<std::uint16_t>(value);
            if (key == "state") b.state = word;
            else if (key == "style") b.style = word;
            else if (key == "image") b.image = word;
            else b.subMenu = word;
        }
        buttons.push_back(b);
    }
    if (!Advance()) return false;
    CBytes bytes;
    // Menu id and button count, then seven 16-bit words for each button, so two buttons take 4 +
    // 28 = 32 bytes.
    bytes.U16(menuId);
    bytes.U16(static_cast<std::uint32_t>(buttons.size()));
    for (const auto& b : buttons)
        for (std::uint16_t word : {b.image, b.command, b.state, b.style, b.stringId, b.reserved, b.subMenu})
            bytes.U16(word);
    return Add(rsrc::kTypeRcData, id, bytes.Take());
}

// item "text" ID [grayed] [checked] | separator | popup "text" { ... }
bool CRcCompiler::MenuItems(std::vector<Item>* items, int depth) {
    // The top level counts as depth 1. The limit also bounds the recursion, here and in the writer
    // in Menu.
    if (depth > static_cast<int>(rsrc::kMaxMenuDepth)) return Fail("menus nested too deep");
    if (!Expect("{")) return false;
    while (!IsSymbol("}")) {
        Item item;
        if (IsWord("separator")) {
            item.flags = rsrc::kMenuSeparator;
            if (!Advance()) return false;
        } else if (IsWord("popup")) {
            item.flags = rsrc::kMenuPopup;
            if (!Advance() || !Text(&item.text) || !MenuItems(&item.items, depth + 1)) return false;
        } else if (IsWord("item")) {
            if (!Advance() || !Text(&item.text) || !Id(&item.id)) return false;
            while (IsWord("grayed") || IsWord("checked")) {
                // The two words may come in any order and are combined; repeating one has no
                // effect.
                item.flags |= IsWord("grayed") ? rsrc::kMenuGrayed : rsrc::kMenuChecked;
                if (!Advance()) return false;
            }
        } else {
            return Fail("expected item, separator or popup");
        }
        items->push_back(std::move(item));
    }
    return Advance();
}

bool CRcCompiler::Menu() {
    std::uint16_t id = 0;
    std::vector<Item> items;
    if (!Id(&id) || !MenuItems(&items, 1)) return false;
    CBytes bytes;
    // The top level has no record of its own, so its item count stands in front.
    bytes.U32(static_cast<std::uint32_t>(items.size()));
    // A lambda cannot name itself, so it is passed to itself as an argument. Items go out depth
    // first: a popup with two children is followed at once by those two, each with its own
    // subtree, before the popup's next sibling.
    auto write = [&bytes](const std::vector<Item>& list, auto& self) -> void {
        for (const auto& item : list) {
            bytes.U16(item.flags);
            bytes.U16(item.id);
            bytes.U16(static_cast<std::uint32_t>(item.items.size()));
            // Brings the fixed part to 8 bytes, so the text after it starts 4-aligned.
            bytes.U16(0);
            bytes.Text(item.text);
            self(item.items, self);
        }
    };
    write(items, write);
    return Add(rsrc::kTypeMenu, id, bytes.Take());
}

// dialog ID X Y CX CY { style E  exstyle E  caption "t"  font SIZE "face" [weight N] [italic]
//   control ID "class" "text" X Y CX CY [style E] [exstyle E]
//   icon ID ICONID X Y CX CY [style E] }
// Controls are WS_CHILD | WS_VISIBLE unless their style says "not WS_VISIBLE".
bool CRcCompiler::Dialog() {
    std::uint16_t id = 0;
    // Kept in 64 bits while parsing and range-checked before the header is written.
    std::int64_t place[4] = {};
    if (!Id(&id)) return false;
    for (auto& v : place)
        if (!Value(&v)) return false;
    if (!Expect("{")) return false;
    rsrc::DialogHeader header{};
    header.style = 0x80000000 | 0x00800000 | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    std::u16string caption, face;
    // Controls are packed into a buffer of their own, since the header before them needs their
    // count, and the caption and font may come after them in the source.
    CBytes controls;
    std::uint32_t controlCount = 0;
    auto coordinates = [this](std::int16_t* out) {
        for (int i = 0; i < 4; ++i) {
            std::int64_t v = 0;
            if (!Value(&v)) return false;
            // Negative positions are allowed; they are stored as two's complement.
            if (v < -32768 || v > 32767) return Fail("dialog units are 16-bit");
            out[i] = static_cast<std::int16_t>(v);
        }
        return true;
    };
    while (!IsSymbol("}")) {
        if (token_.kind != TokenKind::Word) return Fail("expected a dialog statement");
        std::string word = token_.text;
        if (!Advance()) return false;
        if (word == "style") {
            // A dialog's style replaces the default entirely, unlike a control's, which starts
            // from its defaults.
            header.style = 0;
            if (!Expression(&header.style)) return false;
        } else if (word == "exstyle") {
            if (!Expression(&header.exStyle)) return false;
        } else if (word == "caption") {
            if (!Text(&caption)) return false;
        } else if (word == "font") {
            if (!Id(&header.fontPointSize) || !Text(&face)) return false;
            // The normal weight, used unless "weight" follows. Weight and italic may come in
            // either order.
            header.fontWeight = 400;
            while (IsWord("weight") || IsWord("italic")) {
                bool weight = IsWord("weight");
                if (!Advance()) return false;
                if (weight && !Id(&header.fontWeight)) return false;
                if (!weight) header.fontItalic = 1;
            }
        } else if (word == "control" || word == "icon") {
            rsrc::ControlHeader c{};
            // An icon keeps this class and an empty text; its picture is given by textResourceId,
            // which stays 0 for ordinary controls.
            std::u16string className = u"STATIC", text;
            std::int16_t at[4];
            if (!Id(&c.id)) return false;
            if (word == "control") {
                if (!Text(&className) || !Text(&text)) return false;
            } else {
                // icon CONTROLID ICONID ...: a static that shows an icon of the module.
                if (!Id(&c.textResourceId)) return false;
            }
            if (!coordinates(at)) return false;
            // WS_CHILD | WS_VISIBLE, plus SS_ICON for icons, so an icon starts from 0x50000003.
            c.style = 0x40000000 | 0x10000000 | (word == "icon" ? 0x3u : 0u);
            while (IsWord("style") || IsWord("exstyle")) {
                bool ex = IsWord("exstyle");
                // Adds to the style set above, and only a "not" removes bits from it.
                if (!Advance() || !Expression(ex ? &c.exStyle : &c.style)) return false;
            }
            c.x = at[0];
            c.y = at[1];
            c.cx = at[2];
            c.cy = at[3];
            // The fixed part is 20 bytes and both texts are padded, so each control starts
            // 4-aligned within the buffer.
            controls.U32(c.style);
            controls.U32(c.exStyle);
            for (std::int16_t v : {c.x, c.y, c.cx, c.cy}) controls.U16(static_cast<std::uint16_t>(v));
            controls.U16(c.id);
            controls.U16(c.textResourceId);
            controls.Text(className);
            controls.Text(text);
            // The header stores this count in 16 bits.
            if (++controlCount > 0xFFFF) return Fail("too many controls");
        } else {
            return Fail("unknown dialog statement " + word);
        }
    }
    if (!Advance()) return false;
    for (int i = 0; i < 4; ++i)
        if (place[i] < -32768 || place[i] > 32767) return Fail("dialog units are 16-bit");
    CBytes bytes;
    // The fixed part is 24 bytes. With the padded caption and face after it, the controls can be
    // appended without further padding.
    bytes.U32(header.style);
    bytes.U32(header.exStyle);
    for (auto v : place) bytes.U16(static_cast<std::uint16_t>(v));
    bytes.U16(controlCount);
    bytes.U16(header.fontPointSize);
    bytes.U16(header.fontWeight);
    bytes.U16(header.fontItalic);
    bytes.Text(caption);
    bytes.Text(face);
    bytes.Raw(controls.Take());
    return Add(rsrc::kTypeDialog, id, bytes.Take());
}

// version { fileversion A B C D  productversion A B C D  fileflags E  fileos E  filetype E }
bool CRcCompiler::Version() {
    if (!Expect("{")) return false;
    // Zeroed, so the subtype and the date, which no statement sets, are written as 0.
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x4;  // VOS__WINDOWS32
    while (!IsSymbol("}")) {
        if (token_.kind != TokenKind::Word) return Fail("expected a version statement");
        std::string word = token_.text;
        if (!Advance()) return false;
        if (word == "fileversion" || word == "productversion") {
            std::uint16_t parts[4];
            for (auto& p : parts)
                if (!Id(&p)) return false;
            // The first part of each pair goes to the high half: 1 2 3 4 gives 0x00010002 and
            // 0x00030004.
            DWORD ms = static_cast<DWORD>(parts[0]) << 16 | parts[1];
            DWORD ls = static_cast<DWORD>(parts[2]) << 16 | parts[3];
            if (word == "fileversion") {
                fixed.dwFileVersionMS = ms;
                fixed.dwFileVersionLS = ls;
            } else {
                fixed.dwProductVersionMS = ms;
                fixed.dwProductVersionLS = ls;
            }
        } else if (word == "fileflags") {
            if (!Expression(&fixed.dwFileFlags)) return false;
        } else if (word == "fileos") {
            // Clears the default first, because Expression would otherwise combine the new value
            // with it.
            fixed.dwFileOS = 0;
            if (!Expression(&fixed.dwFileOS)) return false;
        } else if (word == "filetype") {
            if (!Expression(&fixed.dwFileType)) return false;
        } else {
            return Fail("unknown version statement " + word);
        }
    }
    if (!Advance()) return false;
    CBytes bytes;
    // Thirteen words, 52 bytes, written one by one so that the byte order does not depend on the
    // host.
    for (DWORD v : {fixed.dwSignature, fixed.dwStrucVersion, fixed.dwFileVersionMS,
                    fixed.dwFileVersionLS, fixed.dwProductVersionMS, fixed.dwProductVersionLS,
                    fixed.dwFileFlagsMask, fixed.dwFileFlags, fixed.dwFileOS, fixed.dwFileType,
                    fixed.dwFileSubtype, fixed.dwFileDateMS, fixed.dwFileDateLS})
        bytes.U32(v);
    // The id is fixed at 1, so a second version block is refused by Add as given twice.
    return Add(rsrc::kTypeVersion, 1, bytes.Take());
}

}  // namespace zep::rc
