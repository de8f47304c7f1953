// The user's date and time formats, from the registry or English (United States).
#include "zep/winnls.h"

#include <cstring>
#include <string>

#include "zep/winerror.h"
#include "zep/winreg.h"

namespace {

// Answers queries for three date and time settings. GetLocaleInfoW finds the row for the requested
// type in kValues, then takes the user's text through ReadValue or, for the system locale, the
// row's fallback. ReadValue turns to the same fallback when the registry yields no usable string.
struct LocaleValue {
    LCTYPE type;
    const char16_t* name;
    const char16_t* fallback;
};

constexpr LocaleValue kValues[] = {
    {LOCALE_IDATE, u"iDate", u"0"},
    {LOCALE_SSHORTDATE, u"sShortDate", u"M/d/yyyy"},
    {LOCALE_STIMEFORMAT, u"sTimeFormat", u"h:mm:ss tt"},
};

std::u16string ReadValue(const LocaleValue& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value.fallback;
    char16_t buffer[80] = {};
    // The size is in bytes and holds back one unit, so at most 158 bytes arrive and index 79 stays
    // free for the terminator.
    DWORD type = 0, size = sizeof buffer - sizeof(char16_t);
    LONG status = RegQueryValueExW(key, value.name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return value.fallback;
    // Registry strings may be stored without a terminator.
    buffer[size / sizeof(char16_t)] = 0;
    return buffer;
}

}  // namespace

extern "C" int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int capacity) {
    const LocaleValue* found = nullptr;
    for (const LocaleValue& v : kValues)
        if (v.type == type) found = &v;
    if (!found || (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) || capacity < 0 ||
        (capacity > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text = locale == LOCALE_USER_DEFAULT ? ReadValue(*found) : std::u16string(found->fallback);
    // Counts the terminator: "M/d/yyyy" needs 9.
    int needed = static_cast<int>(text.size()) + 1;
    if (capacity == 0) return needed;
    if (capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, text.c_str(), static_cast<std::size_t>(needed) * sizeof(char16_t));
    return needed;
}
