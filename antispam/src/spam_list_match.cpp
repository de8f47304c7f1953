#include "spam_list_match.h"

#include <algorithm>

namespace {

// The characters of a counted string: its elements less the terminator.
DWORD CharsOf(DWORD length) { return length > 0 ? length - 1 : 0; }

// '?' matches any one character, '*' any run (also none), every other character itself; the
// whole name must match the whole pattern. Backtracks only to the last '*', so it stays linear
// in practice and never recurses.
bool MatchesPattern(const WCHAR* pattern, DWORD patternChars, const WCHAR* name, DWORD nameChars) {
    DWORD p = 0, n = 0;
    DWORD starP = patternChars, starN = 0;
    while (n < nameChars) {
        if (p < patternChars && (pattern[p] == u'?' || (pattern[p] != u'*' && pattern[p] == name[n]))) {
            ++p;
            ++n;
        } else if (p < patternChars && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != patternChars) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternChars && pattern[p] == u'*') ++p;
    return p == patternChars;
}

bool NumberMatches(const SpamListNode& node, const SpamListItem& item) {
    if (!(PresenceOf(item) & SPAM_HAS_NUMBER)) return false;
    const WCHAR* number = node.number.data();
    if (node.isPattern)
        return MatchesPattern(number, CharsOf(node.numberLength), item.number, CharsOf(item.numberLength));
    if (node.numberLength > 10 && item.numberLength > 10 && IsPhoneNumber(number, node.numberLength) &&
        IsPhoneNumber(item.number, item.numberLength)) {
        // The last 10 elements: the terminator and the 9 characters before it.
        return std::equal(number + node.numberLength - 10, number + node.numberLength,
                          item.number + item.numberLength - 10);
    }
    return node.numberLength == item.numberLength &&
           std::equal(number, number + node.numberLength, item.number);
}

bool TextMatches(const SpamListNode& node, const SpamListItem& item) {
    if (!(PresenceOf(item) & SPAM_HAS_TEXT) || item.textLength < node.textLength) return false;
    const WCHAR* needle = node.text.data();
    const DWORD needleChars = CharsOf(node.textLength);
    const WCHAR* end = item.text + item.textLength;
    return std::search(item.text, end, needle, needle + needleChars) != end;
}

}  // namespace

bool IsPhoneNumber(const WCHAR* s, DWORD length) {
    for (DWORD i = 1; i < length && s[i] != 0; ++i)
        if (s[i] != u'+' && (s[i] < u'0' || s[i] > u'9')) return false;
    return true;
}

bool MatchList(const CSpamListStore& store, const SpamListItem& item) {
    const BYTE presence = PresenceOf(item);
    if (presence == 0) return false;
    for (const SpamListNode& node : store.List()) {
        if ((node.presence & presence) == 0 || (node.typeMask & item.typeMask) == 0) continue;
        if (node.presence & SPAM_HAS_NUMBER) {
            if (!NumberMatches(node, item)) continue;
            if (!(node.presence & SPAM_HAS_TEXT)) return true;
        }
        if (node.presence & SPAM_HAS_TEXT) {
            if (TextMatches(node, item)) return true;
        }
    }
    return false;
}
