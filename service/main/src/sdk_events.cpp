// Reports of the SDK front, on its single callback thread.
#include "sdk_events.h"

#include <cstdio>
#include <string>

#include "protection_service.h"
#include "scan_event_target.h"
#include "service_log.h"
#include "sms_routing.h"
#include "window_messages.h"
#include "zep/debug.h"
#include "zep/objbase.h"
#include "zep/store/protection_state.h"
#include "zep/text.h"

namespace zep::service {
namespace {

// Longest detection name taken over, in UTF-16 units; longer names are cut here.
constexpr size_t kDetectionChars = 63;

// Copies a name whose length comes from parameter, since extra may lack a terminator. The scan
// ends at the smallest of parameter, 63 and the first zero unit: with parameter 200 and a
// 10-character name it stops at 10. A null extra or a parameter of 0 or less gives an empty name.
std::u16string DetectionName(int parameter, const void* extra) {
    if (!extra || parameter <= 0) return {};
    const WCHAR* text = static_cast<const WCHAR*>(extra);
    size_t length = 0;
    while (length < static_cast<size_t>(parameter) && length < kDetectionChars && text[length]) ++length;
    return std::u16string(text, length);
}

// Makes a terminated copy of at most SCAN_EVENT_TEXT_CHARS units; null becomes an empty string, so
// callers can pass c_str() on without a check.
std::u16string BoundedText(const WCHAR* text) {
    return text ? std::u16string(text, WideLengthBounded(text, SCAN_EVENT_TEXT_CHARS)) : std::u16string();
}

// A line beyond 599 bytes of UTF-8 is cut by snprintf, so a long path can push the detection name
// out of the output. The format must take exactly two %s arguments.
void DebugLine(const char* format, const WCHAR* a, const std::u16string& b) {
    char line[600];
    std::snprintf(line, sizeof line, format, WideToUtf8(a ? a : u"").c_str(), WideToUtf8(b).c_str());
    OutputDebugStringA(line);
}

// Hands an on-demand scan event to the task that owns the scan id and returns that task's answer.
// The result is 0 for an event tasks do not take or an id without a task, and 2 for EVENT_REQUEST,
// which is answered before the id is looked at.
int RouteToTask(int event, int parameter, const WCHAR* name, const void* extra, int id) {
    if (event == EVENT_REQUEST) {
        OutputDebugStringA("EVENT_REQUEST\n");
        return 2;
    }
    bool forTask = event == EVENT_DETECT || event == EVENT_ASK_ACTION || event == EVENT_OBJECT_START ||
                   event == EVENT_SCAN_FINISHED || event == EVENT_OBJECT_DELETED ||
                   event == EVENT_OBJECT_QUARANTINED || event == EVENT_OBJECT_CURED;
    if (!forTask) return 0;
    // The scan id is the task's token: a task that ended, or an id no task holds, gets 0.
    auto* task = static_cast<CScanEventTarget*>(LookupObjectToken(TokenKind::ScanTask, static_cast<DWORD>(id)));
    if (id == 0 || !task) return 0;
    switch (event) {
        case EVENT_DETECT:
        case EVENT_ASK_ACTION: {
            // Must stay alive across the OnEvent call below, because LPARAM carries a pointer into
            // this string. The pointer is good only until that call returns.
            std::u16string detection = DetectionName(parameter, extra);
            if (event == EVENT_DETECT) DebugLine("EVENT_DETECT file: %s virus: %s\n", name, detection);
            return task->OnEvent(-1, event, reinterpret_cast<WPARAM>(name),
                                 reinterpret_cast<LPARAM>(detection.c_str()));
        }
        case EVENT_SCAN_FINISHED:
            return task->OnEvent(-1, event, 0, 0);
        default:
            return task->OnEvent(-1, event, reinterpret_cast<WPARAM>(name), 0);
    }
}

}  // namespace

// Sorts a report by its source: a wrong context or a missing service gives 0, monitorID 0 goes to
// the scan task, an SMS question to the SMS routing, and the rest to OnRtpEvent. The SMS test
// comes after the monitorID test, so an SMS event with monitorID 0 would end in RouteToTask.
int OnSdkEvent(int event, int parameter, const WCHAR* name, const void* extra, int id, int monitorID,
               std::intptr_t context) {
    if (context != kServiceContext) return 0;
    // Kept in scope until the routing has returned, since the service pointer used below was
    // obtained through it.
    const CServiceReport report;
    CProtectionService* service = report.Service();
    if (!service) return 0;
    if (monitorID == 0) return RouteToTask(event, parameter, name, extra, id);
    if (event == EVENT_SMS_CHECK) {
        // Both texts come from another process in fixed fields: take them terminated.
        std::u16string text = BoundedText(name);
        std::u16string sender = BoundedText(static_cast<const WCHAR*>(extra));
        return OnIncomingSms(service, static_cast<DWORD>(parameter), text.c_str(), sender.c_str());
    }
    return OnRtpEvent(service, event, parameter, name, extra);
}

// Logs a file monitor event and, for the two detection events, returns the action the engine is to
// take; other events return 0. The protection settings are read for each event, so a changed
// action applies from the next event on.
int OnRtpEvent(CProtectionService* service, int event, int parameter, const WCHAR* name, const void* extra) {
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    CEventLog& log = service->EventLog();
    switch (event) {
        case EVENT_DETECT: {
            std::u16string detection = DetectionName(parameter, extra);
            LogEvent(log, GNRL_EV_VIRUS_FOUND, EVENT_TASK_NONE, {name, detection.c_str(), DWORD{60}});
            return static_cast<int>(ScanActionOf(state.realTimeAction));
        }
        case EVENT_ASK_ACTION: {
            std::u16string detection = DetectionName(parameter, extra);
            LogEvent(log, GNRL_EV_OBJECT_NOTCURED, EVENT_TASK_NONE, {name});
            // The window is asked only when the configured action calls for it; otherwise the
            // configured action is the answer at once.
            if (!ActionAsksUser(state.realTimeAction)) return static_cast<int>(ScanActionOf(state.realTimeAction));
            // SendMessageW returns only after the window has answered, so name and detection stay
            // valid for the receiver, and the callback thread waits for the user meanwhile.
            auto answer = static_cast<int>(SendMessageW(service->Window(), Messages().guiRiseDid,
                                                        reinterpret_cast<WPARAM>(name),
                                                        reinterpret_cast<LPARAM>(detection.c_str())));
            // "Skip" leaves the file alone; 0 would let the engine fall back to deleting it.
            return answer == static_cast<int>(SCAN_ACTION_REPORT) ? 1 : answer;
        }
        case EVENT_OBJECT_DELETED:
            LogEvent(log, GNRL_EV_OBJECT_DELETED, EVENT_TASK_NONE, {name});
            return 0;
        case EVENT_OBJECT_QUARANTINED:
            LogEvent(log, GNRL_EV_OBJECT_QUARANTINED, EVENT_TASK_NONE, {name});
            return 0;
        case EVENT_OBJECT_CURED:
            LogEvent(log, GNRL_EV_OBJECT_CURED, EVENT_TASK_NONE, {name});
            return 0;
        default:
            return 0;
    }
}

}  // namespace zep::service
