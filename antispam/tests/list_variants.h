// Items from text and two distinct lists, shared by the tests, their helper programs and the
// list fuzzer.
#pragma once

#include <string>

#include "spam_list_file.h"
#include "spam_list_store.h"

namespace antispam_test {

inline constexpr WCHAR LIST_FOLDER[] = u"\\lists";

// An item over strings the caller keeps: each present when not empty, terminator counted.
inline SpamListItem Item(const std::u16string& number, const std::u16string& text, BYTE typeMask = AS_TYPE_SMS,
                         DWORD expiry = AS_EXPIRY_NEVER) {
    SpamListItem item;
    if (!number.empty()) {
        item.number = number.c_str();
        item.numberLength = static_cast<DWORD>(number.size() + 1);
    }
    if (!text.empty()) {
        item.text = text.c_str();
        item.textLength = static_cast<DWORD>(text.size() + 1);
    }
    item.typeMask = typeMask;
    item.expiry = expiry;
    return item;
}

inline void FillVariant(CSpamListStore& store, int variant) {
    const int count = variant == 0 ? 40 : 90;
    for (int i = 0; i < count; ++i) {
        std::u16string number = u"+7916" + std::u16string(7, static_cast<char16_t>(u'0' + (i + variant) % 10));
        std::u16string text = variant == 0 ? u"" : u"offer number " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        number += static_cast<char16_t>(u'A' + i % 26);
        number += static_cast<char16_t>(u'a' + i / 26);
        store.Insert(Item(number, text));
    }
}

}  // namespace antispam_test
