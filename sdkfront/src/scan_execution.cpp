/*
 * Carries out one scan request from start to result record. Scan checks the time limit, Dispatch
 * picks the engine call by object type, and DoPostScanAction then deletes or quarantines a file as
 * actionState asks. The request itself is the shared state: its name, result, error and infection
 * count are rewritten along the way, and a folder walk reuses the same request for file after
 * file. Scan turns the outcome into events, gives back the request's objects and answers a waiting
 * requester.
 */
#include "scan_execution.h"

#include <string_view>

#include "channel/channel.h"
#include "diag_log.h"
#include "path_buffer.h"
#include "request_life.h"
#include "scanning_process.h"
#include "sdk_state.h"
#include "system_memory_scan.h"
#include "zep/engine/object_tokens.h"
#include "zep/fileapi.h"
#include "zep/quarantine/quarantine.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep_error_map.h"

namespace zepe {

namespace {

IScanEngine* EngineOf(const CScanObject& request) { return zep::EngineFromToken<IScanEngine>(request.engine); }

void ReportFor(const CScanObject& request, int ev, int par, const WCHAR* name) {
    Report(ev, par, name, nullptr, request.id, request.monitorID, 0);
}

// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 0x200,
// or 512 ms. A request exactly at its limit has not passed it.
bool TimeLimitPassed(const CScanObject& request) {
    if (request.timeout == SCAN_NO_TIMEOUT || request.timeout == SCAN_NO_TIMEOUT_ALT) return false;
    return GetTickCount() - request.startTick > static_cast<DWORD>(request.timeout);
}

// The result returns to clean just when the last infection is gone: with two infections the first
// removal leaves one and the detected result. The count does not go below zero.
void CountRemoved(CScanObject* request, int removedEvent) {
    if (request->infections > 0) --request->infections;
    if (request->infections == 0 && request->result == ZEP_S_R_DETECTED) request->result = ZEP_S_R_CLEAN;
    ReportFor(*request, removedEvent, 0, request->name);
}

void DeleteInfected(CScanObject* request, int removedEvent) {
    if (DeleteFileW(request->name)) {
        CountRemoved(request, removedEvent);
        return;
    }
    // The error is read straight after the failed delete, before another call can replace it.
    const int error = ZepErrorFromSystemError(GetLastError());
    if (error != ZEP_ERROR_OK) ReportFor(*request, EVENT_ERROR, error, request->name);
}

// Scans one file of a folder walk. The engine's return value is only logged; what counts for the
// folder is what the engine leaves in the request.
void ScanOneFile(CScanObject* request) {
    IScanEngine* engine = EngineOf(*request);
    if (!engine) return;
    LogMessage(LOG_DETAIL, "Call scan_file() #FM\n");
    const int result = engine->scan_file(request);
    LogMessage(LOG_DETAIL, "scan_file() #FM returned %d\n", result);
    DoPostScanAction(request);
}

// All levels of the recursion share one buffer, and each remembers the length of its own folder.
// For "C:\a" the length is 4: the search text is "C:\a\*", Resize(5) cuts it to "C:\a\" and the
// entry name follows. A folder that cannot be opened is passed over. The stop flag is tested after
// each entry, so it ends the outer levels too.
void WalkFolder(PathBuffer* buffer, CScanObject* request) {
    const std::size_t length = buffer->Length();
    if (!buffer->Append(u"\\*")) return;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(buffer->Text(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string_view name(entry.cFileName);
        if (name == u"." || name == u"..") continue;
        // Leaves the loop rather than returning, so that the search handle is still closed.
        if (!buffer->Resize(length + 1) || !buffer->Append(name)) break;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            WalkFolder(buffer, request);
            continue;
        }
        if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE)) &&
            !(request->flags & SCAN_FLAG_ROM_FILES))
            continue;
        // The request's name holds 255 characters: a longer path cannot be scanned by name.
        if (buffer->Length() >= SCAN_NAME_CHARS) {
            ReportFor(*request, EVENT_ERROR, ZEP_INVALID_ARG, nullptr);
            continue;
        }
        zep::WideCopy(request->name, SCAN_NAME_CHARS, buffer->Text());
        // Each file starts with a fresh result, clock and action. The infection count is not
        // reset, so it carries over from file to file.
        request->result = ZEP_S_R_NONSCANNED;
        request->startTick = GetTickCount();
        request->actionState = ACTION_STATE_NONE;
        ScanOneFile(request);
    } while (!request->stop && FindNextFileW(search, &entry));
    FindClose(search);
}

void ScanDirectory(const WCHAR* path, CScanObject* request) {
    PathBuffer buffer;
    if (!buffer.Append(path)) return;
    // Drops one trailing backslash because WalkFolder adds its own: "C:\" becomes "C:" and is
    // searched as "C:\*".
    if (buffer.Length() > 0 && buffer.Text()[buffer.Length() - 1] == u'\\') buffer.Resize(buffer.Length() - 1);
    WalkFolder(&buffer, request);
    buffer.Free();
}

// The engine result and whether a scan-finished event is due, by object type.
struct Dispatched {
    // Starts at -1 so that Scan can tell "no attribute error" from a code of 0.
    int systemZepError = -1;  // a ZEP code when the attributes could not be read
    int engineResult = 0;
    bool finished = false;
};

