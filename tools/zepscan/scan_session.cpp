/*
 * Loads the scanner library, scans a list of targets on one or more threads and prints the
 * findings in list order. ScanOne hands a file to the engine, whose events come back through the
 * static Report, which finds the file's result by request id, and OnReport adds lines and counts
 * to it. PrintOne writes the lines and adds the counts to the session's totals. Start must succeed
 * before ScanAll, since scanning uses the engine without checking it. Workers share an atomic
 * index for taking files and a lock for announcing finished ones.
 */
#include "scan_session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zep/device.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

using TorvikFactory = IScanEngine* (*)(ReportCallback, std::intptr_t);

// Why an object was not scanned whole, for the codes that say so; nullptr for real errors.
const char* ShortfallText(int code) {
    switch (code) {
        case ZEP_ERROR_LIMIT_DEPTH: return "nested too deep";
        case ZEP_ERROR_LIMIT_MEMBER_SIZE: return "member too large";
        case ZEP_ERROR_LIMIT_BUDGET: return "extraction budget spent";
        case ZEP_ERROR_UNSUPPORTED_MEMBER: return "encrypted or unsupported member";
        default: return nullptr;
    }
}

// What the scanner's error codes mean to the user.
std::string ErrorText(int code) {
    // Codes without a text of their own are shown with the top bit cleared, so 0x80000005 would
    // print as "error 5" if it had no case here.
    switch (code) {
        case ZEP_INVALID_ARG: return "not found";
        case ZEP_ACCESS_DENIED: return "access denied";
        case ZEP_INVALID_BASES: return "invalid data";
        case ZEP_ERROR_READ: return "read error";
        default: return "error " + std::to_string(static_cast<unsigned>(code) & 0x7FFFFFFFu);
    }
}

}  // namespace

// The engine came from the library's factory, so it is deleted while the library is still loaded.
// This also cleans up after a Start that failed halfway, as either pointer may still be null.
CScanSession::~CScanSession() {
    delete engine_;
    if (library_ != nullptr) FreeLibrary(library_);
}

bool CScanSession::Start(const std::u16string& basesPath, std::string* error) {
    // Found beside this program, as the device found it in the program's folder.
    library_ = LoadLibraryW(u"Torvik.dll");
    if (library_ == nullptr) {
        *error = "cannot load the scanner library Torvik";
        return false;
    }
    auto factory = reinterpret_cast<TorvikFactory>(GetProcAddress(library_, "torvikfn0"));
    if (factory == nullptr) {
        *error = "the scanner library has no torvikfn0";
        return false;
    }
    // The session's address goes along as the context that Report casts back, so the session must
    // stay at this address as long as the engine can report.
    engine_ = factory(&CScanSession::Report, reinterpret_cast<std::intptr_t>(this));
    if (engine_ == nullptr) {
        *error = "cannot create the scanner";
        return false;
    }
    if (engine_->LoadBases(basesPath.c_str()) != SCANNER_OK) {
        *error = "cannot load the bases";
        return false;
    }
    engine_->SetTempFolder(u"\\Temp\\zeptemp");
    return true;
}

int CScanSession::Report(int ev, int par, const WCHAR* name, const void* extra, int id, int,
                         std::intptr_t context) {
    auto* session = reinterpret_cast<CScanSession*>(context);
    // The request's id is its file's place in the walk, counted from 1.
    if (id <= 0 || static_cast<std::size_t>(id) > session->results_.size()) return REPORT_ANSWER_CONTINUE;
    return session->OnReport(session->results_[static_cast<std::size_t>(id) - 1], ev, par, name, extra);
}

// With device path \Scan1\a.zip shown as /home/a.zip, a name that starts with the device path
// keeps only its remainder, put after /home/a.zip. A null name means the file itself, and a name
// with another start is shown unchanged.
std::string CScanSession::Display(const FileResult& file, const WCHAR* name) {
    const ScanTarget& target = *file.target;
    if (name == nullptr) return target.display;
    const std::u16string text(name);
    // A member is named after its container: the container as the user sees it, then the
    // member's own part as the scanner names it.
    if (text.compare(0, target.devicePath.size(), target.devicePath) == 0)
        return target.display + zep::WideToUtf8(text.substr(target.devicePath.size()));
    return zep::WideToUtf8(text);
}

