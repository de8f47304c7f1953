// Shared by the anti-spam tests: a device of their own, entries and items built from text, and
// the list files read back in their plain form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "list_variants.h"
#include "spam_list_file.h"
#include "spam_list_store.h"
#include "zep/engine/scrambler.h"
#include "zep/testing/host_files.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace antispam_test {

using Bytes = std::vector<std::uint8_t>;

using zep::testing::ReadHostFile;
using zep::testing::WriteHostFile;

// Works on its own copy of the bytes. The state starts at 0 on each call, so a file has to be
// passed whole: a second part passed alone would not continue the stream.
inline Bytes Scrambled(Bytes bytes, int direction) {
    std::uint8_t state = 0;
    ScrambleBytes(bytes.data(), static_cast<DWORD>(bytes.size()), direction, state);
    return bytes;
}

inline AntispamEntry Entry(const std::u16string& number, const std::u16string& text, DWORD typeMask = AS_TYPE_SMS,
                           DWORD expiry = AS_EXPIRY_NEVER) {
    AntispamEntry entry{};
    entry.typeMask = typeMask;
    entry.expiry = expiry;
    zep::WideCopy(entry.number, AS_NUMBER_CHARS, number);
    zep::WideCopy(entry.text, AS_TEXT_CHARS, text);
    return entry;
}

// One record of a list file in its plain form.
inline Bytes PlainRecord(BYTE typeMask, BYTE flags, const std::u16string& number, const std::u16string& text,
                         DWORD expiry, int numberLength = -1, int textLength = -1) {
    // The lengths follow from the strings, terminator counted: "123" gives 4 and adds 8 bytes
    // after the header. A length of 0 or more passed in replaces the derived one without changing
    // the string bytes, so a record can contradict itself. The flags are written as given, not
    // derived from the strings.
    Bytes out{typeMask, flags,
              static_cast<BYTE>(numberLength >= 0 ? numberLength : (number.empty() ? 0 : number.size() + 1)),
              static_cast<BYTE>(textLength >= 0 ? textLength : (text.empty() ? 0 : text.size() + 1)), 0, 0, 0, 0};
    auto wide = [&](const std::u16string& s) {
        if (s.empty()) return;
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.c_str());
        // c_str() ends in a terminator, so one element beyond size() may be read.
        out.insert(out.end(), p, p + (s.size() + 1) * 2);
    };
    wide(number);
    wide(text);
    const auto* e = reinterpret_cast<const std::uint8_t*>(&expiry);
    out.insert(out.end(), e, e + 4);
    return out;
}

inline std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// GoogleTest builds a new fixture object for each test, so each test gets its own device_ and no
// list files carry over. The two file paths hold only for lists kept in the folder "lists".
class AntispamDevice : public ::testing::Test {
protected:
    std::string Host(const std::string& relative) const { return device_.Host(relative); }
    std::string BlackFile() const { return device_.Host("lists/VUNBL.asl"); }
    std::string WhiteFile() const { return device_.Host("lists/VUNWL.asl"); }

    zep::testing::TempDevice device_;
};



}  // namespace antispam_test
