// Conversions between UTF-16 and UTF-8 or Windows-1252 (the device's ANSI code page).
//
// Utf8ToWide and WideToUtf8 are lossless both ways for everything a host name or a device
// name can hold (the scheme is written down in text.h). MultiByteToWideChar and
// WideCharToMultiByte keep the Win32 behaviour instead: invalid input becomes U+FFFD, or fails
// with ERROR_NO_UNICODE_TRANSLATION when the caller asks for strict conversion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zep/text.h"
#include "zep/winerror.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
// control of the same value, as the device's tables do, so every byte round-trips.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiByteToWide(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? k1252High[b - 0x80] : static_cast<char16_t>(b);
}

// Returns false for a character that Windows-1252 lacks.
bool WideToAnsiByte(char16_t c, char* out) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        *out = static_cast<char>(c);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (k1252High[i] == c) {
            *out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsEscape(char32_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i] (s[i] >= 0x80). On success sets cp and len. On failure
// sets len to the length of the longest valid start of a sequence (at least 1). With
// allowSurrogates, the 3-byte forms of U+D800..U+DFFF are accepted.
bool DecodeSequence(std::string_view s, std::size_t i, bool allowSurrogates, char32_t* cp,
                    std::size_t* len) {
    unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED && !allowSurrogates) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        *len = 1;
        return false;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            *len = k;
            return false;
        }
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        unsigned char min = k == 1 ? lo : 0x80;
        unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            *len = k;
            return false;
        }
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    *len = need + 1;
    return true;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// One decoded piece of the lossless decoder.
struct Piece {
    enum Kind : unsigned char { Char, Surrogate, Escape };
    char32_t value;  // code point, surrogate unit or escaped byte
    Kind kind;
};

// Win32 decoding: U+FFFD for every invalid stretch; false when strict and input is invalid.
bool DecodeWin32(std::string_view s, bool strict, std::u16string& out) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = 0;
        if (DecodeSequence(s, i, false, &cp, &len)) {
            AppendCodePoint(out, cp);
        } else {
            if (strict) return false;
            out.push_back(kReplacement);
        }
        i += len;
    }
    return true;
}

// Win32 encoding: an unpaired surrogate becomes U+FFFD; false when strict and one is found.
bool EncodeWin32(std::u16string_view w, bool strict, std::string& out) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t u = w[i];
        if (IsHighSurrogate(u) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            if (strict) return false;
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return true;
}

// Sets the thread's last error; 0 is what both conversions give for a failure.
int ConversionFailed(DWORD error) {
    SetLastError(error);
    return 0;
}

// Both conversions take a source, its length (-1: up to and with its terminator) and a
// destination that may be NULL only with a length of 0 and must not be the source.
bool ArgumentsValid(const void* src, int srcLen, const void* dst, int dstLen) {
    return src != nullptr && srcLen != 0 && srcLen >= -1 && dstLen >= 0 &&
           (dstLen == 0 || dst != nullptr) && (dst == nullptr || dst != src);
}

