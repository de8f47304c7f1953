// Two distinct lists, shared by the save tests and their helper program.
#pragma once

#include <string>

#include "spam_list_file.h"
#include "spam_list_store.h"

namespace antispam_test {

inline constexpr WCHAR LIST_FOLDER[] = u"\\lists";

inline void FillVariant(CSpamListStore& store, int variant) {
    const int count = variant == 0 ? 40 : 90;
    for (int i = 0; i < count; ++i) {
        std::u16string number = u"+7916" + std::u16string(7, static_cast<char16_t>(u'0' + (i + variant) % 10));
        std::u16string text = variant == 0 ? u"" : u"offer number " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        number += static_cast<char16_t>(u'A' + i % 26);
        number += static_cast<char16_t>(u'a' + i / 26);
        SpamListItem item;
        item.number = number.c_str();
        item.numberLength = static_cast<DWORD>(number.size() + 1);
        if (!text.empty()) {
            item.text = text.c_str();
            item.textLength = static_cast<DWORD>(text.size() + 1);
        }
        item.typeMask = AS_TYPE_SMS;
        store.Insert(item);
    }
}

}  // namespace antispam_test
