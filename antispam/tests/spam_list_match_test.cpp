/*
 * Checks which messages a spam list catches. Each test puts entries into a store with Insert and
 * passes a message, built with the same Item helper as an entry, to MatchList. An entry matches
 * when its type mask shares a bit with the message and each part it has, number or text, fits.
 * Numbers compare by their ending, as a whole or as a wildcard pattern, depending on their length
 * and characters, and IsPhoneNumber is tested separately.
 */
#include <gtest/gtest.h>

#include "antispam_fixture.h"
#include "spam_list_match.h"

namespace {

using namespace antispam_test;

// One entry and one message with the expected verdict. An empty entryNumber or entryText means the
// entry has no such condition. The message has no mask of its own here, because it goes out with
// Item's default, SMS.
struct MatchCase {
    const char* name;
    std::u16string entryNumber;
    std::u16string entryText;
    BYTE entryMask;
    std::u16string sender;
    std::u16string smsText;
    bool matches;
};

TEST(MatchList, RulesOfNumbersPatternsAndTexts) {
    // Lengths count the terminator. "+79161234567" has 13 elements, more than 10, so only its last
    // 9 characters "161234567" count, and "89161234567" ends the same way. "916123456" has exactly
    // 10 and is compared whole, so "816123456" fails on its first digit.
    const MatchCase cases[] = {
        // Phone numbers of more than 10 elements: the terminator and the 9 characters before it.
        {"plus and 11 digits, same last 9", u"+79161234567", u"", AS_TYPE_SMS, u"89161234567", u"hi", true},
        {"plus and 11 digits, other prefix", u"+79161234567", u"", AS_TYPE_SMS, u"00161234567", u"hi", true},
        {"one of the last 9 differs", u"+79161234567", u"", AS_TYPE_SMS, u"89161234568", u"hi", false},
        {"the tenth from the end may differ", u"+79161234567", u"", AS_TYPE_SMS, u"88161234567", u"hi", true},
        {"a letter inside: whole number", u"+79161234567", u"", AS_TYPE_SMS, u"8916123456a", u"hi", false},
        {"the first character may be any", u"x9161234567", u"", AS_TYPE_SMS, u"y9161234567", u"hi", true},
        {"10 elements: whole number", u"916123456", u"", AS_TYPE_SMS, u"816123456", u"hi", false},
        {"10 elements, equal", u"916123456", u"", AS_TYPE_SMS, u"916123456", u"hi", true},
        {"short number, equal", u"1234", u"", AS_TYPE_SMS, u"1234", u"hi", true},
        {"short number, a fifth digit", u"1234", u"", AS_TYPE_SMS, u"12345", u"hi", false},
        {"short number, shorter sender", u"1234", u"", AS_TYPE_SMS, u"123", u"hi", false},
        {"names compare exactly", u"Bank", u"", AS_TYPE_SMS, u"bank", u"hi", false},
        // Patterns: '?' one character, '*' any run, the whole number.
        {"digits and a final star", u"1234*", u"", AS_TYPE_SMS, u"12345678", u"", true},
        {"final star matches none", u"1234*", u"", AS_TYPE_SMS, u"1234", u"", true},
        {"final star, other start", u"1234*", u"", AS_TYPE_SMS, u"1235678", u"", false},
        {"*ab matches ab", u"*ab", u"", AS_TYPE_SMS, u"ab", u"", true},
        {"*ab matches abab", u"*ab", u"", AS_TYPE_SMS, u"abab", u"", true},
        {"*ab does not match aba", u"*ab", u"", AS_TYPE_SMS, u"aba", u"", false},
        {"12? matches 123", u"12?", u"", AS_TYPE_SMS, u"123", u"", true},
        {"12? does not match 12", u"12?", u"", AS_TYPE_SMS, u"12", u"", false},
        {"12? does not match 1234", u"12?", u"", AS_TYPE_SMS, u"1234", u"", false},
        {"star in the middle", u"1*9", u"", AS_TYPE_SMS, u"1234569", u"", true},
        {"lone star matches every number", u"*", u"", AS_TYPE_SMS, u"+4412", u"", true},
        // Texts: found anywhere, compared exactly.
        {"text only, any sender", u"", u"prize", AS_TYPE_SMS, u"5550000", u"you won a prize!", true},
        {"text at the very end", u"", u"prize", AS_TYPE_SMS, u"5550000", u"a prize", true},
        {"text is the whole message", u"", u"prize", AS_TYPE_SMS, u"1", u"prize", true},
        {"text in other case", u"", u"prize", AS_TYPE_SMS, u"1", u"PRIZE", false},
        {"message shorter than the text", u"", u"prize", AS_TYPE_SMS, u"1", u"priz", false},
        {"message without text", u"", u"prize", AS_TYPE_SMS, u"1", u"", false},
        // Number and text: both needed; a number only ignores the text.
        {"number and text, both", u"1234", u"loan", AS_TYPE_SMS, u"1234", u"cheap loan", true},
        {"number and text, only the number", u"1234", u"loan", AS_TYPE_SMS, u"1234", u"hello", false},
        {"number and text, only the text", u"1234", u"loan", AS_TYPE_SMS, u"9999", u"cheap loan", false},
        {"number only, any text", u"1234", u"", AS_TYPE_SMS, u"1234", u"", true},
        // Type masks.
        {"an entry for the other kind only", u"1234", u"", AS_TYPE_MMS, u"1234", u"", false},
        {"an entry for both kinds", u"1234", u"", AS_TYPE_SMS | AS_TYPE_MMS, u"1234", u"", true},
    };
    for (const MatchCase& c : cases) {
        // A new store for each case leaves one entry in the list, so an earlier case can neither
        // cause a match nor make the insert a duplicate.
        CSpamListStore store;
        ASSERT_EQ(store.Insert(Item(c.entryNumber, c.entryText, c.entryMask)), 0) << c.name;
        EXPECT_EQ(MatchList(store, Item(c.sender, c.smsText)), c.matches) << c.name;
    }
}

TEST(MatchList, AnyNodeInOrderMatches) {
    CSpamListStore store;
    ASSERT_EQ(store.Insert(Item(u"1111", u"")), 0);
    ASSERT_EQ(store.Insert(Item(u"", u"offer")), 0);
    ASSERT_EQ(store.Insert(Item(u"2222", u"")), 0);
    // The matching entry is last, so the search must go on after two entries that fail. The next
    // check hits the middle entry by its text alone.
    EXPECT_TRUE(MatchList(store, Item(u"2222", u"hello")));
    EXPECT_TRUE(MatchList(store, Item(u"3333", u"an offer")));
    EXPECT_FALSE(MatchList(store, Item(u"3333", u"hello")));
    EXPECT_FALSE(MatchList(store, Item(u"", u"")));  // neither number nor text
    // An empty list matches nothing, even for a message that the list above would catch twice.
    EXPECT_FALSE(MatchList(CSpamListStore(), Item(u"1111", u"offer")));
}

// The first character is not judged, so "a123" passes, while a letter or space further in fails
// the string. A plus is accepted at the end too, and an empty string passes.
TEST(MatchList, IsPhoneNumber) {
    struct {
        std::u16string s;
        bool expected;
    } cases[] = {{u"+123", true}, {u"123+", true}, {u"a123", true}, {u"12a3", false}, {u"12 3", false}, {u"", true}};
    // The length argument includes the terminator, hence size + 1. Passing the bare size would
    // leave the last character out of the check.
    for (const auto& c : cases)
        EXPECT_EQ(IsPhoneNumber(c.s.c_str(), static_cast<DWORD>(c.s.size() + 1)), c.expected) << zep::WideToUtf8(c.s);
}

}  // namespace