// Hands the Win32 size rules a finished conversion: copies it when it fits.
template <class Unit>
int DeliverConverted(const std::basic_string<Unit>& converted, Unit* dst, int dstLen) {
    if (converted.size() > 0x7FFFFFFF) return ConversionFailed(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(converted.size());
    if (dstLen == 0) return needed;
    if (needed > dstLen) {
        std::copy_n(converted.data(), dstLen, dst);
        return ConversionFailed(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy_n(converted.data(), needed, dst);
    return needed;
}

}  // namespace

namespace zep {

std::u16string Utf8ToWide(std::string_view utf8) {
    if (IsAscii(utf8)) return std::u16string(utf8.begin(), utf8.end());

    std::vector<Piece> pieces;
    pieces.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            pieces.push_back({b, Piece::Char});
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = 0;
        bool valid = DecodeSequence(utf8, i, true, &cp, &len);
        // A surrogate in the escape range would come back as one raw byte: keep its bytes.
        if (valid && IsEscape(cp)) valid = false;
        if (valid) {
            pieces.push_back({cp, IsLowSurrogate(cp) || IsHighSurrogate(cp) ? Piece::Surrogate
                                                                              : Piece::Char});
            i += len;
        } else {
            pieces.push_back({b, Piece::Escape});
            ++i;
        }
    }

    // Built back to front: a lone high surrogate that would meet a low surrogate unit right
    // after it (and so read as a pair) falls back to escaping its three bytes.
    std::u16string reversed;
    reversed.reserve(pieces.size() + 8);
    bool nextIsLow = false;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const Piece& piece = *it;
        switch (piece.kind) {
            case Piece::Escape:
                reversed.push_back(static_cast<char16_t>(0xDC00 + piece.value));
                nextIsLow = true;
                break;
            case Piece::Surrogate:
                if (IsHighSurrogate(piece.value) && nextIsLow) {
                    std::string bytes;
                    AppendUtf8(bytes, piece.value);
                    for (auto b = bytes.rbegin(); b != bytes.rend(); ++b)
                        reversed.push_back(
                            static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*b)));
                    nextIsLow = true;
                } else {
                    reversed.push_back(static_cast<char16_t>(piece.value));
                    nextIsLow = IsLowSurrogate(piece.value);
                }
                break;
            case Piece::Char:
                if (piece.value >= 0x10000) {
                    char32_t v = piece.value - 0x10000;
                    reversed.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
                    reversed.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                } else {
                    reversed.push_back(static_cast<char16_t>(piece.value));
                }
                nextIsLow = false;
                break;
        }
    }
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size() + wide.size() / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t u = wide[i];
        if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (IsEscape(u)) {
            out.push_back(static_cast<char>(u - 0xDC00));
        } else {
            AppendUtf8(out, u);  // a lone surrogate keeps its 3-byte form
        }
    }
    return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) out.push_back(AnsiByteToWide(static_cast<unsigned char>(c)));
    return out;
}

std::string WideToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (char16_t c : wide) {
        char b;
        out.push_back(WideToAnsiByte(c, &b) ? b : '?');
    }
    return out;
}

}  // namespace zep

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                   int dstLen) {
    if (!ArgumentsValid(src, srcLen, dst, dstLen)) return ConversionFailed(ERROR_INVALID_PARAMETER);
    std::string_view in(src, srcLen == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen));
    std::u16string converted;
    if (codePage == CP_ACP || codePage == CP_1252) {
        converted = zep::AnsiToWide(in);
    } else if (codePage == CP_UTF8) {
        if (!DecodeWin32(in, (flags & MB_ERR_INVALID_CHARS) != 0, converted))
            return ConversionFailed(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        return ConversionFailed(ERROR_INVALID_PARAMETER);
    }
    return DeliverConverted(converted, dst, dstLen);
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                   int dstLen, LPCSTR defaultChar, BOOL* usedDefault) {
    if (!ArgumentsValid(src, srcLen, dst, dstLen)) return ConversionFailed(ERROR_INVALID_PARAMETER);
    std::u16string_view in(src, srcLen == -1 ? zep::WideLength(src) + 1
                                             : static_cast<std::size_t>(srcLen));
    std::string converted;
    if (codePage == CP_ACP || codePage == CP_1252) {
        char fallback = defaultChar ? *defaultChar : '?';
        bool used = false;
        converted.reserve(in.size());
        for (char16_t c : in) {
            char b;
            if (!WideToAnsiByte(c, &b)) {
                b = fallback;
                used = true;
            }
            converted.push_back(b);
        }
        if (usedDefault) *usedDefault = used ? TRUE : FALSE;
    } else if (codePage == CP_UTF8) {
        // Win32 refuses a default character for UTF-8.
        if (defaultChar || usedDefault) return ConversionFailed(ERROR_INVALID_PARAMETER);
        if (!EncodeWin32(in, (flags & WC_ERR_INVALID_CHARS) != 0, converted))
            return ConversionFailed(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        return ConversionFailed(ERROR_INVALID_PARAMETER);
    }
    return DeliverConverted(converted, dst, dstLen);
}
