/*
 * Checks the in-memory list: what Insert accepts, how long strings are cut, and how the cursor
 * behaves. First, Next and ReplaceCurrent share one cursor inside the store, so their results
 * depend on the order of calls, and removing entries can clear it. Strings are stored with at most
 * 63 characters and a terminator, and lookups apply the same cut to their input. Views filled by
 * First and Next carry lengths that include the terminator.
 */
#include <gtest/gtest.h>

#include "antispam_fixture.h"

namespace {

using namespace antispam_test;

// A view of an entry without a number has a null pointer, so that is tested before the length is
// used. Otherwise the terminator is taken off the count.
std::u16string NumberOf(const SpamListItem& view) {
    return view.number ? std::u16string(view.number, view.numberLength - 1) : u"";
}

TEST(SpamListStore, InsertCodes) {
    CSpamListStore store;
    EXPECT_EQ(store.Insert(Item(u"", u"")), SPAM_RC_BAD_ITEM);
    EXPECT_EQ(store.Insert(Item(u"1234", u"")), 0);
    EXPECT_EQ(store.Insert(Item(u"1234", u"")), SPAM_RC_DUPLICATE);
    // A mask that shares a bit is the same entry; another kind alone is not.
    EXPECT_EQ(store.Insert(Item(u"1234", u"", AS_TYPE_SMS | AS_TYPE_MMS)), SPAM_RC_DUPLICATE);
    // The mask 2 shares no bit with the stored 1, so this is a new entry, whereas 3 just above
    // shares bit 1 and was refused.
    EXPECT_EQ(store.Insert(Item(u"1234", u"", AS_TYPE_MMS)), 0);
    // Other presence flags make another entry.
    EXPECT_EQ(store.Insert(Item(u"1234", u"x")), 0);
    // The same characters as a text do not collide with the number "1234", as the presence flags
    // differ.
    EXPECT_EQ(store.Insert(Item(u"", u"1234")), 0);
    EXPECT_EQ(store.List().size(), 4u);
}

TEST(SpamListStore, LongStringsAreCutTo63AndFoundByTheSameInput) {
    struct {
        std::size_t chars;
        DWORD storedLength;
    } cases[] = {{62, 63}, {63, 64}, {64, 64}, {100, 64}, {255, 64}};
    // The stored length is the smaller of chars + 1 and 64: 62 gives 63, 63 gives 64, and 100 is
    // cut to 64.
    for (const auto& c : cases) {
        CSpamListStore store;
        const std::u16string number = Repeat(u'7', c.chars);
        const std::u16string text = Repeat(u't', c.chars);
        ASSERT_EQ(store.Insert(Item(number, text)), 0) << c.chars;
        SpamListItem view;
        ASSERT_EQ(store.First(&view), 0);
        EXPECT_EQ(view.numberLength, c.storedLength) << c.chars;
        EXPECT_EQ(view.textLength, c.storedLength) << c.chars;
        EXPECT_EQ(view.number[view.numberLength - 1], 0) << c.chars;
        EXPECT_EQ(NumberOf(view), number.substr(0, 63)) << c.chars;

        // The uncut input finds what it stored.
        EXPECT_NE(store.FindNode(Item(number, text), SPAM_HAS_NUMBER | SPAM_HAS_TEXT), nullptr) << c.chars;
        EXPECT_TRUE(store.ContainsSame(Entry(number, text))) << c.chars;
        // If the input were compared uncut, 100 characters would never equal the stored 63 and a
        // second copy would slip in.
        EXPECT_EQ(store.Insert(Item(number, text)), SPAM_RC_DUPLICATE) << c.chars;
        EXPECT_EQ(store.Remove(Item(number, text)), 0) << c.chars;
        EXPECT_TRUE(store.List().empty()) << c.chars;
    }
}

TEST(SpamListStore, EntryFieldsWithoutTerminatorAreCut) {
    AntispamEntry entry{};
    entry.typeMask = AS_TYPE_SMS;
    // Fills the arrays to their last element, so no terminator is left. The conversion has to stop
    // at the array's end instead of searching on for a zero.
    for (WCHAR& c : entry.number) c = u'5';
    for (WCHAR& c : entry.text) c = u'q';
    CSpamListStore store;
    ASSERT_EQ(store.Insert(ItemOfEntry(entry)), 0);
    SpamListItem view;
    ASSERT_EQ(store.First(&view), 0);
    EXPECT_EQ(NumberOf(view), Repeat(u'5', 63));
    EXPECT_EQ(view.textLength, 64u);
    EXPECT_TRUE(store.ContainsSame(entry));
}

TEST(SpamListStore, ContainsSameWantsTheExactMask) {
    CSpamListStore store;
    ASSERT_EQ(store.Insert(Item(u"1234", u"", AS_TYPE_SMS | AS_TYPE_MMS)), 0);
    EXPECT_TRUE(store.ContainsSame(Entry(u"1234", u"", AS_TYPE_SMS | AS_TYPE_MMS)));
    // Insert would call this a duplicate because the masks 3 and 1 overlap, but ContainsSame needs
    // them equal.
    EXPECT_FALSE(store.ContainsSame(Entry(u"1234", u"", AS_TYPE_SMS)));
    EXPECT_FALSE(store.ContainsSame(Entry(u"1234", u"x", AS_TYPE_SMS | AS_TYPE_MMS)));
    EXPECT_FALSE(store.ContainsSame(Entry(u"", u"1234", AS_TYPE_SMS | AS_TYPE_MMS)));
}

TEST(SpamListStore, WalkRemoveAndReplaceCurrent) {
    CSpamListStore store;
    SpamListItem view;
    EXPECT_EQ(store.First(&view), SPAM_RC_NONE);
    EXPECT_EQ(store.Next(&view), SPAM_RC_NONE);
    EXPECT_EQ(store.ReplaceCurrent(Item(u"9", u"")), SPAM_RC_NONE);
    for (const char16_t* n : {u"1", u"2", u"3"}) ASSERT_EQ(store.Insert(Item(n, u"")), 0);

    ASSERT_EQ(store.First(&view), 0);
    ASSERT_EQ(store.Next(&view), 0);
    EXPECT_EQ(NumberOf(view), u"2");
    // A refused replacement leaves the cursor and its node alone, which is why the next call can
    // still replace "2".
    EXPECT_EQ(store.ReplaceCurrent(Item(u"", u"")), SPAM_RC_BAD_ITEM);
    EXPECT_EQ(store.ReplaceCurrent(Item(u"22", u"")), 0);
    ASSERT_EQ(store.Next(&view), 0);  // the new node is the cursor
    EXPECT_EQ(NumberOf(view), u"3");
    EXPECT_EQ(store.Next(&view), SPAM_RC_NONE);
    // Repeating Next at the end keeps returning the same code and does not start over.
    EXPECT_EQ(store.Next(&view), SPAM_RC_NONE);

    std::u16string order;
    for (int rc = store.First(&view); rc == 0; rc = store.Next(&view)) order += NumberOf(view) + u",";
    // The replacement took the old node's place in the order instead of moving to the end.
    EXPECT_EQ(order, u"1,22,3,");

    // Removing the cursor's node leaves no cursor.
    ASSERT_EQ(store.First(&view), 0);
    // The cursor stood on this node. Next below must then report nothing rather than follow the
    // removed node or jump to "22".
    EXPECT_EQ(store.Remove(Item(u"1", u"")), 0);
    EXPECT_EQ(store.Remove(Item(u"1", u"")), SPAM_RC_NONE);
    EXPECT_EQ(store.Remove(Item(u"", u"")), SPAM_RC_BAD_ITEM);
    EXPECT_EQ(store.Next(&view), SPAM_RC_NONE);
    EXPECT_EQ(store.ReplaceCurrent(Item(u"9", u"")), SPAM_RC_NONE);

    store.SetDropExpired(true);
    store.RemoveAll();
    EXPECT_TRUE(store.List().empty());
    // RemoveAll resets the drop flag along with the entries.
    EXPECT_FALSE(store.DropExpired());
}

TEST(SpamListStore, PatternFlagFollowsTheNumber) {
    CSpamListStore store;
    ASSERT_EQ(store.Insert(Item(u"12*", u"")), 0);
    ASSERT_EQ(store.Insert(Item(u"12?4", u"")), 0);
    // The star is in the text here, and only wildcards in the number make a pattern.
    ASSERT_EQ(store.Insert(Item(u"1234", u"*")), 0);
    std::vector<bool> patterns;
    for (const SpamListNode& node : store.List()) patterns.push_back(node.isPattern);
    EXPECT_EQ(patterns, (std::vector<bool>{true, true, false}));
}

TEST(SpamListStore, FolderOfAtMost127Characters) {
    CSpamListStore store;
    // The backslash counts: 1 + 126 is exactly 127 and fits, while 1 + 127 is refused. A refused
    // call leaves the earlier folder in force.
    EXPECT_TRUE(store.SetFolder((u"\\" + Repeat(u'f', 126)).c_str()));
    EXPECT_FALSE(store.SetFolder((u"\\" + Repeat(u'g', 127)).c_str()));
    EXPECT_EQ(std::u16string(store.Folder()), u"\\" + Repeat(u'f', 126));
}

}  // namespace
