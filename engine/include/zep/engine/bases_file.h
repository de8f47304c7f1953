// The signature bases file: a plain 16-byte header, a scrambled tag stream, a plain checksum
// byte and an optional plain 64-byte trailer that ends with the marker 0xAD 0xAD.
//
//   offset 0     reserved          offset 4  u16 records (as stated, not checked)
//   offset 1     month - 1         offset 6  reserved
//   offset 2     day               offset 7  reserved (signed; kept times 1000, unused)
//   offset 3     year - 2005       offset 8  8 bytes reserved
//   offset 16    tag stream, unscrambled with one running state that starts at 0 here
//   offset N-1   checksum: sum of bytes 0..N-2 as stored, modulo 256
//   offset N     trailer (64 bytes) when the file's last two bytes are 0xAD 0xAD
//
// N, the data size, is the file size, less 64 when the marker is present. The tag stream ends
// at tag 12 or at the checksum byte; the checksum and the trailer are never read as tags.
#pragma once

#include <cstdint>
#include <vector>

#include "zep/engine/io_object.h"
#include "zep/engine/zep_codes.h"

inline constexpr DWORD BASES_HEADER_SIZE = 16;
inline constexpr DWORD BASES_TRAILER_SIZE = 64;
inline constexpr std::uint8_t BASES_TRAILER_MARKER = 0xAD;  // the last two bytes of a trailer
inline constexpr DWORD BASES_MIN_MARKED_DATA_SIZE = 33;     // a marked file needs N above 32
inline constexpr int BASES_BASE_YEAR = 2005;

// Tags of the stream.
inline constexpr std::uint8_t BASES_TAG_END_OF_RECORD = 0;
inline constexpr std::uint8_t BASES_TAG_NAME = 1;         // length 1..32, bytes (ANSI code page)
inline constexpr std::uint8_t BASES_TAG_SIGNATURE = 2;    // length 1..64, bytes
inline constexpr std::uint8_t BASES_TAG_OPTION1 = 3;      // 1 byte
inline constexpr std::uint8_t BASES_TAG_OPTION2 = 4;      // 1 byte
inline constexpr std::uint8_t BASES_TAG_MIN_OFFSET = 5;   // u16
inline constexpr std::uint8_t BASES_TAG_MAX_OFFSET = 6;   // u16
inline constexpr std::uint8_t BASES_TAG_END_OF_BASES = 12;
inline constexpr std::uint8_t BASES_TAG_FILE_TYPE = 13;   // type, signed offset, length 1..8, bytes
inline constexpr std::uint8_t BASES_TAG_GROUP = 14;       // u16, the low 8 bits select the group

inline constexpr DWORD BASES_MAX_NAME = 32;
inline constexpr DWORD BASES_MAX_SIGNATURE = 64;
inline constexpr DWORD BASES_MAX_PATTERN = 8;

// Defaults of the working record: the first record of a file may match up to 30000, every later
// one up to 1000 unless it gives its own maximum offset.
inline constexpr char BASES_DEFAULT_NAME[] = "Unknown";
inline constexpr std::uint16_t BASES_FIRST_MAX_OFFSET = 30000;
inline constexpr std::uint16_t BASES_LATER_MAX_OFFSET = 1000;
inline constexpr std::uint16_t BASES_DEFAULT_GROUP = 0xFF;

struct BasesHeader {
    std::uint8_t reserved0;
    std::uint8_t month;  // 0 = January
    std::uint8_t day;
    std::uint8_t year;   // years since 2005
    std::uint8_t records[2];  // u16, low byte first
    std::uint8_t reserved6;
    std::int8_t reserved7;
    std::uint8_t reserved8[8];
};
static_assert(sizeof(BasesHeader) == BASES_HEADER_SIZE);

struct SignatureRecord {
    char name[BASES_MAX_NAME];
    std::uint8_t nameLength;
    std::uint8_t signatureLength;
    std::uint8_t signature[BASES_MAX_SIGNATURE];
    std::uint16_t minOffset;
    std::uint16_t maxOffset;
    std::uint8_t option1;
    std::uint8_t option2;
    std::uint16_t group;
};

struct SignatureGroup {
    std::uint8_t id;
    std::uint32_t scanDepth;  // the largest maximum offset of its records
    std::vector<SignatureRecord> records;  // in signature order (CompareSignatures)
};

struct FileTypeRecord {
    std::uint8_t type;
    std::int8_t offset;
    std::uint8_t length;
    std::uint8_t pattern[BASES_MAX_PATTERN];
};

// What a load produces; the signature engine owns it.
struct BasesContent {
    BasesHeader header{};
    int reserved7Times1000 = 0;
    DWORD recordCount = 0;                  // records read (closed by tag 0)
    std::vector<FileTypeRecord> fileTypes;  // in file order
    std::vector<SignatureGroup> groups;     // in order of first use
};

// Unsigned bytes over the shorter length; when they agree there, the shorter is smaller.
// Negative, 0 or positive.
int CompareSignatures(const std::uint8_t* a, DWORD aLength, const std::uint8_t* b, DWORD bLength);

// N as above. 0; the object's read error (ZEP_RC_END_OF_OBJECT or another) when the file is
// shorter than 2 bytes or cannot be read; ZEP_RC_BAD_DATA when the marker is present and N is
// not above 32.
int GetBasesDataSize(IoObject* file, DWORD* size);

// True when GetBasesDataSize succeeds and the sum of bytes 0..N-2 modulo 256 equals byte N-1.
bool CheckBasesChecksum(IoObject* file);

// Fills the SDK's bases information from the header's bytes.
void FillBasesInfo(const BasesHeader& header, BasesInfo* info);

// Reads the bytes of the tag stream one at a time, unscrambled, from offset 16 up to (not
// including) the limit; the loader gives the checksum byte's offset, N - 1.
class CBasesStreamReader {
public:
    CBasesStreamReader(IoObject* file, DWORD limit);
    // 0 and the next plain byte; ZEP_RC_END_OF_OBJECT at the limit; the read error otherwise.
    int Next(std::uint8_t* byte);
    DWORD Position() const { return position_; }

private:
    IoObject* file_;
    DWORD limit_;
    DWORD position_ = BASES_HEADER_SIZE;
    std::uint8_t state_ = 0;
    DWORD bufferStart_ = 0;
    DWORD bufferLength_ = 0;
    std::uint8_t buffer_[4096];
};

// Loads a bases file into *content (which is emptied first). 0 when the stream ended with tag
// 12 or at the checksum byte; on failure what was read before stays in *content, its groups
// in order, and the result is ZEP_RC_BAD_DATA (invalid tag, length byte 0 or above its limit,
// stream ending inside a field or the header), ZEP_RC_NO_MEMORY, or the read error.
int LoadBasesFile(IoObject* file, BasesContent* content);
