// Writes signature bases files: used by mkbases and, in-process, by tests and benchmarks.
// Items go into the tag stream in the order they are added; the end tag, the scrambling, the
// checksum and the optional trailer are applied by Build.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

struct BasesSignatureSpec {
    std::optional<std::string> name;               // no tag 1 when absent ("Unknown")
    std::optional<std::vector<std::uint8_t>> bytes; // no tag 2 when absent (empty signature)
    std::optional<std::uint16_t> minOffset;
    std::optional<std::uint16_t> maxOffset;
    std::optional<std::uint16_t> group;
    std::optional<std::uint8_t> option1;
    std::optional<std::uint8_t> option2;
};

class CBasesWriter {
public:
    // False for a date the header cannot hold (years 2005..2260).
    bool SetDate(int year, int month, int day);
    void SetHeaderByte(unsigned offset, std::uint8_t value);  // offset below 16
    void SetRecordCount(std::uint16_t count);  // default: the number of signatures added
    // False (nothing added) when a name or signature is empty or too long.
    bool AddSignature(const BasesSignatureSpec& signature);
    // False (nothing added) for an empty pattern or one above 8 bytes.
    bool AddFileType(std::uint8_t type, std::int8_t offset, const std::vector<std::uint8_t>& pattern);
    // Plain bytes for the tag stream as they are (for damaged files).
    void AddRaw(const std::vector<std::uint8_t>& bytes);
    void SetEndTag(bool present) { endTag_ = present; }
    // A trailer of 64 bytes: content (at most 62 bytes), zeros, then the marker 0xAD 0xAD.
    bool SetTrailer(const std::vector<std::uint8_t>& content);
    void SetBadChecksum(bool bad) { badChecksum_ = bad; }

    std::vector<std::uint8_t> Build() const;

private:
    std::uint8_t header_[16] = {};
    std::optional<std::uint16_t> recordCount_;
    std::uint16_t signatures_ = 0;
    std::vector<std::uint8_t> stream_;  // plain
    bool endTag_ = true;
    std::optional<std::vector<std::uint8_t>> trailer_;
    bool badChecksum_ = false;
};

// Recomputes the checksum byte of a built file (after a test patched its bytes).
void FixBasesChecksum(std::vector<std::uint8_t>& file);

// Reads a description, one item a line ('#' starts a comment):
//   date YYYY-MM-DD
//   sig NAME HEX [min=N] [max=N] [group=N] [opt1=N] [opt2=N]   (NAME or HEX "-": tag left out)
//   type TYPEBYTE OFFSET HEX
//   trailer [HEX]
//   raw HEX            plain tag-stream bytes as they are
//   records N          the header's record count
//   header OFFSET VALUE  a header byte
//   noend              no end tag
//   badsum             a wrong checksum byte
// Numbers are decimal or 0x-prefixed. False with "line N: ..." in *error on a bad line.
bool ParseBasesDescription(std::istream& in, CBasesWriter& writer, std::string* error);

// Bytes as the hexadecimal digits of a description (upper case, two a byte).
std::string BasesHex(const std::string& bytes);
