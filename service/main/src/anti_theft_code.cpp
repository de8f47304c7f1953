/*
 * Recognises an anti-theft command by its prefix, then accepts it when its feature is switched on
 * and the digest of the text after the prefix equals the stored one.
 */
#include "anti_theft_code.h"

#include <cstring>

#include "zep/text.h"

namespace zep::service {
namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool HasCommandPrefix(const WCHAR* text, const WCHAR* prefix) {
    if (!text || !prefix) return false;
    for (std::size_t i = 0; i < kCommandPrefixLength; ++i) {
        // The test for the terminator comes first, so a text shorter than the prefix is never read
        // past its end.
        if (text[i] == 0 || Upper(text[i]) != Upper(prefix[i])) return false;
    }
    return true;
}

bool CodeMatchesDigest(IAppHost& host, const WCHAR* code, std::size_t length,
                       const BYTE (&stored)[ANTITHEFT_DIGEST_BYTES]) {
    BYTE digest[ANTITHEFT_DIGEST_BYTES] = {};
    static const WCHAR kEmpty[] = u"";
    if (FAILED(host.ComputeDigest(code ? code : kEmpty, static_cast<DWORD>(length * sizeof(WCHAR)), digest,
                                  ANTITHEFT_DIGEST_BYTES)))
        return false;
    return std::memcmp(digest, stored, ANTITHEFT_DIGEST_BYTES) == 0;
}

bool CommandCodeAccepted(IAppHost& host, const WCHAR* text, WORD feature, AntiTheftSettings* settings) {
    if (host.GetSetting(SECTION_ANTITHEFT, settings, nullptr) != 0) return false;
    if (!(settings->features & feature)) return false;
    // The text must already have passed HasCommandPrefix; a shorter one would put this pointer
    // beyond its terminator.
    const WCHAR* code = text + kCommandPrefixLength;
    return CodeMatchesDigest(host, code, WideLength(code), settings->codeDigest);
}

}  // namespace zep::service
