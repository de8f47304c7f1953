// Tokens of a resource description: words, numbers (decimal or 0x hex), quoted texts (UTF-8
// with \n \t \r \0 \\ \" and \uXXXX escapes), the symbols { } | and comments from '#' or "//"
// to the end of the line.
#pragma once

#include <cstdint>
#include <string>

namespace zep::rc {

enum class TokenKind { Word, Number, Text, Symbol, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;      // the word, the symbol, or the decoded text (UTF-8)
    std::int64_t number = 0;
    int line = 0;
};

class CRcLexer {
public:
    explicit CRcLexer(std::string source) : source_(std::move(source)) {}
    // The next token; false with error set on a malformed one.
    bool Next(Token* out, std::string* error);

private:
    void SkipBlanksAndComments();
    bool ReadText(Token* out, std::string* error);

    std::string source_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace zep::rc
