/*
 * Keeps one list's entries in order, with a single cursor over them. Operations that take a
 * caller's item pass it through CCutItem first, so that storing and comparing see the same 63
 * characters, then match it against the nodes. InitNode turns the cut item into a node that owns
 * its strings. Two kinds of equality live side by side: NodeEquals accepts type masks that
 * overlap, IsSameEntry wants the same mask. The cursor is an iterator into the list, so whatever
 * erases its node must also reset or move it.
 */
#include "spam_list_store.h"

#include <algorithm>
#include <new>

#include "zep/text.h"

namespace {

bool HoldsWildcard(const WCHAR* s, DWORD length) {
    return std::any_of(s, s + length, [](WCHAR c) { return c == u'*' || c == u'?'; });
}

// An item with its strings cut to what the store keeps, in buffers of its own.
class CCutItem {
public:
    // A string that fits stays borrowed from the caller; only a longer one is redirected to a
    // member buffer. The result of Get() is therefore good only while both this object and the
    // caller's strings live, and a copy of this object would still point into the first one's
    // buffers.
    explicit CCutItem(const SpamListItem& item) : item_(item) {
        Cut(item.number, item.numberLength, number_, &item_.number, &item_.numberLength);
        Cut(item.text, item.textLength, text_, &item_.text, &item_.textLength);
    }
    const SpamListItem& Get() const { return item_; }

private:
    static void Cut(const WCHAR* s, DWORD length, WCHAR (&buffer)[SPAM_STRING_ELEMENTS],
                    const WCHAR** outString, DWORD* outLength) {
        // Lengths count the terminator, so 64 passes untouched. A text of 100 characters has
        // length 101: 63 characters are copied, element 63 becomes the terminator and the length
        // becomes 64.
        if (s == nullptr || length <= SPAM_STRING_ELEMENTS) return;
        std::copy(s, s + SPAM_STRING_ELEMENTS - 1, buffer);
        buffer[SPAM_STRING_ELEMENTS - 1] = 0;
        *outString = buffer;
        *outLength = SPAM_STRING_ELEMENTS;
    }

    SpamListItem item_;
    WCHAR number_[SPAM_STRING_ELEMENTS];
    WCHAR text_[SPAM_STRING_ELEMENTS];
};

bool SameCounted(const WCHAR* a, DWORD aLength, const WCHAR* b, DWORD bLength) {
    if (aLength != bLength) return false;
    return aLength == 0 || std::equal(a, a + aLength, b);
}

// The node's strings equal the item's, each where presence names it.
bool SameStrings(const SpamListNode& node, const SpamListItem& item, BYTE presence) {
    if ((presence & SPAM_HAS_NUMBER) &&
        !SameCounted(node.number.data(), node.numberLength, item.number, item.numberLength))
        return false;
    return !(presence & SPAM_HAS_TEXT) ||
           SameCounted(node.text.data(), node.textLength, item.text, item.textLength);
}

bool NodeEquals(const SpamListNode& node, const SpamListItem& item, BYTE presence) {
    // Presence must be identical, so a node with only a number never equals an item with number
    // and text. Masks need one common bit: 1 and 3 are equal here, and Insert reports such a pair
    // as a duplicate.
    if (node.presence != presence || (node.typeMask & item.typeMask) == 0) return false;
    return SameStrings(node, item, presence);
}

void CopyCounted(std::vector<WCHAR>& to, const WCHAR* from, DWORD length) {
    // The extra zero element ends the string even if the counted elements do not. Length 0 still
    // yields one element, and the source, which may then be null, is not read.
    to.assign(length + 1, 0);
    if (length > 0) std::copy(from, from + length, to.begin());
}

}  // namespace

BYTE PresenceOf(const SpamListItem& item) {
    BYTE presence = 0;
    if (item.number != nullptr && item.numberLength > 0) presence |= SPAM_HAS_NUMBER;
    if (item.text != nullptr && item.textLength > 0) presence |= SPAM_HAS_TEXT;
    return presence;
}

SpamListItem ItemOfEntry(const AntispamEntry& entry) {
    SpamListItem item;
    const auto numberChars = static_cast<DWORD>(zep::WideLengthBounded(entry.number, AS_NUMBER_CHARS));
    const auto textChars = static_cast<DWORD>(zep::WideLengthBounded(entry.text, AS_TEXT_CHARS));
    if (numberChars > 0) {
        item.number = entry.number;
        item.numberLength = numberChars + 1;
    }
    if (textChars > 0) {
        item.text = entry.text;
        item.textLength = textChars + 1;
    }
    item.typeMask = static_cast<BYTE>(entry.typeMask);
    item.expiry = entry.expiry;
    return item;
}

SpamListItem SpamListNode::View() const {
    SpamListItem item;
    item.number = number.empty() ? nullptr : number.data();
    item.numberLength = numberLength;
    item.text = text.empty() ? nullptr : text.data();
    item.textLength = textLength;
    item.typeMask = typeMask;
    item.expiry = expiry;
    return item;
}

