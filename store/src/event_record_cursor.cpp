/*
 * Appends fields to a record whose empty header already stands in the log file, and gives back the
 * log lock that came with it. Each field is written first and counted in the record header
 * afterwards, so a field cut short by a failure stays outside the counted bytes.
 */
#include "zep/store/event_record_cursor.h"

#include "event_log_lock.h"

void InitEventCursor(EventRecordCursor* cursor) { *cursor = EventRecordCursor{}; }

void EndEventRecord(EventRecordCursor* cursor) {
    if (cursor->holdsLock) {
        // Cleared so that a second call on the same cursor does not leave the lock again.
        cursor->holdsLock = false;
        EventLogLockLeave();
    }
}

bool AddEventField(EventRecordCursor* cursor, EventFieldType type, const void* data, DWORD size) {
    if (!cursor->file || !cursor->holdsLock) return false;
    std::FILE* file = cursor->file;
    // Checked in 64 bits: the record counts its field bytes in 16.
    ULONGLONG fieldBytes = static_cast<ULONGLONG>(cursor->record.fieldBytes) + sizeof(EventFieldHeader) + size;
    bool ok = (data != nullptr || size == 0) && fieldBytes <= EVENT_RECORD_MAX_FIELD_BYTES;
    // The next field starts right after the record header and the field bytes counted so far.
    long at = static_cast<long>(cursor->entry.offset) + static_cast<long>(sizeof(EventRecordHeader)) +
              cursor->record.fieldBytes;
    EventFieldHeader header{size, type, {0, 0, 0}};
    EventRecordHeader record{static_cast<WORD>(fieldBytes), static_cast<WORD>(cursor->record.fieldCount + 1)};
    ok = ok && std::fseek(file, at, SEEK_SET) == 0 &&
         std::fwrite(&header, 1, sizeof(header), file) == sizeof(header) &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) &&
         std::fseek(file, cursor->entry.offset, SEEK_SET) == 0 &&
         std::fwrite(&record, 1, sizeof(record), file) == sizeof(record) && std::fflush(file) == 0;
    if (!ok) {
        EndEventRecord(cursor);
        return false;
    }
    cursor->record = record;
    return true;
}
