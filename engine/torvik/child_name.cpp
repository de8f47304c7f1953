/*
 * Joins the two names with a backslash and, when the result is too long, cuts it so that the dots
 * and the terminator still fit.
 */
#include "child_name.h"

#include <string>

#include "zep/text.h"

void ComposeChildName(std::u16string_view container, std::u16string_view member,
                      WCHAR (&name)[IO_NAME_CHARS]) {
    std::u16string whole(container);
    whole += u'\\';
    whole += member;
    constexpr std::size_t longest = IO_NAME_CHARS - 1;
    if (whole.size() > longest) {
        // Leaves room for the three dots.
        std::size_t keep = longest - 3;
        // Never split a surrogate pair.
        if (whole[keep - 1] >= 0xD800 && whole[keep - 1] <= 0xDBFF) --keep;
        whole.resize(keep);
        whole += u"...";
    }
    zep::WideCopy(name, IO_NAME_CHARS, whole);
}
