// A UTF-16 text field of a host's block as UTF-8, up to its terminator or the field's end
// (the host may have filled a field without one).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zep/text.h"

namespace zep::agent {

inline std::string fieldText(const WCHAR* field, std::size_t capacity) {
    return zep::WideToUtf8(std::u16string_view(field, zep::WideLengthBounded(field, capacity - 1)));
}

template <std::size_t N>
std::string fieldText(const WCHAR (&field)[N]) {
    return fieldText(field, N);
}

}  // namespace zep::agent
