/*
 * Runs one scan from its request to its end, with the engine's events coming back through OnEvent.
 * A path is scanned with a single file request. The whole device starts with a memory request,
 * whose end makes the owner send TASK_CONTINUE, and ContinueWithFiles then submits the file
 * request. The values OnEvent returns steer the engine, 1 to skip an object and 2 to stop. The
 * scanner loaded by Start is held across both phases and released once, by Finish or by a Start
 * whose request was refused.
 */
#include "scan_task.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "library_bindings.h"
#include "protection_service.h"
#include "sdk_events.h"
#include "sdk_proxy.h"
#include "service_log.h"
#include "window_messages.h"
#include "zep/debug.h"
#include "zep/objbase.h"
#include "zep/store/product_status.h"
#include "zep/store/scan_settings.h"
#include "zep/store/time_conversions.h"

namespace zep::service {
namespace {

constexpr int kScanPriority = 1;
constexpr int kAnswerSkip = 1;
constexpr int kAnswerStop = 2;
constexpr int kNoDialog = -1;

}  // namespace

CTask* CreateScanTask(ITaskOwner* owner, DWORD type, const TaskContext& context) {
    if (type != TASK_TYPE_SCAN) return nullptr;
    ScanSettings settings{};
    GetService()->GetSetting(SECTION_SCAN, &settings, nullptr);
    // The settings are copied into the task, so a change stored later does not affect it. The
    // result is also null when memory runs out.
    return new (std::nothrow) CFullScanTask(owner, context, settings.value);
}

CFullScanTask::CFullScanTask(ITaskOwner* taskOwner, const TaskContext& taskContext, DWORD scanSettings)
    : settings_(scanSettings) {
    source = 1;
    type = TASK_TYPE_SCAN;
    owner = taskOwner;
    context = taskContext;
    // The token stands for the CScanEventTarget part, a second base whose address differs from
    // that of the task, so a lookup has to cast back to that type. A zero token makes Start
    // refuse.
    scanId = RegisterObjectToken(TokenKind::ScanTask, static_cast<CScanEventTarget*>(this));
}

CFullScanTask::~CFullScanTask() {
    if (scanId) UnregisterObjectToken(TokenKind::ScanTask, scanId);
}

int CFullScanTask::Start(void* scanSink, HWND mainWindow, const WCHAR* scanPath) {
    if (phase_ != SCAN_PHASE_IDLE || scanId == 0) return 1;
    std::u16string_view requested = scanPath ? std::u16string_view(scanPath) : std::u16string_view();
    // A path the field cannot hold whole would scan another object.
    if (requested.size() >= MAX_PATH) return 1;
    // Null, an empty path or a single character means the whole device and becomes "\", while
    // "\Temp" is taken as it is.
    const bool folder = requested.size() > 1;
    requested = folder ? requested : std::u16string_view(u"\\");
    requested.copy(path_, requested.size());
    path_[requested.size()] = 0;

    HRESULT loaded = CZEPSdkProxy::LoadScanner(GetService()->Folder().c_str(), &OnSdkEvent, kServiceContext);
    if (loaded != S_OK) {
        char line[96];
        std::snprintf(line, sizeof line, "CFullScanTask::Start() - LoadScanner() returned %d\n", static_cast<int>(loaded));
        OutputDebugStringA(line);
        return 1;
    }
    // Cleared here because an idle task can be started again.
    counters_ = {};
    noRecord_ = 0;
    sink = scanSink;
    window = mainWindow;
    const std::uint32_t options = ScanOptionsOf(settings_);
    HRESULT submitted;
    if (folder) {
        // Phase and noRecord_ are set before the request, since its events can arrive on another
        // thread before the call returns. A scan of one path must never set the time of the last
        // full scan.
        phase_ = SCAN_PHASE_FILES;
        noRecord_ = 1;
        ToSink(EVENT_SCAN_FILES_PHASE, nullptr, 0);
        submitted = Zepe().scanFile.load()(path_, kScanPriority, options, 0, 0, static_cast<int>(scanId), nullptr);
    } else {
        phase_ = SCAN_PHASE_MEMORY;
        ToSink(EVENT_SCAN_MEMORY_PHASE, nullptr, 0);
        submitted = Zepe().scanSystemMemory.load()(kScanPriority, options, 0, 0, static_cast<int>(scanId), nullptr);
    }
    // A refused request sends no finishing event, so the phase and the scanner load are undone
    // here.
    if (submitted < 0) {
        phase_ = SCAN_PHASE_IDLE;
        CZEPSdkProxy::ReleaseScanner();
        return 1;
    }
    if (owner) owner->OnTaskState(this, TASK_STARTED, 0, 0);
    return 0;
}

// Only marks the task and does not wait. The engine learns of the stop from the answer to its next
// event.
int CFullScanTask::Stop() {
    state = TASK_STATE_STOPPED;
    return 0;
}

int CFullScanTask::ToSink(int code, const WCHAR* name, LPARAM value) {
    IScanSink* watcher = Sink();
    return watcher ? watcher->OnScanEvent(static_cast<int>(source), code, name, value) : 0;
}

int CFullScanTask::Ask(const WCHAR* name, const WCHAR* detection) {
    if (!window) return kNoDialog;
    // SendMessageW blocks the scanning thread until the window answers, which keeps both strings
    // valid while the user decides.
    return static_cast<int>(SendMessageW(window, Messages().guiRiseDid, reinterpret_cast<WPARAM>(name),
                                         reinterpret_cast<LPARAM>(detection)));
}

int CFullScanTask::OnDetect(const WCHAR* name, const WCHAR* detection) {
    ++counters_.detections;
    // The sink is only informed here: its answer is dropped, and the settings or the user decide.
    ToSink(EVENT_DETECT, name, reinterpret_cast<LPARAM>(detection));
    const DWORD action = ScanActionOf(settings_);
    int answer = static_cast<int>(action);
    if (context.log)
        LogEvent(*context.log, GNRL_EV_VIRUS_FOUND, static_cast<BYTE>(context.tag), {name, detection, DWORD{60}});
    // The disinfecting actions ask only when a cure fails (EVENT_ASK_ACTION).
    const bool asks = action == SCAN_ACTION_REPORT || action == SCAN_ACTION_DELETE || action == SCAN_ACTION_QUARANTINE;
    if (asks && ActionAsksUser(settings_)) {
        int chosen = Ask(name, detection);
        // Without a window to ask, the configured action stands.
        if (chosen != kNoDialog) answer = chosen;
    }
    return answer;
}

int CFullScanTask::OnAskAction(const WCHAR* name, const WCHAR* detection) {
    if (context.log) LogEvent(*context.log, GNRL_EV_OBJECT_NOTCURED, static_cast<BYTE>(context.tag), {name});
    int answer = ActionAsksUser(settings_) ? Ask(name, detection) : static_cast<int>(ScanActionOf(settings_));
    // 0 would let the engine fall back to the cure's own fallback; "skip" leaves the object.
    return answer == 0 ? kAnswerSkip : answer;
}

// Shared by the deleted, quarantined and cured events. The sink's answer goes back to the engine,
// so a sink can stop the scan from here.
int CFullScanTask::Counted(DWORD* counter, BYTE logType, int code, const WCHAR* name, LPARAM value) {
    ++*counter;
    if (context.log) LogEvent(*context.log, logType, static_cast<BYTE>(context.tag), {name});
    return ToSink(code, name, value);
}

int CFullScanTask::OnEvent(int, int code, WPARAM param, LPARAM value) {
    const auto* name = reinterpret_cast<const WCHAR*>(param);
    const auto* detection = reinterpret_cast<const WCHAR*>(value);
    int answer = 0;
    bool continues = false;
    switch (code) {
        case TASK_CONTINUE:
            // May end the task: nothing of it is used afterwards.
            ContinueWithFiles();
            return 0;
        case EVENT_SCAN_FINISHED:
            if (phase_ == SCAN_PHASE_MEMORY) {
                // The end of the memory phase is not passed to the sink, which would take it for
                // the end of the whole scan.
                continues = true;
                break;
            }
            {
                int finished = Finish(param, value);
                if (state == TASK_STATE_STOPPED) finished = kAnswerStop;
                // Told last: the main thread destroys the task once it has the post.
                if (ITaskOwner* taskOwner = owner) taskOwner->OnTaskState(this, TASK_FINISHED, 0, 0);
                return finished;
            }
        case EVENT_OBJECT_START:
            // Counts across both phases, as only Start resets the counters.
            ++counters_.objects;
            answer = ToSink(code, name, value);
            break;
        case EVENT_DETECT:
            answer = OnDetect(name, detection);
            break;
        case EVENT_ASK_ACTION:
            answer = OnAskAction(name, detection);
            break;
        case EVENT_OBJECT_DELETED:
            answer = Counted(&counters_.deleted, GNRL_EV_OBJECT_DELETED, code, name, value);
            break;
        case EVENT_OBJECT_QUARANTINED:
            answer = Counted(&counters_.quarantined, GNRL_EV_OBJECT_QUARANTINED, code, name, value);
            break;
        case EVENT_OBJECT_CURED:
            answer = Counted(&counters_.cured, GNRL_EV_OBJECT_CURED, code, name, value);
            break;
        default:
            answer = ToSink(code, name, value);
            break;
    }
    // A stop overrides whatever the user, the sink or the settings answered.
    if (state == TASK_STATE_STOPPED) answer = kAnswerStop;
    // An answer of 2 from any source means the scan is incomplete. If it falls on the end of the
    // memory phase, the file phase is still requested, and its events are answered 2 in turn.
    if (answer == kAnswerStop) noRecord_ = 1;
    if (answer == kAnswerSkip) ++counters_.skipped;
    // The main window continues the task on its own thread: posted after the last use here.
    if (continues && owner) owner->OnTaskState(this, TASK_CONTINUE, 0, 0);
    return answer;
}

void CFullScanTask::ContinueWithFiles() {
    // A repeated or late TASK_CONTINUE finds another phase and must not submit the files twice.
    if (phase_ != SCAN_PHASE_MEMORY) return;
    ToSink(EVENT_SCAN_FILES_PHASE, nullptr, 0);
    phase_ = SCAN_PHASE_FILES;
    HRESULT submitted = Zepe().scanFile.load()(path_, kScanPriority, ScanOptionsOf(settings_), 0, 0,
                                              static_cast<int>(scanId), nullptr);
    if (submitted >= 0) return;
    // No event will end a request that was refused: the task ends here as at the end of the
    // files, without the time of a whole-device scan, which did not happen.
    noRecord_ = 1;
    Finish(0, 0);
    if (ITaskOwner* taskOwner = owner) taskOwner->OnTaskState(this, TASK_FINISHED, 0, 0);
}

void CFullScanTask::RecordWholeDeviceScan() {
    CProtectionService* service = GetService();
    ProductStatus status{};
    // The stored record is read first so that its other fields survive the write. If it cannot be
    // read, nothing is stored.
    if (service->GetSetting(SECTION_STATUS, &status, nullptr) != 0) return;
    GetTimeNow(&status.lastFullScan);
    service->SetSettingInternal(SECTION_STATUS, &status);
}

int CFullScanTask::Finish(WPARAM param, LPARAM value) {
    // A stop after the last object's answer reaches no event but the end: still no whole scan.
    if (state == TASK_STATE_STOPPED) noRecord_ = 1;
    if (!noRecord_ && WholeDevice()) RecordWholeDeviceScan();
    // The sink has to hear of the end before its pointer is cleared below.
    int answer = ToSink(EVENT_SCAN_FINISHED, reinterpret_cast<const WCHAR*>(param), value);
    phase_ = SCAN_PHASE_IDLE;
    sink = nullptr;
    CZEPSdkProxy::ReleaseScanner();
    if (context.log) {
        const ScanCounters& c = counters_;
        // The record lists quarantined before deleted, the reverse of their order in ScanCounters,
        // so the struct cannot be copied in as it stands.
        LogEvent(*context.log, QR_EV_SCAN_FILES_RESULT, static_cast<BYTE>(context.tag),
                 {path_, c.objects, c.reserved, c.detections, c.cured, c.quarantined, c.deleted, c.skipped});
    }
    return answer;
}

}  // namespace zep::service
