// One event log file. Every operation but BeginRecord takes the log lock for its duration;
// BeginRecord keeps it for the record it begins.
#pragma once

#include <cstdio>
#include <memory>

#include "zep/store/event_log_format.h"
#include "zep/store/event_record_cursor.h"

enum class EventBeginResult {
    Begun,   // the cursor holds the record and the lock
    Full,    // count reached the capacity, or the file's end lies beyond the 16-bit offsets
    Closed,  // no file
    Failed,  // a seek, read or write failed, or the header on disk is no longer valid
};

class CEventLogFile {
public:
    CEventLogFile();
    ~CEventLogFile();
    CEventLogFile(const CEventLogFile&) = delete;
    CEventLogFile& operator=(const CEventLogFile&) = delete;

    // A new, empty file of exactly 16 + 8 x capacity bytes, generation 0. False for a
    // capacity below 2 or above EVENT_LOG_MAX_CAPACITY (8189), or when a write fails.
    bool Create(const WCHAR* path, DWORD capacity);
    // True when the file opened and its magic is "QRRF". A file that opens but fails the
    // test stays open until the next Create or Close.
    bool Open(const WCHAR* path);
    void Close();
    // Slots in use; -1 when closed.
    int GetCount();
    // count + (generation << 16); 0xFFFFFFFF when closed.
    DWORD GetNextRecordId();
    DWORD GetGeneration();
    // Rewrites the header with a new generation; false (the old value kept) when it fails.
    bool SetGeneration(DWORD generation);
    bool BeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor);
    // BeginRecord that tells why it refused.
    EventBeginResult TryBeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor);

    bool IsOpen() const { return file_ != nullptr; }
    const EventLogHeader& Header() const { return header_; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    bool WriteHeader(const EventLogHeader& header);
    // Takes the header on disk as the truth: the other module's copy of this code may have
    // rewritten it since this object last looked.
    bool RefreshHeader();

    std::unique_ptr<std::FILE, FileCloser> file_;
    EventLogHeader header_{};
};
