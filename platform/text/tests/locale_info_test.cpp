/*
 * Checks GetLocaleInfoW on a temporary device: built-in US English answers, a registry value that
 * changes one of them for the user locale, size queries and refusals. Both tests create a
 * TempDevice before the first locale or registry call.
 */
#include "zep/winnls.h"

#include <gtest/gtest.h>

#include <string>

#include "zep/testing/temp_device.h"
#include "zep/winerror.h"
#include "zep/winreg.h"

namespace {

// The returned count includes the terminator, so "0" gives n = 2 and one character is kept; a
// result of 0 becomes a marker that no expectation matches.
std::u16string Read(LCID locale, LCTYPE type) {
    char16_t buffer[10] = {};
    int n = GetLocaleInfoW(locale, type, buffer, 10);
    return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : u"<failed>";
}

TEST(LocaleInfo, UsEnglishUntilTheRegistryNamesTheUsersFormats) {
    zep::testing::TempDevice device;
    EXPECT_EQ(Read(LOCALE_USER_DEFAULT, LOCALE_IDATE), u"0");
    EXPECT_EQ(Read(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), u"M/d/yyyy");

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t dayFirst[] = u"1";
    ASSERT_EQ(RegSetValueExW(key, u"iDate", 0, REG_SZ, reinterpret_cast<const BYTE*>(dayFirst), sizeof dayFirst),
              ERROR_SUCCESS);
    DWORD number = 2;
    RegSetValueExW(key, u"sShortDate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    EXPECT_EQ(Read(LOCALE_USER_DEFAULT, LOCALE_IDATE), u"1");
    EXPECT_EQ(Read(LOCALE_SYSTEM_DEFAULT, LOCALE_IDATE), u"0");
    EXPECT_EQ(Read(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), u"M/d/yyyy");  // not a string: ignored
}

TEST(LocaleInfo, SizesAndRefusals) {
    zep::testing::TempDevice device;
    // A null buffer of size 0 asks for the size: 10 characters plus the terminator, so the 4 units
    // below are refused.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, nullptr, 0), 11);
    char16_t small[4];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, small, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x9999, small, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The locale is what is refused here: LOCALE_IDATE answers "0" for both default locales above.
    EXPECT_EQ(GetLocaleInfoW(0x0419, LOCALE_IDATE, small, 4), 0);
}

}  // namespace
