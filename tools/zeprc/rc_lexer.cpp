/*
 * Cuts the description into tokens, one for each call of Next. After SkipBlanksAndComments the
 * first character decides: a quote hands over to ReadText, a brace or bar stands alone, and the
 * rest is a run of word characters that becomes a number if it starts with a digit after an
 * optional minus. The position and line counter are shared by these methods and only move forward.
 * Nothing resynchronises after a failed call, so a caller stops at the first false.
 */
#include "rc_lexer.h"

#include <cctype>

namespace zep::rc {
namespace {

// Covers code points up to 0xFFFF, the most that four hex digits can give, so three bytes are
// enough. For example 0x416 takes the middle branch: 0xC0 | 0x10 and 0x80 | 0x16 give D0 96.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The cast matters because isalnum is undefined for negative char values. As '.' and '-' belong to
// a word, 1-2 without blanks is a single run, which Next then rejects as a number.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

}  // namespace

void CRcLexer::SkipBlanksAndComments() {
    while (at_ < source_.size()) {
        char c = source_[at_];
        if (c == '\n') {
            // The only place lines are counted. It suffices because a comment stops before its
            // line break and a text may not contain a raw one.
            ++line_;
            ++at_;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') {
            ++at_;  // commas and semicolons only separate, as blanks do
        } else if (c == '#' || (c == '/' && at_ + 1 < source_.size() && source_[at_ + 1] == '/')) {
            while (at_ < source_.size() && source_[at_] != '\n') ++at_;
        } else {
            return;
        }
    }
}

bool CRcLexer::ReadText(Token* out, std::string* error) {
    ++at_;  // the opening quote
    out->kind = TokenKind::Text;
    while (true) {
        if (at_ >= source_.size() || source_[at_] == '\n') {
            *error = "text not closed";
            return false;
        }
        char c = source_[at_++];
        if (c == '"') return true;
        if (c != '\\') {
            out->text += c;
            continue;
        }
        if (at_ >= source_.size()) {
            *error = "text not closed";
            return false;
        }
        char e = source_[at_++];
        switch (e) {
        case 'n': out->text += '\n'; break;
        case 'r': out->text += '\r'; break;
        case 't': out->text += '\t'; break;
        // Appends a real NUL: the string keeps its length, so the text goes on after it.
        case '0': out->text += '\0'; break;
        case '\\': out->text += '\\'; break;
        case '"': out->text += '"'; break;
        case 'u': {
            // The position is never past the end here, so the unsigned subtraction cannot wrap.
            if (source_.size() - at_ < 4) {
                *error = "\\u needs four hex digits";
                return false;
            }
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                char h = source_[at_++];
                if (!std::isxdigit(static_cast<unsigned char>(h))) {
                    *error = "\\u needs four hex digits";
                    return false;
                }
                value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                                    ? h - '0'
                                                                    : std::tolower(h) - 'a' + 10);
            }
            AppendUtf8(out->text, value);
            break;
        }
        default:
            *error = std::string("unknown escape \\") + e;
            return false;
        }
    }
}

bool CRcLexer::Next(Token* out, std::string* error) {
    SkipBlanksAndComments();
    *out = Token{};
    // Taken after the skipping, so it is the line the token starts on. At the end of the source
    // the token stays End and the call still succeeds.
    out->line = line_;
    if (at_ >= source_.size()) return true;
    char c = source_[at_];
    if (c == '"') return ReadText(out, error);
    if (c == '{' || c == '}' || c == '|') {
        out->kind = TokenKind::Symbol;
        out->text = std::string(1, c);
        ++at_;
        return true;
    }
    if (!IsWordChar(c)) {
        *error = std::string("unexpected character '") + c + "'";
        return false;
    }
    std::size_t start = at_;
    while (at_ < source_.size() && IsWordChar(source_[at_])) ++at_;
    out->text = source_.substr(start, at_ - start);
    bool negative = out->text[0] == '-';
    std::string digits = negative ? out->text.substr(1) : out->text;
    if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0]))) {
        int base = digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
        std::size_t used = 0;
        try {
            out->number = std::stoll(base == 16 ? digits.substr(2) : digits, &used, base);
        } catch (...) {
            used = 0;
        }
        // The whole run must be used: 12ab stops after 2 of 4 characters and fails, while 0x1F
        // uses 2, its length less the prefix. Overflow throws and ends here with used at 0.
        if (used != (base == 16 ? digits.size() - 2 : digits.size())) {
            *error = "bad number " + out->text;
            return false;
        }
        if (negative) out->number = -out->number;
        out->kind = TokenKind::Number;
        return true;
    }
    out->kind = TokenKind::Word;
    return true;
}

}  // namespace zep::rc
