/*
 * Reads and writes a file as a header followed by tagged records, moving one running offset past
 * each piece. A writer calls Create, then for each group sets the buffer and length and calls
 * WriteRecord, and finally Close, which adds the end marker and flushes. A reader calls Open,
 * judges the header and repeats ReadRecord until the result is not 0. Payloads of at most 4 bytes
 * travel inside the record header.
 */
#include "zep/store/record_file.h"

#include <algorithm>
#include <cstring>

#include "zep/fileapi.h"

// Ends a file still open for writing, but the result is lost here: a caller that must know the
// file is whole calls Close itself.
CRecordFile::~CRecordFile() { Close(); }

int CRecordFile::Create(const WCHAR* path) {
    Close();
    int rc = FileIoObject::Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (rc != ZEP_RC_OK) return rc;
    offset_ = 0;
    // Writes header_ as it stands, so the caller fills Header() before Create.
    if (WriteAll(&header_, sizeof(header_)) != ZEP_RC_OK) {
        FileIoObject::Close();
        offset_ = 0;
        return ZEP_RC_SHORT_WRITE;
    }
    // Set only after the header is written, so that closing after a failed Create adds no
    // end-of-file record.
    openForWriting_ = true;
    return ZEP_RC_OK;
}

int CRecordFile::Open(const WCHAR* path) {
    Close();
    if (FileIoObject::Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING) != ZEP_RC_OK)
        return RECORD_RC_OPEN_FAILED;
    header_ = SettingsFileHeader{};
    DWORD got = 0;
    int rc = ReadAt(0, &header_, sizeof(header_), &got);
    if (rc != ZEP_RC_OK || got != sizeof(header_)) {
        FileIoObject::Close();
        return ZEP_RC_SHORT_WRITE;
    }
    offset_ = got;
    return ZEP_RC_OK;
}

int CRecordFile::ReadRecordHeader(SettingsRecordHeader* header, DWORD* bytesRead) {
    *header = SettingsRecordHeader{};
    *bytesRead = 0;
    int rc = ReadAt(offset_, header, sizeof(*header), bytesRead);
    // The end of the file counts as success with 0 bytes, which ReadRecord takes as the end of the
    // records.
    if (rc == ZEP_RC_END_OF_OBJECT) {
        *bytesRead = 0;
        return ZEP_RC_OK;
    }
    if (rc != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
    offset_ += *bytesRead;
    return ZEP_RC_OK;
}

int CRecordFile::ReadRecord() {
    recordLength_ = 0;
    for (;;) {
        SettingsRecordHeader header;
        DWORD got = 0;
        if (ReadRecordHeader(&header, &got) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
        // A header cut short by the end of the file ends the file, like no header at all.
        if (got < sizeof(header) || header.tag == RECORD_TAG_END_OF_FILE)
            return RECORD_RC_END_OF_FILE;
        if (header.tag == RECORD_TAG_END_OF_GROUP) return ZEP_RC_OK;

        if (header.flags & RECORD_FLAG_INLINE) {
            if (header.tag == wantedTag_ && buffer_ != nullptr) {
                // An inline record does not tell how many of its 4 bytes were meant: a 2-byte
                // payload is written with two zero bytes after it and reads back with length 4.
                recordLength_ = std::min<DWORD>(sizeof(header.length), bufferSize_);
                std::memcpy(buffer_, &header.length, recordLength_);
            }
            continue;
        }

        // Lengths come from the file: checked in 64 bits, so that no length can wrap the
        // offset or send a read past the end.
        DWORD fileSize = 0;
        if (GetSize(&fileSize) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
        // In 32 bits, offset 44 plus a length of 0xFFFFFFF0 would wrap to 28 and pass the size
        // check.
        ULONGLONG end = static_cast<ULONGLONG>(offset_) + header.length;
        if (end > fileSize) return ZEP_RC_BAD_DATA;

        if (header.tag == wantedTag_) {
            DWORD want = std::min(bufferSize_, header.length);
            DWORD got2 = 0;
            if (want > 0) {
                if (buffer_ == nullptr) return ZEP_RC_SHORT_WRITE;
                if (ReadAt(offset_, buffer_, want, &got2) != ZEP_RC_OK || got2 != want)
                    return ZEP_RC_SHORT_WRITE;
            }
            // A record longer than the buffer keeps only what the buffer holds; its tail is
            // passed over so that the next header is read where it stands.
            recordLength_ = got2 < header.length ? 0 : got2;
        }
        offset_ = static_cast<DWORD>(end);
    }
}

int CRecordFile::WriteAll(const void* data, DWORD length) {
    DWORD written = 0;
    if (WriteAt(offset_, data, length, &written) != ZEP_RC_OK || written != length)
        return ZEP_RC_SHORT_WRITE;
    offset_ += written;
    return ZEP_RC_OK;
}

int CRecordFile::WriteRecord() {
    if (!openForWriting_) return RECORD_RC_NOT_OPEN_FOR_WRITING;
    // A length of 0 writes only the end-of-group record, which ReadRecord returns as a group with
    // RecordLength() 0.
    if (recordLength_ != 0) {
        SettingsRecordHeader header{wantedTag_, 0, 0};
        if (recordLength_ <= sizeof(header.length)) {
            header.flags = RECORD_FLAG_INLINE;
            std::memcpy(&header.length, buffer_, recordLength_);
            if (WriteAll(&header, sizeof(header)) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
        } else {
            header.length = recordLength_;
            if (WriteAll(&header, sizeof(header)) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
            if (WriteAll(buffer_, recordLength_) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
        }
    }
    SettingsRecordHeader endOfGroup{RECORD_TAG_END_OF_GROUP, RECORD_FLAG_INLINE, 0};
    return WriteAll(&endOfGroup, sizeof(endOfGroup));
}

int CRecordFile::Close() {
    int rc = ZEP_RC_OK;
    // Only a file from Create gets the end marker; one from Open is closed without a write.
    if (openForWriting_ && IsOpen()) {
        SettingsRecordHeader endOfFile{RECORD_TAG_END_OF_FILE, RECORD_FLAG_INLINE, 0};
        rc = WriteAll(&endOfFile, sizeof(endOfFile));
        // What was written must reach the disk before anyone may take the file as whole.
        if (rc == ZEP_RC_OK && !FlushFileBuffers(Handle())) rc = ZEP_RC_SHORT_WRITE;
    }
    if (IsOpen()) FileIoObject::Close();
    offset_ = 0;
    openForWriting_ = false;
    return rc;
}
