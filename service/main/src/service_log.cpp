/*
 * Writes typed event records through a cursor and derives the tag for a new task's records from
 * the log's next record id.
 */
#include "service_log.h"

#include <string_view>

#include "zep/store/event_record_cursor.h"

namespace zep::service {

// File 1 is the newer file; while it is still empty, numbering continues from file 0.
DWORD NextTaskTag(CEventLog& log) {
    CEventLogFile& newer = log.File(1);
    return newer.GetCount() > 0 ? newer.GetNextRecordId() : log.File(0).GetNextRecordId();
}

bool LogEvent(CEventLog& log, BYTE type, BYTE taskTag, std::initializer_list<EventField> fields) {
    EventRecordCursor cursor;
    InitEventCursor(&cursor);
    bool ok = log.BeginRecord(type, taskTag, &cursor);
    for (const EventField& field : fields) {
        if (!ok) break;
        if (const DWORD* value = std::get_if<DWORD>(&field)) {
            ok = AddEventField(&cursor, EVENT_FIELD_U32, value, sizeof(DWORD));
        } else {
            const WCHAR* text = std::get<const WCHAR*>(field);
            if (!text) text = u"";
            DWORD chars = static_cast<DWORD>(std::u16string_view(text).size());
            // The size is in bytes and includes the terminator: "abc" takes 2 * (3 + 1) = 8.
            ok = AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, text, 2 * (chars + 1));
        }
    }
    // Runs after a refused field too, so a cursor that was begun is always ended.
    EndEventRecord(&cursor);
    return ok;
}

}  // namespace zep::service
