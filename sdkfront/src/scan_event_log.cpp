/*
 * Writes one log line for a question to the client, with the name in UTF-8 or, for an SMS check,
 * with character counts in its place.
 */
#include "scan_event_log.h"

#include "diag_log.h"
#include "zep/text.h"

namespace zepe {

void LogScanEvent(const char* where, const ScanEvent& event) {
    // Tested first so that no name is converted for a line nobody will see.
    if (!LogLevelAtLeast(LOG_DETAIL)) return;
    if (event.ev == EVENT_SMS_CHECK) {
        LogMessage(LOG_DETAIL, "%s(ev=%d,par=%d,text of %zu characters,sender of %zu characters,id=%d)\n", where,
                   event.ev, event.par, zep::WideLengthBounded(event.name, SCAN_EVENT_TEXT_CHARS),
                   zep::WideLengthBounded(event.extra, SCAN_EVENT_TEXT_CHARS), event.id);
        return;
    }
    LogMessage(LOG_DETAIL, "%s(ev=%d,par=%d,name='%s',id=%d)\n", where, event.ev, event.par,
               zep::WideToUtf8(event.name).c_str(), event.id);
}

}  // namespace zepe
