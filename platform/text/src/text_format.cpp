// printf-style formatting into UTF-16 with the device's rules: %s is a wide string, %S a narrow
// one (Windows-1252), %c a wide character, %C a narrow one; 'l' keeps 32 bits (long is 32-bit on
// the device); 'll' and 'I64' take 64 bits; 'I', 'z' and 't' pointer-sized values. Output never
// goes past the buffer and cut text is always terminated.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "zep/text.h"

namespace {

// The largest width or precision honoured; larger requests are clamped.
constexpr int kMaxFieldWidth = 1 << 16;
// The device's wsprintfW writes at most this many characters, the terminator included.
constexpr std::size_t kWsprintfLimit = 1024;

// Where formatted text goes: a fixed buffer (cut to fit, room kept for the terminator) or a
// growing string.
class FormatOutput {
public:
    // Fixed-buffer mode: text_ stays null, which is how the other methods tell the modes apart.
    // The capacity counts UTF-16 units, terminator included.
    FormatOutput(LPWSTR buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    // Growing mode: the string is borrowed and must outlive this object. length_ and cut_ are not
    // updated here, so Length() stays 0.
    explicit FormatOutput(std::u16string* text) : text_(text) {}

    // Keeps the last unit free for Terminate: with capacity 4, three units are stored and the
    // fourth sets cut_. Later units are dropped too, as length_ no longer moves.
    void Put(char16_t c) {
        if (text_) {
            text_->push_back(c);
        } else if (length_ + 1 < capacity_) {
            buffer_[length_++] = c;
        } else {
            cut_ = true;
        }
    }
    void Repeat(char16_t c, std::size_t count) {
        if (text_) {
            text_->append(count, c);
            return;
        }
        for (std::size_t i = 0; i < count && !cut_; ++i) Put(c);
    }
    // Needed after the last Put in buffer mode, since Put writes no terminator. Put keeps length_
    // below a nonzero capacity_, so the index is in range.
    void Terminate() {
        if (!text_ && capacity_ > 0) buffer_[length_] = 0;
    }
    bool Cut() const { return cut_; }
    std::size_t Length() const { return length_; }

private:
    LPWSTR buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    bool cut_ = false;
    std::u16string* text_ = nullptr;
};

enum class ArgSize { Default, Char, Short, Long, LongLong, Pointer, Wide, Narrow };

// One parsed conversion, filled by ParseSpec and read by the writers. width is never negative: a
// negative '*' width becomes left plus its absolute value.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    ArgSize size = ArgSize::Default;
    bool longDouble = false;  // 'L'
    char16_t conversion = 0;
};

int ClampField(long long v) { return static_cast<int>(v > kMaxFieldWidth ? kMaxFieldWidth : v); }

// Reads a run of decimal digits, saturating.
int ReadNumber(LPCWSTR& p) {
    long long v = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Digits past the limit are skipped but no longer added, so v peaks at 655369 and cannot
        // overflow.
        if (v <= kMaxFieldWidth) v = v * 10 + (*p - u'0');
        ++p;
    }
    return ClampField(v);
}

