// The record file of settings.dat: a 36-byte header, then groups (one record of the wanted tag
// followed by an end-of-group record), then an end-of-file record. Integers little-endian.
#pragma once

#include "zep/engine/io_object.h"
#include "zep/wintypes.h"

inline constexpr DWORD SETTINGS_FILE_VERSION = 2;
inline constexpr char SETTINGS_FILE_SIGNATURE[] = "ZEPMobile 6.0 EE Settings";
inline constexpr DWORD SETTINGS_SIGNATURE_BYTES = 32;

inline constexpr WORD RECORD_TAG_SECTION = 254;
inline constexpr WORD RECORD_TAG_END_OF_GROUP = 0xFFFE;
inline constexpr WORD RECORD_TAG_END_OF_FILE = 0xFFFF;
// SettingsRecordHeader::flags bit 0: the length field holds the payload (at most 4 bytes).
inline constexpr WORD RECORD_FLAG_INLINE = 0x1;

// Results of CRecordFile beyond the codes of zep/engine/zep_codes.h.
inline constexpr int RECORD_RC_NOT_OPEN_FOR_WRITING = -3;
inline constexpr int RECORD_RC_OPEN_FAILED = -1;
inline constexpr int RECORD_RC_END_OF_FILE = 0xFFFF;

#pragma pack(push, 1)
struct SettingsFileHeader {
    DWORD version;
    char signature[SETTINGS_SIGNATURE_BYTES];
};
struct SettingsRecordHeader {
    WORD tag;
    WORD flags;
    DWORD length;  // or, with RECORD_FLAG_INLINE, the payload itself
};
#pragma pack(pop)
static_assert(sizeof(SettingsFileHeader) == 36);
static_assert(sizeof(SettingsRecordHeader) == 8);

class CRecordFile : public FileIoObject {
public:
    CRecordFile() = default;
    ~CRecordFile() override;

    using FileIoObject::Open;

    // Creates (truncates) the file, writes the header and opens it for writing. 0; the open
    // failure of FileIoObject::Open; -23 when the header cannot be written (closed again).
    int Create(const WCHAR* path);
    // Opens an existing file and reads its header; the caller judges it. 0; -1 when the file
    // does not open; -23 when the whole header cannot be read (closed again).
    int Open(const WCHAR* path);
    // Reads the next group. 0 when a group ended (the buffer holds its record of the wanted
    // tag, if any, and RecordLength() its size); 0xFFFF at the end of the file; -20 when a
    // record claims more bytes than the file has; -23 on a read failure.
    int ReadRecord();
    // Writes RecordLength() bytes of the buffer as one group: 0; -3 when not open for
    // writing; -23 on a write failure.
    int WriteRecord();
    // Writes the end-of-file record when open for writing, makes the file durable and closes
    // it: 0; -23 when the end-of-file record or the flush fails. A second Close does nothing.
    int Close();

    SettingsFileHeader& Header() { return header_; }
    const SettingsFileHeader& Header() const { return header_; }
    // The buffer belongs to the caller and must outlive its use here.
    void SetBuffer(BYTE* buffer, DWORD size) {
        buffer_ = buffer;
        bufferSize_ = size;
    }
    void SetWantedTag(WORD tag) { wantedTag_ = tag; }
    void SetRecordLength(DWORD length) { recordLength_ = length; }
    DWORD RecordLength() const { return recordLength_; }
    DWORD CurrentOffset() const { return offset_; }
    bool IsOpenForWriting() const { return openForWriting_; }

private:
    int ReadRecordHeader(SettingsRecordHeader* header, DWORD* bytesRead);
    int WriteAll(const void* data, DWORD length);

    SettingsFileHeader header_{};
    DWORD offset_ = 0;
    WORD wantedTag_ = RECORD_TAG_SECTION;
    BYTE* buffer_ = nullptr;
    DWORD bufferSize_ = 0;
    DWORD recordLength_ = 0;
    bool openForWriting_ = false;
};