void InitNode(SpamListNode& node, const SpamListItem& item, BYTE presence) {
    node.numberLength = (presence & SPAM_HAS_NUMBER) ? item.numberLength : 0;
    node.textLength = (presence & SPAM_HAS_TEXT) ? item.textLength : 0;
    CopyCounted(node.number, item.number, node.numberLength);
    CopyCounted(node.text, item.text, node.textLength);
    node.presence = presence;
    node.typeMask = item.typeMask;
    node.expiry = item.expiry;
    node.isPattern = HoldsWildcard(node.number.data(), node.numberLength);
}

bool IsSameEntry(const SpamListNode& node, const AntispamEntry& entry) {
    // Compared before ItemOfEntry narrows the entry's mask to a BYTE, so a mask above 255 equals
    // no node.
    if (node.typeMask != entry.typeMask) return false;
    const CCutItem cut(ItemOfEntry(entry));
    const SpamListItem& item = cut.Get();
    const BYTE presence = PresenceOf(item);
    constexpr BYTE kStrings = SPAM_HAS_NUMBER | SPAM_HAS_TEXT;
    if ((node.presence & kStrings) != presence) return false;
    return SameStrings(node, item, presence);
}

CSpamListStore::Nodes::iterator CSpamListStore::FindEqual(const SpamListItem& item, BYTE presence) {
    return std::find_if(nodes_.begin(), nodes_.end(),
                        [&](const SpamListNode& node) { return NodeEquals(node, item, presence); });
}

const SpamListNode* CSpamListStore::FindNode(const SpamListItem& item, BYTE presence) const {
    const CCutItem cut(item);
    for (const SpamListNode& node : nodes_)
        if (NodeEquals(node, cut.Get(), presence)) return &node;
    return nullptr;
}

bool CSpamListStore::ContainsSame(const AntispamEntry& entry) const {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const SpamListNode& node) { return IsSameEntry(node, entry); });
}

int CSpamListStore::Insert(const SpamListItem& item) {
    const CCutItem cut(item);
    const BYTE presence = PresenceOf(cut.Get());
    if (presence == 0) return SPAM_RC_BAD_ITEM;
    if (FindEqual(cut.Get(), presence) != nodes_.end()) return SPAM_RC_DUPLICATE;
    try {
        // The node is complete before it is linked in, so running out of memory leaves the list as
        // it was.
        SpamListNode node;
        InitNode(node, cut.Get(), presence);
        nodes_.push_back(std::move(node));
    } catch (const std::bad_alloc&) {
        return SPAM_RC_NO_MEMORY;
    }
    return SPAM_RC_OK;
}

int CSpamListStore::Remove(const SpamListItem& item) {
    const CCutItem cut(item);
    const BYTE presence = PresenceOf(cut.Get());
    if (presence == 0) return SPAM_RC_BAD_ITEM;
    auto found = FindEqual(cut.Get(), presence);
    if (found == nodes_.end()) return SPAM_RC_NONE;
    // Erasing invalidates only iterators to the erased node. A cursor elsewhere stays good; one on
    // this node is cleared first, and Next then finds nothing until First is called.
    if (found == cursor_) cursor_ = nodes_.end();
    nodes_.erase(found);
    return SPAM_RC_OK;
}

void CSpamListStore::RemoveAll() {
    nodes_.clear();
    cursor_ = nodes_.end();
    dropExpired_ = false;
}

int CSpamListStore::First(SpamListItem* out) {
    if (nodes_.empty()) return SPAM_RC_NONE;
    cursor_ = nodes_.begin();
    if (out) *out = cursor_->View();
    return SPAM_RC_OK;
}

int CSpamListStore::Next(SpamListItem* out) {
    // The end position means "no cursor", so the last node is detected by looking one ahead and
    // the cursor stays on it. The end test comes first because stepping past the end is undefined.
    if (cursor_ == nodes_.end() || std::next(cursor_) == nodes_.end()) return SPAM_RC_NONE;
    ++cursor_;
    if (out) *out = cursor_->View();
    return SPAM_RC_OK;
}

int CSpamListStore::ReplaceCurrent(const SpamListItem& item) {
    if (cursor_ == nodes_.end()) return SPAM_RC_NONE;
    const CCutItem cut(item);
    const BYTE presence = PresenceOf(cut.Get());
    if (presence == 0) return SPAM_RC_BAD_ITEM;
    try {
        SpamListNode node;
        InitNode(node, cut.Get(), presence);
        // Inserted before the old node is erased: a failed allocation keeps the old entry and the
        // cursor. Equal entries elsewhere in the list are not looked for here.
        auto placed = nodes_.insert(cursor_, std::move(node));
        nodes_.erase(cursor_);
        cursor_ = placed;
    } catch (const std::bad_alloc&) {
        return SPAM_RC_NO_MEMORY;
    }
    return SPAM_RC_OK;
}

bool CSpamListStore::SetFolder(const WCHAR* folder) {
    if (folder == nullptr) folder = u"";
    // 127 characters pass and 128 are refused, before folder_ is touched.
    if (zep::WideLengthBounded(folder, SPAM_FOLDER_CHARS) >= SPAM_FOLDER_CHARS) return false;
    return zep::WideCopy(folder_, SPAM_FOLDER_CHARS, folder);
}

void CSpamListStore::AppendLoaded(SpamListNode&& node) { nodes_.push_back(std::move(node)); }