// Parses the part after '%' up to and including the conversion character. Returns false at
// the end of the format.
bool ParseSpec(LPCWSTR& p, va_list* args, Spec* spec) {
    // Flags come in any order and may repeat. A leading 0 is taken here as a flag, so "%08d" gives
    // zero = true and width 8.
    for (;; ++p) {
        if (*p == u'-') spec->left = true;
        else if (*p == u'+') spec->plus = true;
        else if (*p == u' ') spec->space = true;
        else if (*p == u'#') spec->alternate = true;
        else if (*p == u'0') spec->zero = true;
        else break;
    }
    if (*p == u'*') {
        int w = va_arg(*args, int);
        if (w < 0) {
            spec->left = true;
            // -INT_MIN does not fit an int, so it is replaced before ClampField brings it down to
            // 65536.
            w = w == INT_MIN ? INT_MAX : -w;
        }
        spec->width = ClampField(w);
        ++p;
    } else {
        spec->width = ReadNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            int prec = va_arg(*args, int);
            spec->precision = prec < 0 ? -1 : ClampField(prec);
            ++p;
        } else {
            // A dot with no digits yields 0, so "%.s" prints an empty string, unlike "%s" with its
            // precision of -1.
            spec->precision = ReadNumber(p);
        }
    }
    // Longer prefixes are tested before their first letter alone; otherwise "I64" would read as a
    // pointer-sized 'I', with '6' taken as the conversion.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        spec->size = ArgSize::LongLong;
        p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
        spec->size = ArgSize::Long;
        p += 3;
    } else if (*p == u'I' || *p == u'z' || *p == u't' || *p == u'j') {
        spec->size = *p == u'j' ? ArgSize::LongLong : ArgSize::Pointer;
        ++p;
    } else if (p[0] == u'l' && p[1] == u'l') {
        spec->size = ArgSize::LongLong;
        p += 2;
    } else if (p[0] == u'h' && p[1] == u'h') {
        spec->size = ArgSize::Char;
        p += 2;
    } else if (*p == u'l' || *p == u'w') {
        spec->size = ArgSize::Long;
        ++p;
    } else if (*p == u'h') {
        spec->size = ArgSize::Short;
        ++p;
    } else if (*p == u'L') {
        spec->size = ArgSize::LongLong;
        spec->longDouble = true;
        ++p;
    }
    // The format ended inside a specification, as in "50%". p stays on the terminator, so the
    // caller cannot run past it.
    if (*p == 0) return false;
    spec->conversion = *p++;
    return true;
}

void PadTo(FormatOutput& out, const Spec& spec, std::size_t length, char16_t fill) {
    if (spec.width > 0 && length < static_cast<std::size_t>(spec.width))
        out.Repeat(fill, spec.width - length);
}

// Writes a field of text with width, padding and (for strings) precision already applied by
// the caller to the text itself.
template <class Writer>
void WriteField(FormatOutput& out, const Spec& spec, std::size_t length, Writer write) {
    char16_t fill = (spec.zero && !spec.left) ? u'0' : u' ';
    if (!spec.left) PadTo(out, spec, length, fill);
    write();
    if (spec.left) PadTo(out, spec, length, u' ');
}

void WriteWideString(FormatOutput& out, const Spec& spec, LPCWSTR s) {
    if (!s) s = u"(null)";
    // The precision bounds the scan itself, so with "%.3s" a string of at least 3 units needs no
    // terminator.
    std::size_t n = spec.precision >= 0 ? zep::WideLengthBounded(s, spec.precision)
                                        : zep::WideLength(s);
    WriteField(out, spec, n, [&] {
        for (std::size_t i = 0; i < n; ++i) out.Put(s[i]);
    });
}

void WriteNarrowString(FormatOutput& out, const Spec& spec, const char* s) {
    if (!s) s = "(null)";
    std::size_t n = spec.precision >= 0 ? ::strnlen(s, spec.precision) : std::strlen(s);
    std::u16string wide = zep::AnsiToWide(std::string_view(s, n));
    WriteField(out, spec, wide.size(), [&] {
        for (char16_t c : wide) out.Put(c);
    });
}

void WriteCharacter(FormatOutput& out, const Spec& spec, char16_t c) {
    WriteField(out, spec, 1, [&] { out.Put(c); });
}

