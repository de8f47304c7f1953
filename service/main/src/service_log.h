// The service's records in its event log: u32 and text fields in order.
#pragma once

#include <initializer_list>
#include <variant>

#include "zep/store/event_log.h"

namespace zep::service {

using EventField = std::variant<DWORD, const WCHAR*>;

// One record of type with the fields in order; false when the log refused it.
// The tag of a new task's records: the next record id of the newer log file when it has records,
// else of the older.
DWORD NextTaskTag(CEventLog& log);

bool LogEvent(CEventLog& log, BYTE type, BYTE taskTag, std::initializer_list<EventField> fields);

}  // namespace zep::service
