// CSpamListStore: one anti-spam list in memory, as loaded from or saved to its list file. Each
// user (a list object of the service, the rule client for one SMS) works on its own copy; the
// store has no lock.
//
// Strings are counted in UTF-16 elements with the terminator counted (0 = absent). The store
// keeps at most 63 characters of a number or a text: longer input is cut to 63 characters and a
// terminator before it is stored, and before it is compared with what is stored, so that a long
// entry can be found again by the same input.
#pragma once

#include <list>
#include <vector>

#include "zep/antispam/antispam.h"
#include "zep/wintypes.h"

// Store results.
inline constexpr int SPAM_RC_OK = 0;
inline constexpr int SPAM_RC_NONE = -1;        // no such entry, no more entries, no cursor
inline constexpr int SPAM_RC_NO_MEMORY = -4;
inline constexpr int SPAM_RC_BAD_ITEM = -6;    // neither number nor text
inline constexpr int SPAM_RC_DUPLICATE = -11;  // an equal entry is stored

inline constexpr DWORD SPAM_STRING_ELEMENTS = 64;  // 63 characters and the terminator
inline constexpr DWORD SPAM_FOLDER_CHARS = 128;    // 127 characters and the terminator

// Presence flags of an item or a node.
inline constexpr BYTE SPAM_HAS_NUMBER = 0x1;
inline constexpr BYTE SPAM_HAS_TEXT = 0x2;

// A counted view of an entry; the strings belong to someone else.
struct SpamListItem {
    const WCHAR* number = nullptr;
    DWORD numberLength = 0;
    const WCHAR* text = nullptr;
    DWORD textLength = 0;
    BYTE typeMask = 0;
    DWORD expiry = AS_EXPIRY_NEVER;
};

// Bit 0 when the item has a number pointer and a length above 0, bit 1 likewise for the text.
BYTE PresenceOf(const SpamListItem& item);

// The item of an entry as the list objects build it: a string when it is not empty (length =
// characters + 1), the entry's typeMask and expiry. A field filled to its end has no terminator,
// so its counted length reaches one element past the field: such an item is read only through
// the store's operations, which cut every string to 63 characters before they read it.
SpamListItem ItemOfEntry(const AntispamEntry& entry);

// One stored entry. Each string has room for a terminator after its counted elements.
struct SpamListNode {
    std::vector<WCHAR> number;
    DWORD numberLength = 0;
    std::vector<WCHAR> text;
    DWORD textLength = 0;
    BYTE typeMask = 0;
    DWORD expiry = AS_EXPIRY_NEVER;
    BYTE presence = 0;
    bool isPattern = false;  // the number holds '*' or '?'

    SpamListItem View() const;
};

// Copies the item's strings into the node (the number's buffer with room for one element more),
// sets presence, typeMask and expiry, and isPattern when the number holds '*' or '?'. Throws
// std::bad_alloc when memory runs out.
void InitNode(SpamListNode& node, const SpamListItem& item, BYTE presence);

class CSpamListStore {
public:
    using Nodes = std::list<SpamListNode>;

    CSpamListStore() = default;
    CSpamListStore(const CSpamListStore&) = delete;
    CSpamListStore& operator=(const CSpamListStore&) = delete;

    // Appends a node: 0; -6 neither number nor text; -11 an equal entry is there; -4.
    int Insert(const SpamListItem& item);
    // Removes the node equal to the item (FindNode): 0; -6; -1 none.
    int Remove(const SpamListItem& item);
    // Frees every node, clears the cursor and dropExpired.
    void RemoveAll();
    // Move the cursor to the first or the next node and hand out its view: 0, or -1 (no view,
    // the cursor stays) when there is none.
    int First(SpamListItem* out);
    int Next(SpamListItem* out);
    // A node built from the item takes the cursor's node's place and becomes the cursor:
    // 0; -1 without cursor; -6; -4.
    int ReplaceCurrent(const SpamListItem& item);
    // The node with exactly these presence flags, a typeMask that shares a bit with the item's,
    // and number and text equal element by element over their counted lengths; NULL for none.
    const SpamListNode* FindNode(const SpamListItem& item, BYTE presence) const;
    // A node with exactly the entry's typeMask whose number and text equal the entry's (or
    // both have none).
    bool ContainsSame(const AntispamEntry& entry) const;

    // The folder of the list files: false (folder unchanged) for one longer than 127 characters.
    bool SetFolder(const WCHAR* folder);
    const WCHAR* Folder() const { return folder_; }
    bool DropExpired() const { return dropExpired_; }
    void SetDropExpired(bool drop) { dropExpired_ = drop; }
    // The running state of the list file's scrambling while a file is read or written.
    std::uint8_t& ScrambleState() { return scrambleState_; }

    // The cursor's node, NULL without cursor.
    const SpamListNode* Current() const { return cursor_ == nodes_.end() ? nullptr : &*cursor_; }
    const Nodes& List() const { return nodes_; }
    // Appends a node as the loader builds it; throws std::bad_alloc.
    void AppendLoaded(SpamListNode&& node);

private:
    Nodes::iterator FindEqual(const SpamListItem& item, BYTE presence);

    Nodes nodes_;
    Nodes::iterator cursor_ = nodes_.end();
    std::uint8_t scrambleState_ = 0;
    WCHAR folder_[SPAM_FOLDER_CHARS] = {};
    bool dropExpired_ = false;
};

// Whether a node with the entry's own fields is this node: exactly the same typeMask, and
// number and text equal (or both absent), after the entry's strings are cut as stored.
bool IsSameEntry(const SpamListNode& node, const AntispamEntry& entry);
