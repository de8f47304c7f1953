/*
 * Walks the host's pending events, turns the subscribed ones into XML items and sends them in
 * batches. A type needs both a named row in the table and a set subscription flag; its parameters
 * are then read from the source before the next event is fetched. Commit follows each accepted
 * batch, and the first failure ends the upload, so earlier batches stay committed while the failed
 * one does not.
 */
#include "event_upload.h"

#include <memory>

#include "soap_elements.h"
#include "soap_messages.h"
#include "wide_field.h"
#include "zep/libnet/ref_ptr.h"
#include "zep/store/event_log_format.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::agent {
namespace {

constexpr AgentEventType kNoRow = {"", 0, 0};
// The position is the event type, so rows must not be moved or removed; types 5 and 6 keep their
// places with empty rows.
constexpr AgentEventType kRows[kNamedEventTypes] = {
    {"GNRL_EV_OBJECT_CURED", 2, 1000},
    {"GNRL_EV_OBJECT_DELETED", 2, 1002},
    {"GNRL_EV_OBJECT_QUARANTINED", 2, 1003},
    {"GNRL_EV_OBJECT_NOTCURED", 2, 1001},
    {"GNRL_EV_VIRUS_FOUND", 4, 1004},
    kNoRow,
    kNoRow,
    {"QR_EV_SCAN_FILES_RESULT", 1, 1005},
    {"QR_EV_SCAN_MEMORY_RESULT", 1, 1006},
    {"QR_EV_CANNOT_DELETE", 3, 1007},
    {"QR_EV_CANNOT_QUARANTINE", 3, 1008},
    {"QR_EV_SKIPED", 1, 1009},
    {"QR_EV_SMS_MESSAGE_BLOCKED", 1, 1010},
    {" QR_EV_ANTISPAM_STARTED", 1, 1011},
    {" QR_EV_ANTISPAM_STOPPED", 1, 1012},
    {"QR_EV_RTP_STARTED", 1, 1013},
    {"QR_EV_RTP_STOPPED", 1, 1014},
    {" QR_EV_UPDATE_RESULT", 1, 1015},
};
static_assert(GNRL_EV_VIRUS_FOUND == 4 && QR_EV_UPDATE_RESULT == 17);

bool ReadParam(IAgentEventSource* source, std::string* out) {
    WCHAR buffer[kEventParamChars] = {};
    if (!source->ReadParam(buffer)) return false;
    // Ends the text inside the buffer even if the source filled all 512 characters.
    buffer[kEventParamChars - 1] = 0;
    *out = fieldText(buffer);
    return true;
}

// The parameters by type; false drops the event.
bool ReadParams(IAgentEventSource* source, DWORD type, const std::string& deviceName, std::string par[10]) {
    // Types 0 to 3 have one required parameter, sent as both par2 and par6.
    if (type <= GNRL_EV_OBJECT_NOTCURED) {
        if (!ReadParam(source, &par[2])) return false;
        par[6] = par[2];
        return true;
    }
    if (type == GNRL_EV_VIRUS_FOUND) {
        // The source hands parameters out in sequence, so the order of these calls decides which
        // text lands in par2, par5 and par8.
        if (!ReadParam(source, &par[2]) || !ReadParam(source, &par[5]) || !ReadParam(source, &par[8]))
            return false;
        par[6] = par[2];
        par[7] = deviceName;
        return true;
    }
    // Other types take what there is: with three parameters par1 to par3 are filled, the rest stay
    // empty, and the event is still sent.
    for (int i = 1; i <= 9 && ReadParam(source, &par[i]); ++i) {
    }
    return true;
}

void AppendItem(XmlNode* batch, const AgentEventRecord& record, const AgentEventType& row, const std::string par[10]) {
    XmlNode* item = writeElement(batch, "item");
    std::string riseTime = formatDateTime(record.time);
    writeTextElement(item, "eventId", std::to_string(record.number) + " " + riseTime);
    XmlNode* body = writeElement(item, "body");
    writeIntElement(body, "severity", row.severity);
    writeTextElement(body, "product-name", "ZTMOBILE");
    writeTextElement(body, "product-version", "1.0.0.0");
    writeTextElement(body, "event-type", row.name);
    writeTextElement(body, "event-type-display-name", fieldText(record.displayName));
    writeTextElement(body, "descr", fieldText(record.description));
    writeIntElement(body, "locid", row.locid);
    writeTextElement(body, "rise-time", riseTime);
    writeIntElement(body, "rise-time-ms", 0);
    // Index 0 is unused, so that the index equals the number in the element name.
    for (int i = 1; i <= 9; ++i) writeTextElement(body, "par" + std::to_string(i), par[i]);
}

}  // namespace

// Types 5 and 18 both give the empty row, the second without touching the table.
const AgentEventType& agentEventType(DWORD type) { return type < kNamedEventTypes ? kRows[type] : kNoRow; }

bool uploadEvents(IAgentEventSource* source, const std::string& sessionId, const SubscriptionFlags& subscriptions,
                  const std::string& deviceName) {
    if (!source) return false;
    zep::libnet::RefPtr<IAgentEventSource> hold(source);
    auto record = std::make_unique<AgentEventRecord>();
    if (!source->HasEvents() || !source->First(record.get())) return true;
    for (;;) {
        XmlRef batch = createElement();
        batch->SetName("oEventsInfoArray");
        DWORD items = 0;
        bool more = true;
        // The event that fills a batch is not followed by a look-ahead: Commit tells the source
        // that everything handed out so far is delivered, and only what was sent may be.
        for (;;) {
            const AgentEventType& row = agentEventType(record->type);
            // The bound is tested before types is indexed, as the type comes from the host.
            if (!row.name.empty() && record->type < kSubscriptionCount && subscriptions.types[record->type]) {
                std::string par[10];
                if (ReadParams(source, record->type, deviceName, par)) {
                    AppendItem(batch.get(), *record, row, par);
                    ++items;
                }
            }
            // Only appended items count; skipped or dropped events do not fill a batch.
            if (items == kEventBatchSize) break;
            if (!source->Next(record.get())) {
                more = false;
                break;
            }
        }
        // Reached with no items only when the source has run out; events skipped since the last
        // batch are then not committed.
        if (items == 0) return true;
        ErrorResponse answer;
        // Both the transport result and the server's own error code must be 0 before the batch may
        // be committed.
        if (sendPutEvents(sessionId, batch.get(), &answer) != 0 || answer.oError.code != 0) return false;
        source->Commit();
        // The record fetched here opens the next batch: 25 sendable events go out as 10, 10 and 5.
        // After exactly 10, Next fails and the upload ends without a pause.
        if (!more || !source->Next(record.get())) return true;
        Sleep(kEventBatchPauseMs);
    }
}

}  // namespace zep::agent
