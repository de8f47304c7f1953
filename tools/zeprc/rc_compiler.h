// The resource compiler: a description (see README.md beside this file) into the resources of
// one module, each a (type, id) and its bytes in the layout of zep/resource_format.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rc_lexer.h"

namespace zep::rc {

using ResourceKey = std::pair<std::uint16_t, std::uint16_t>;  // type, id

class CRcCompiler {
public:
    // folder: where the files a description names (images, data) are looked for.
    explicit CRcCompiler(std::string folder) : folder_(std::move(folder)) {}

    // false with Error() ("line N: ...") at the first fault.
    bool Compile(const std::string& source);

    const std::map<ResourceKey, std::vector<std::uint8_t>>& Resources() const { return resources_; }
    // Every file the description named, for the build's dependencies.
    const std::vector<std::string>& Inputs() const { return inputs_; }
    const std::string& Error() const { return error_; }

private:
    struct Item;
    bool Statement();
    bool Define();
    bool StringEntry();
    bool Strings();
    bool Image(std::uint16_t type);
    bool RcData();
    bool MenuBar();
    bool Menu();
    bool MenuItems(std::vector<Item>* items, int depth);
    bool Dialog();
    bool Version();

    bool Advance();
    bool Fail(const std::string& message);
    bool Expect(const char* symbol);
    bool IsSymbol(const char* symbol) const;
    bool IsWord(const char* word) const;
    bool Id(std::uint16_t* out);
    bool Value(std::int64_t* out);
    bool Expression(std::uint32_t* inout);
    bool Text(std::u16string* out);
    bool Add(std::uint16_t type, std::uint16_t id, std::vector<std::uint8_t> bytes);
    bool ReadFile(const std::string& name, std::vector<std::uint8_t>* out);

    std::string folder_;
    CRcLexer* lexer_ = nullptr;
    Token token_;
    std::map<std::string, std::int64_t> defines_;
    std::map<std::uint16_t, std::u16string> strings_;
    std::map<ResourceKey, std::vector<std::uint8_t>> resources_;
    std::vector<std::string> inputs_;
    std::string error_;
};

}  // namespace zep::rc