// Lays out padding, prefix, zeros, then digits. The sign comes apart from the absolute value, so
// one routine serves signed and unsigned types. "%+06d" with 42 has prefix "+" and two digits,
// length 3, then gets three zeros: "+00042".
void WriteInteger(FormatOutput& out, const Spec& spec, unsigned long long magnitude,
                  bool negative, bool isSigned) {
    char16_t conv = spec.conversion;
    unsigned base = (conv == u'x' || conv == u'X' || conv == u'p') ? 16 : (conv == u'o' ? 8 : 10);
    const char* digitSet = (conv == u'X' || conv == u'p') ? "0123456789ABCDEF" : "0123456789abcdef";

    // 64 bits need at most 22 digits, in octal.
    char16_t digits[72];
    int count = 0;
    // Digits come out lowest first and are written in reverse below. A value of 0 gives none, so
    // the default precision of 1 supplies the "0", while "%.0d" with 0 prints no digit.
    for (unsigned long long v = magnitude; v != 0; v /= base) digits[count++] = digitSet[v % base];
    int precision = spec.precision;
    if (precision < 0) precision = 1;
    int zeros = precision > count ? precision - count : 0;

    char16_t prefix[2];
    int prefixLength = 0;
    if (isSigned) {
        if (negative) prefix[prefixLength++] = u'-';
        else if (spec.plus) prefix[prefixLength++] = u'+';
        else if (spec.space) prefix[prefixLength++] = u' ';
    }
    if (spec.alternate && magnitude != 0) {
        if (base == 16) {
            prefix[prefixLength++] = u'0';
            prefix[prefixLength++] = conv == u'X' ? u'X' : u'x';
        } else if (base == 8 && zeros == 0) {
            // The octal mark is a leading zero, added only if the precision has not already
            // produced one: "%#o" with 8 gives "010".
            zeros = 1;
        }
    }
    std::size_t length = static_cast<std::size_t>(prefixLength) + zeros + count;
    // The '0' flag pads between sign and digits, unless a precision is given.
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    // Of the three PadTo calls at most one runs: spaces before the prefix, zeros after it, or
    // spaces at the end.
    if (!spec.left && !zeroPad) PadTo(out, spec, length, u' ');
    for (int i = 0; i < prefixLength; ++i) out.Put(prefix[i]);
    if (zeroPad) PadTo(out, spec, length, u'0');
    out.Repeat(u'0', zeros);
    for (int i = count - 1; i >= 0; --i) out.Put(digits[i]);
    if (spec.left) PadTo(out, spec, length, u' ');
}

// Rebuilds the specification for snprintf, which does the rounding and the padding, so PadTo is
// not used. Width and precision go in through "*.*", already clamped.
void WriteFloating(FormatOutput& out, const Spec& spec, long double value, bool isLong) {
    std::string narrowSpec = "%";
    if (spec.left) narrowSpec += '-';
    if (spec.plus) narrowSpec += '+';
    if (spec.space) narrowSpec += ' ';
    if (spec.alternate) narrowSpec += '#';
    if (spec.zero) narrowSpec += '0';
    narrowSpec += "*.*";
    if (isLong) narrowSpec += 'L';
    narrowSpec += static_cast<char>(spec.conversion);
    int precision = spec.precision < 0 ? 6 : spec.precision;
    std::string text;
    // The first pass only measures. Its result leaves out the terminator, hence the extra unit for
    // the second pass and the later resize that drops it.
    int needed = isLong ? std::snprintf(nullptr, 0, narrowSpec.c_str(), spec.width, precision, value)
                        : std::snprintf(nullptr, 0, narrowSpec.c_str(), spec.width, precision,
                                        static_cast<double>(value));
    if (needed <= 0) return;
    text.resize(static_cast<std::size_t>(needed) + 1);
    if (isLong)
        std::snprintf(text.data(), text.size(), narrowSpec.c_str(), spec.width, precision, value);
    else
        std::snprintf(text.data(), text.size(), narrowSpec.c_str(), spec.width, precision,
                      static_cast<double>(value));
    text.resize(static_cast<std::size_t>(needed));
    for (char c : text) out.Put(static_cast<unsigned char>(c));
}

// Types narrower than int arrive promoted, so Short and Char are read as int and cut afterwards:
// "%hd" with 70000 gives 4464.
long long ReadSigned(const Spec& spec, va_list* args) {
    switch (spec.size) {
        case ArgSize::LongLong: return va_arg(*args, long long);
        case ArgSize::Pointer: return static_cast<long long>(va_arg(*args, std::intptr_t));
        case ArgSize::Short: return static_cast<short>(va_arg(*args, int));
        case ArgSize::Char: return static_cast<signed char>(va_arg(*args, int));
        default: return va_arg(*args, int);  // long is 32-bit on the device
    }
}

unsigned long long ReadUnsigned(const Spec& spec, va_list* args) {
    switch (spec.size) {
        case ArgSize::LongLong: return va_arg(*args, unsigned long long);
        case ArgSize::Pointer: return va_arg(*args, std::uintptr_t);
        case ArgSize::Short: return static_cast<unsigned short>(va_arg(*args, unsigned));
        case ArgSize::Char: return static_cast<unsigned char>(va_arg(*args, unsigned));
        default: return va_arg(*args, unsigned);
    }
}

