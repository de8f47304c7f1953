// The event log: zepee-0.log (older) and zepee-1.log (newer) in the reports folder. Records go
// to the older file until it is full, then to the newer; when both are full the pair rotates:
// the older file is set aside under a "ztb" name (deleted at the next Open), the newer one
// becomes the older, and a new, empty newer file takes the record.
//
// Every copy of this code (the service's, the GUI library's) takes one lock of its module and,
// inside it, the device-wide mutex "ZEP_EventLogFiles" around every change to the files, and
// rereads a file's header before rewriting it. So the GUI's Open, which may create files,
// delete "ztb" files and rewrite the newer file's generation, never interleaves with a record
// the service is writing, and never writes back a header older than the service's.
#pragma once

#include <string>

#include "zep/store/event_log_file.h"

inline constexpr DWORD EVENT_LOG_FOLDER_CHARS = 256;  // folder, separator, file name, terminator

class CEventLog {
public:
    CEventLog() = default;
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // Deletes leftover "ztb*" files, opens both files (creating a missing or damaged one
    // empty) and sets the newer file's generation to the older's + 1. False when a file can
    // be neither opened nor created, the generation cannot be written, or the folder leaves
    // no room for the file names in 256 characters (nothing is touched then).
    bool Open(const WCHAR* folder, DWORD capacity);
    void Close();
    // Begins a record in the older file, else in the newer. When both are full (or closed,
    // as after a rotation that failed part way) the pair rotates. A record that both files
    // refuse for another reason (a full disk, say) is dropped: false, and nothing rotates.
    bool BeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor);

    CEventLogFile& File(int index) { return files_[index]; }
    DWORD Capacity() const { return capacity_; }

private:
    bool Rotate(BYTE type, BYTE taskTag, EventRecordCursor* cursor);
    std::u16string PathOf(const WCHAR* name) const { return folder_ + name; }
    void DeleteLeftovers();

    std::u16string folder_;  // with its final separator
    DWORD capacity_ = EVENT_LOG_DEFAULT_CAPACITY;
    CEventLogFile files_[2];
};