// The return value is the answer to the engine, so each event needs the kind of answer that
// belongs to it. The flag stored with a line selects stderr: findings and shortfalls go to stdout,
// real errors to stderr.
int CScanSession::OnReport(FileResult& file, int ev, int par, const WCHAR* name, const void* extra) {
    switch (ev) {
        case EVENT_DETECT: {
            ++file.detections;
            const auto* verdict = static_cast<const WCHAR*>(extra);
            file.lines.emplace_back(false, Display(file, name) + ": " +
                                               (verdict != nullptr ? zep::WideToUtf8(verdict) : std::string()) + " FOUND");
            return DETECT_ANSWER_CONFIGURED;  // the request's action is 0: report only
        }
        case EVENT_ASK_ACTION: return ASK_ANSWER_LEAVE;
        case EVENT_RESULT:
            // Skipped objects are left out of the object count.
            if (par != ZEP_S_R_SKIPPED) ++file.objects;
            return REPORT_ANSWER_CONTINUE;
        case EVENT_ERROR:
            // A limit or unsupported member is counted apart from errors, so ShortfallText is
            // asked first and only codes it does not know go on to ErrorText.
            if (const char* why = ShortfallText(par)) {
                ++file.notFullyScanned;
                file.lines.emplace_back(false, Display(file, name) + ": not fully scanned (" + why + ")");
                return REPORT_ANSWER_CONTINUE;
            }
            ++file.errors;
            file.lines.emplace_back(true, "zepscan: " + Display(file, name) + ": " + ErrorText(par));
            return REPORT_ANSWER_CONTINUE;
        default: return REPORT_ANSWER_CONTINUE;
    }
}

void CScanSession::ScanOne(std::size_t index) {
    FileResult& file = results_[index];
    const ScanTarget& target = *file.target;
    // A target without a device path never reaches the engine; its own error becomes the result,
    // so it is still printed in its place.
    if (target.devicePath.empty()) {
        ++file.errors;
        file.lines.emplace_back(true, "zepscan: " + target.display + ": " + target.error);
        return;
    }
    CScanObject scan = MakeScanRequest();
    zep::WideCopy(scan.name, SCAN_NAME_CHARS, target.devicePath);
    // Counted from 1, the reverse of the subtraction in Report.
    scan.id = static_cast<int>(index + 1);
    scan.flags = flags_;
    scan.object_type = SCAN_OBJECT_FILE;
    scan.monitorID = SCAN_MONITOR_ON_DEMAND;
    scan.startTick = GetTickCount();
    engine_->scan_file(&scan);
}

void CScanSession::Worker() {
    // fetch_add gives each index to one worker only. Each worker stops at its first index past the
    // end, so having more workers than files does no harm.
    for (std::size_t index = next_.fetch_add(1); index < results_.size(); index = next_.fetch_add(1)) {
        ScanOne(index);
        // Setting done under the lock also publishes the lines and counts written before it to the
        // printing thread.
        std::lock_guard lock(doneLock_);
        results_[index].done = true;
        // Only the file the printer waits for wakes it.
        if (index == printing_) doneChanged_.notify_one();
    }
}

void CScanSession::PrintInOrder(std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        FileResult& file = results_[index];
        {
            std::unique_lock lock(doneLock_);
            // Set under the same lock that workers hold when they compare it, so no wake-up is
            // lost. A file that is already done passes the wait at once.
            printing_ = index;
            doneChanged_.wait(lock, [&] { return file.done; });
        }
        PrintOne(file);
    }
}

void CScanSession::PrintOne(FileResult& file) {
    for (const auto& [toStderr, text] : file.lines) std::fprintf(toStderr ? stderr : stdout, "%s\n", text.c_str());
    if (!file.lines.empty()) std::fflush(stdout);
    // Targets that could not be mounted count as errors but not as scanned files.
    if (!file.target->devicePath.empty()) ++files_;
    objects_ += file.objects;
    detections_ += file.detections;
    errors_ += file.errors;
    notFullyScanned_ += file.notFullyScanned;
    file.lines.clear();
    // Clearing alone keeps the capacity; this asks for the memory back, so a long run need not
    // hold the lines of files already printed.
    file.lines.shrink_to_fit();
}

void CScanSession::ScanAll(const std::vector<ScanTarget>& targets, int threads) {
    // All results exist before scanning starts and the vector is not resized during it, so
    // references held by workers and callbacks stay valid. Each result points into the caller's
    // list, which must stay unchanged meanwhile. The totals are not reset here, so a further call
    // adds to them.
    results_.assign(targets.size(), FileResult{});
    for (std::size_t i = 0; i < targets.size(); ++i) results_[i].target = &targets[i];
    next_ = 0;
    if (threads <= 1) {
        // One thread: each file is scanned and printed in turn.
        for (std::size_t index = 0; index < results_.size(); ++index) {
            ScanOne(index);
            results_[index].done = true;
            PrintOne(results_[index]);
        }
        return;
    }
    std::vector<std::thread> workers;
    const int count = threads;
    workers.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) workers.emplace_back([this] { Worker(); });
    // The calling thread does the printing while the workers scan, so output keeps the list's
    // order whichever file finishes first.
    PrintInOrder(targets.size());
    for (auto& worker : workers) worker.join();
}
