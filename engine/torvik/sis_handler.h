// SisHandler: installation packages in the older SIS format (releases 3 to 6). Walks the
// package's file table, extracts every embedded file (each language's copy of a multi-language
// file) into a private folder, inflating it unless the package stores it plain, and hands the
// extracted file to the object scanner. Its cure blanks the infected file inside the package,
// which keeps its structure.
#pragma once

#include <cstdint>

#include "extracting_handler.h"
#include "sis_record_cursor.h"

inline constexpr DWORD SIS_HEADER_BYTES = 68;
inline constexpr std::uint32_t SIS_UID2_RELEASE5 = 0x1000006D;
inline constexpr std::uint32_t SIS_UID2_RELEASE6 = 0x10003A12;
inline constexpr std::uint32_t SIS_UID3 = 0x10000419;
// Options of the header.
inline constexpr std::uint16_t SIS_OPTION_UNICODE = 0x1;
inline constexpr std::uint16_t SIS_OPTION_NOT_COMPRESSED = 0x8;
// Compressed input taken per member: the loop stops once more than this was read.
inline constexpr DWORD SIS_INFLATE_INPUT_LIMIT = 65535;
// The longest destination name kept, in characters (the rest is not read).
inline constexpr DWORD SIS_DESTINATION_CHARS = MAX_PATH - 1;

class SisHandler : public CExtractingHandler {
public:
    SisHandler() : CExtractingHandler(ZEP_RC_NO_MORE_MEMBERS) {}

    bool Open(IoObject* object) override;
    // Zeros the last member's data and its length field through object: 0; ZEP_RC_BAD_RECORD
    // when that data does not lie within object; a failed write's code.
    int Cure(IoObject* object) override;

private:
    // 0 with the next extracted member; ZEP_RC_NO_MORE_MEMBERS at the end of the file table, for
    // a destination name without '\' and for a damaged package; ZEP_RC_BAD_DATA for a broken
    // record or a member whose data lies in the package's header area; ZEP_RC_CANNOT_CREATE,
    // ZEP_RC_SHORT_WRITE; the open's code when the extracted file cannot be opened.
    int Produce(IoObject** child) override;
    std::uint16_t Header16(DWORD offset) const;
    std::uint32_t Header32(DWORD offset) const;
    std::uint32_t Languages() const;
    int MoveToNextMember();
    int ReadRecordsFrom(std::uint64_t offset);
    void ReadDestinationName();
    int Extract(CMemberFile& file);
    int CopyStored(CMemberFile& file, DWORD offset, DWORD length);
    // rc of a write that stopped: a full member (rc 0) is marked as cut.
    int Cut(int rc);
    int Inflate(CMemberFile& file, DWORD offset, DWORD length);

    BYTE header_[SIS_HEADER_BYTES] = {};
    bool release6_ = false;
    DWORD size_ = 0;
    DWORD nextCalls_ = 0;
    CSisRecordCursor cursor_;
    WCHAR destination_[SIS_DESTINATION_CHARS + 1] = {};
    bool damaged_ = false;
    // The last member, for the cure.
    DWORD dataOffset_ = 0;
    DWORD dataLength_ = 0;
    DWORD lengthField_ = 0;
};
