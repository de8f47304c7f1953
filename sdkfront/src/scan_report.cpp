// Report: progress is paced and answered here; every other event goes to the client over
// Callback_SM, one asker of the device at a time.
#include <algorithm>

#include "channel/channel.h"
#include "diag_log.h"
#include "scan_event_log.h"
#include "scan_execution.h"
#include "scanning_process.h"
#include "sdk_state.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zepe {

namespace {

// Lets a question to the client be given up once the scanner is told to exit.
bool KeepAsking(void*) { return !Scanner().ExitScanner(); }

void CopyText(WCHAR (&field)[SCAN_EVENT_TEXT_CHARS], const WCHAR* text) {
    if (!text) {
        field[0] = 0;
        return;
    }
    // One place is kept for the terminating zero, so longer text is cut to SCAN_EVENT_TEXT_CHARS -
    // 1 characters.
    const std::size_t length = zep::WideLengthBounded(text, SCAN_EVENT_TEXT_CHARS - 1);
    std::copy(text, text + length, field);
    field[length] = 0;
}

}  // namespace

// Runs on the scanning thread and blocks it until the client has answered. For events that are
// sent on, extra must be null or zero-terminated WCHAR text.
int Report(int ev, int par, const WCHAR* name, const void* extra, int id, int monitorID, std::intptr_t) {
    CScanningProcess& scanner = Scanner();
    if (ev == EVENT_PROGRESS) {
        const DWORD count = Sdk().progressCounter.fetch_add(1) + 1;
        const DWORD level = Sdk().slowdown.load();
        // The counter is shared by all scans. With level 3, the 20th, 40th and 60th progress
        // events each sleep 150 ms.
        if (count % 20 == 0 && level != 0) Sleep(level * 50);
        return scanner.CancelPending() ? REPORT_ANSWER_STOP : REPORT_ANSWER_CONTINUE;
    }
    // A cancelled scan is stopped here without asking the client, while its other events are still
    // sent.
    if (ev == EVENT_OBJECT_START && scanner.CancelPending()) return REPORT_ANSWER_STOP;
    if (scanner.ExitScanner()) return scanner.CancelPending() ? REPORT_ANSWER_STOP : REPORT_ANSWER_CONTINUE;

    ScanEvent event{};
    event.ev = ev;
    event.par = par;
    CopyText(event.name, name);
    CopyText(event.extra, static_cast<const WCHAR*>(extra));
    event.id = id;
    event.monitorID = monitorID;
    LogScanEvent("Report", event);
    DWORD answer = 0;
    // A failed exchange counts as answer 0.
    if (AskCallback(&event, sizeof event, 5000, 2000, 100, &KeepAsking, nullptr, &answer) != 0) answer = 0;
    LogMessage(LOG_DETAIL, "Report. CALLBACK_RESULT=%d\n", static_cast<int>(answer));
    // Read again, because a cancel may arrive while the client is deciding; it overrides the
    // answer.
    return scanner.CancelPending() ? REPORT_ANSWER_STOP : static_cast<int>(answer);
}

}  // namespace zepe