Dispatched Dispatch(CScanObject* request) {
    Dispatched out;
    IScanEngine* engine = EngineOf(*request);
    switch (request->object_type) {
        case SCAN_OBJECT_FILE: {
            const DWORD attributes = GetFileAttributesW(request->name);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                out.systemZepError = ZepErrorFromSystemError(GetLastError());
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The walk writes each file's path over request->name, so the folder is passed as
                // a copy.
                WCHAR folder[SCAN_NAME_CHARS];
                zep::WideCopy(folder, SCAN_NAME_CHARS, request->name);
                ScanDirectory(folder, request);
                out.finished = true;
            } else {
                LogMessage(LOG_DETAIL, "Call scan_file()\n");
                out.engineResult = engine->scan_file(request);
                LogMessage(LOG_DETAIL, "scan_file() returned %d\n", out.engineResult);
                DoPostScanAction(request);
                // A single file gets its finished event only when scanned on demand, while a
                // folder gets one whatever the monitor.
                out.finished = request->monitorID == SCAN_MONITOR_ON_DEMAND;
            }
            break;
        }
        case SCAN_OBJECT_MEMORY:
            out.engineResult = engine->scan_memory(request);
            LogMessage(LOG_DETAIL, "scan_memory() returned %d\n", out.engineResult);
            break;
        case SCAN_OBJECT_STREAM:
            out.engineResult = engine->scan_stream(request);
            LogMessage(LOG_DETAIL, "scan_stream() returned %d\n", out.engineResult);
            break;
        case SCAN_OBJECT_SYSTEM_MEMORY:
            out.engineResult = ScanSystemMemory(request);
            out.finished = true;
            break;
        case SCAN_OBJECT_BLOCK:
            Report(EVENT_BLOCK, 0, u"block", nullptr, 0, request->monitorID, 0);
            break;
        default: break;
    }
    return out;
}

}  // namespace

void DoPostScanAction(CScanObject* request) {
    switch (request->actionState) {
        case ACTION_STATE_DELETE: DeleteInfected(request, EVENT_OBJECT_DELETED); break;
        case ACTION_STATE_QUARANTINE: {
            IQuarantine* quarantine = Sdk().quarantine.load();
            if (!quarantine) {
                ReportFor(*request, EVENT_ERROR, ZEP_ERROR_MISSING_OBJECT, request->name);
                break;
            }
            const HRESULT added = quarantine->Add(request->name, request->verdict);
            // A failed Add leaves the loop of steps here, so a file that is not in quarantine is
            // not deleted.
            if (added != S_OK) {
                const int error = ZepErrorFromSystemError(static_cast<DWORD>(added));
                if (error != ZEP_ERROR_OK) ReportFor(*request, EVENT_ERROR, error, request->name);
                break;
            }
            // DeleteFileW refuses a read-only file, so the attributes are cleared first.
            SetFileAttributesW(request->name, FILE_ATTRIBUTE_NORMAL);
            DeleteInfected(request, EVENT_OBJECT_QUARANTINED);
            break;
        }
        default: break;
    }
}

int Scan(CScanObject* request) {
    // The ticket is taken before any work and handed back through ScanEnded after the result
    // record.
    CScanningProcess::CancelTicket ticket = Scanner().ScanStarted();
    request->infections = 0;
    bool finished = false;
    if (TimeLimitPassed(*request)) {
        request->result = ZEP_S_R_INTERRUPTED;
        request->error = ZEP_ERROR_TIMEOUT;
        ReportFor(*request, EVENT_ERROR, ZEP_ERROR_TIMEOUT, request->name);
    } else {
        const Dispatched done = Dispatch(request);
        finished = done.finished;
        // Set before the error handling, so an access-denied error below replaces the detected
        // result.
        if (request->infections != 0) request->result = ZEP_S_R_DETECTED;
        // A timeout the engine has already stored in the request is kept and not overwritten by
        // the mapped code.
        if (request->error != ZEP_ERROR_TIMEOUT) {
            int error = ZEP_ERROR_OK;
            if (done.systemZepError >= 0) {
                error = done.systemZepError;
                if (error == ZEP_INVALID_ARG) ReportFor(*request, EVENT_ERROR, error, request->name);
                if (error == ZEP_ACCESS_DENIED) {
                    ReportFor(*request, EVENT_ERROR, error, nullptr);
                    request->result = ZEP_S_R_ACCESS_DENIED;
                }
                finished = true;
            } else if (done.engineResult == ZEP_INVALID_ARG) {
                // Compared before the mapping, which takes system codes. This case reports the
                // object's name; the mapped errors below report none.
                error = ZEP_INVALID_ARG;
                ReportFor(*request, EVENT_ERROR, error, request->name);
                finished = true;
            } else {
                error = ZepErrorFromSystemError(static_cast<DWORD>(done.engineResult));
                if (error == ZEP_INVALID_ARG || error == ZEP_ACCESS_DENIED) {
                    ReportFor(*request, EVENT_ERROR, error, nullptr);
                    if (error == ZEP_ACCESS_DENIED) request->result = ZEP_S_R_ACCESS_DENIED;
                    finished = true;
                }
            }
            request->error = error;
        }
    }
    if (finished) {
        Scanner().FinishedScan(&ticket);
        ReportFor(*request, EVENT_SCAN_FINISHED, request->result, request->name);
    }
    int returned = 0;
    // Given back before the record is put, so a requester woken by it finds the stream reference
    // and the tokens already returned.
    ReleaseRequestObjects(*request);
    if (request->waitResult &&
        SendRequestRecord(Result_SM, static_cast<DWORD>(request->id), static_cast<DWORD>(request->result),
                          static_cast<DWORD>(request->error), nullptr) != 0)
        returned = ZEP_ERROR_FAILED;
    Scanner().ScanEnded(&ticket);
    return returned;
}

}  // namespace zepe