// Walks the format once, copying plain units and sending specifications through ParseSpec to a
// writer. args is a pointer so that ParseSpec and the readers move one shared position. A
// conversion must consume the argument its type calls for, or later ones are misread.
void FormatInto(FormatOutput& out, LPCWSTR format, va_list* args) {
    if (!format) return;
    for (LPCWSTR p = format; *p;) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        if (!ParseSpec(p, args, &spec)) break;
        switch (spec.conversion) {
            case u'%': out.Put(u'%'); break;
            case u'd':
            case u'i': {
                long long v = ReadSigned(spec, args);
                // Negating in unsigned arithmetic also works for the lowest long long, whose
                // absolute value the signed type cannot hold.
                unsigned long long magnitude =
                    v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                WriteInteger(out, spec, magnitude, v < 0, true);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': WriteInteger(out, spec, ReadUnsigned(spec, args), false, false); break;
            case u'p': {
                Spec pointerSpec = spec;
                // Prints the full width of a pointer, 16 digits when it has 8 bytes. A set
                // precision also turns off the '0' flag's padding.
                pointerSpec.precision = static_cast<int>(2 * sizeof(void*));
                pointerSpec.alternate = false;
                WriteInteger(out, pointerSpec,
                             reinterpret_cast<std::uintptr_t>(va_arg(*args, void*)), false, false);
                break;
            }
            case u'c':
            case u'C': {
                int c = va_arg(*args, int);
                // 'h' forces narrow and 'l' or 'w' forces wide; without these the letter decides.
                bool narrow = spec.size == ArgSize::Short ||
                              (spec.conversion == u'C' && spec.size != ArgSize::Long);
                char16_t wide = static_cast<char16_t>(c);
                if (narrow) {
                    char byte = static_cast<char>(c);
                    wide = zep::AnsiToWide(std::string_view(&byte, 1))[0];
                }
                WriteCharacter(out, spec, wide);
                break;
            }
            case u's':
            case u'S': {
                bool narrow = spec.size == ArgSize::Short ||
                              (spec.conversion == u'S' && spec.size != ArgSize::Long);
                if (narrow) WriteNarrowString(out, spec, va_arg(*args, const char*));
                else WriteWideString(out, spec, va_arg(*args, LPCWSTR));
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                bool isLong = spec.longDouble;
                long double v = isLong ? va_arg(*args, long double) : va_arg(*args, double);
                WriteFloating(out, spec, v, isLong);
                break;
            }
            case u'n':
                // Writing through an argument is refused; the argument is still consumed.
                (void)va_arg(*args, void*);
                break;
            // Other letters print themselves and take no argument: "%y" gives "y".
            default: out.Put(spec.conversion); break;
        }
    }
}

}  // namespace

// Returns the length without the terminator, or -1 when the text was cut; the buffer then still
// holds the terminated start. The terminator needs a unit, so "abcd" with count 4 leaves "abc" and
// returns -1.
extern "C" int _vsnwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, va_list args) {
    if (!buffer || count == 0) return -1;
    FormatOutput out(buffer, count);
    va_list local;
    // Where va_list is an array type, the parameter has decayed to a pointer and its address is
    // not a va_list*. The local copy has the right type and leaves the caller's list where it was.
    va_copy(local, args);
    FormatInto(out, format, &local);
    va_end(local);
    out.Terminate();
    if (out.Cut() || out.Length() > static_cast<std::size_t>(INT_MAX)) return -1;
    return static_cast<int>(out.Length());
}

extern "C" int _snwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

// No size is passed, so buffer must have room for the result and its terminator, up to 1024 units.
// Longer text is cut to 1023 units, and that length is returned.
extern "C" int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (!buffer) return 0;
    FormatOutput out(buffer, kWsprintfLimit);
    va_list args;
    va_start(args, format);
    FormatInto(out, format, &args);
    va_end(args);
    out.Terminate();
    return static_cast<int>(out.Length());
}

namespace zep {

// Growing mode needs no Terminate and cuts nothing. A null format gives an empty string.
std::u16string WideFormatV(LPCWSTR format, va_list args) {
    std::u16string text;
    FormatOutput out(&text);
    va_list local;
    va_copy(local, args);
    FormatInto(out, format, &local);
    va_end(local);
    return text;
}

std::u16string WideFormat(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = WideFormatV(format, args);
    va_end(args);
    return text;
}

}  // namespace zep
