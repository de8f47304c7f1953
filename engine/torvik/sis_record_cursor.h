// The record cursor of a SIS package's file table: where the current record lies, its first 28
// bytes, and which language copy of a multi-language file is the current member.
#pragma once

#include <cstdint>

#include "zep/engine/io_object.h"

inline constexpr DWORD SIS_RECORD_HEAD_BYTES = 28;

// The first word of a file-table record.
inline constexpr std::uint32_t SIS_RECORD_SIMPLE_FILE = 0;
inline constexpr std::uint32_t SIS_RECORD_MULTI_LANGUAGE_FILE = 1;
inline constexpr std::uint32_t SIS_RECORD_OPTIONS = 2;
inline constexpr std::uint32_t SIS_RECORD_IF = 3;
inline constexpr std::uint32_t SIS_RECORD_ELSE_IF = 4;
inline constexpr std::uint32_t SIS_RECORD_ELSE = 5;
inline constexpr std::uint32_t SIS_RECORD_END_IF = 6;

// Words of a file record's head.
inline constexpr int SIS_WORD_TYPE = 0;
inline constexpr int SIS_WORD_SOURCE_NAME_OFFSET = 4;
inline constexpr int SIS_WORD_DESTINATION_NAME_LENGTH = 5;
inline constexpr int SIS_WORD_DESTINATION_NAME_OFFSET = 6;

class CSisRecordCursor {
public:
    // Reads the head of the record at offset: false when fewer than 28 bytes of the object
    // (size bytes long) remain there or they cannot be read.
    bool Read(IoObject& object, DWORD size, std::uint64_t offset);

    std::uint32_t Type() const { return words_[SIS_WORD_TYPE]; }
    std::uint32_t Word(int index) const { return words_[index]; }
    std::uint64_t Offset() const { return offset_; }
    bool IsFile() const { return Type() == SIS_RECORD_SIMPLE_FILE || Type() == SIS_RECORD_MULTI_LANGUAGE_FILE; }
    // The language copies a file record holds: 1 for a simple file, the package's languages for
    // a multi-language file.
    std::uint32_t Copies(std::uint32_t languages) const {
        return Type() == SIS_RECORD_SIMPLE_FILE ? 1 : languages;
    }
    // The record's size in bytes (64-bit: the counts are the package's own), or 0 for a type
    // without a known size.
    std::uint64_t Size(std::uint32_t languages, bool release6) const;

    // The member within a file record: the language copy, and the last one.
    std::uint32_t language = 0;
    std::uint32_t lastLanguage = 0;
    // Records read so far; the walk reads no more than the package's count.
    std::uint32_t recordNumber = 0;

private:
    std::uint64_t offset_ = 0;
    std::uint32_t words_[SIS_RECORD_HEAD_BYTES / 4] = {};
};
