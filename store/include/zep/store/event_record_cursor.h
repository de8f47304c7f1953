// The state of one record being written, from CEventLog::BeginRecord to EndEventRecord.
// A writer's calls: InitEventCursor; CEventLog::BeginRecord; when it returned true,
// AddEventField for each field in order; EndEventRecord in every case.
#pragma once

#include <cstdio>

#include "zep/store/event_log_format.h"

struct EventRecordCursor {
    std::FILE* file;
    EventIndexEntry entry;
    EventRecordHeader record;
    bool holdsLock;  // the log lock, held from a successful BeginRecord to EndEventRecord
};

// Marks the cursor as holding no lock and no file.
void InitEventCursor(EventRecordCursor* cursor);
// Appends one field to the cursor's record and flushes it. False when the cursor holds no
// record, the data is missing, the record's field bytes would pass 65535, or a write fails;
// every false but the first ends the record (the lock is released, the record keeps the
// fields written before).
bool AddEventField(EventRecordCursor* cursor, EventFieldType type, const void* data, DWORD size);
// Releases the log lock when the cursor holds it.
void EndEventRecord(EventRecordCursor* cursor);
