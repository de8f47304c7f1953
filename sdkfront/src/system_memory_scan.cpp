#include "system_memory_scan.h"

#include <memory>
#include <new>
#include <vector>

#include "diag_log.h"
#include "scan_execution.h"
#include "scanning_process.h"
#include "zep/engine/object_tokens.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/process_file.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/tlhelp32.h"
#include "zep/torvik/iscan_engine.h"

namespace zepe {

namespace {

constexpr DWORD kSnapshotMs = 5000;
constexpr DWORD kRomAttributes = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE;

// The snapshot is taken on a thread of its own so that a hanging snapshot cannot hold the scan;
// a thread that is late is left to finish by itself and gives its snapshot back.
struct SnapshotJob {
    std::atomic<bool> abandoned{false};
    HANDLE snapshot = INVALID_HANDLE_VALUE;
};

DWORD SnapshotThread(LPVOID parameter) {
    auto* job = static_cast<std::shared_ptr<SnapshotJob>*>(parameter);
    std::shared_ptr<SnapshotJob> own = std::move(*job);
    delete job;
    own->snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (own->abandoned.exchange(true) && own->snapshot != INVALID_HANDLE_VALUE)
        CloseToolhelp32Snapshot(own->snapshot);
    return 0;
}

// The snapshot, INVALID_HANDLE_VALUE for an invalid one, or nullptr when it did not come in time.
HANDLE TakeSnapshot() {
    auto job = std::make_shared<SnapshotJob>();
    auto* parameter = new (std::nothrow) std::shared_ptr<SnapshotJob>(job);
    if (!parameter) return INVALID_HANDLE_VALUE;
    zep::UniqueHandle thread(CreateThread(nullptr, 0, &SnapshotThread, parameter, 0, nullptr));
    if (!thread) {
        delete parameter;
        return INVALID_HANDLE_VALUE;
    }
    if (WaitForSingleObject(thread.get(), kSnapshotMs) != WAIT_OBJECT_0 && !job->abandoned.exchange(true))
        return nullptr;
    return job->snapshot;
}

CScanObject CopyFor(const CScanObject& request, const WCHAR* path, int objectType) {
    CScanObject copy = request;
    zep::WideCopy(copy.name, SCAN_NAME_CHARS, path);
    copy.result = ZEP_S_R_NONSCANNED;
    copy.startTick = GetTickCount();
    copy.actionState = ACTION_STATE_NONE;
    copy.object_type = objectType;
    copy.infections = 0;
    return copy;
}

// One process: its image as it lies in memory, then, when that was clean, its file.
void ScanProcess(CScanObject* request, IScanEngine* engine, const PROCESSENTRY32W& entry) {
    zep::UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
    if (!process) return;
    // The executable as a file (its image name is a module name).
    const std::optional<std::u16string> executable = zep::ProcessExecutableFile(process.get());
    if (!executable || executable->size() >= MAX_PATH) return;
    WCHAR path[MAX_PATH] = {};
    zep::WideCopy(path, MAX_PATH, *executable);
    WIN32_FILE_ATTRIBUTE_DATA file{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &file)) return;
    const bool inRom = (file.dwFileAttributes & kRomAttributes) != 0;
    if (inRom && !(request->flags & SCAN_FLAG_ROM_FILES)) return;
    if (file.nFileSizeHigh != 0 || file.nFileSizeLow == 0) return;

    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[file.nFileSizeLow]);
    if (!bytes) return;
    SIZE_T read = 0;
    const void* image = reinterpret_cast<const void*>(entry.th32MemoryBase + kProcessImageOffset);
    // The file also holds what is never loaded (symbols, debug data): the part that is mapped is
    // what the process runs.
    if (!ReadProcessMemory(process.get(), image, bytes.get(), file.nFileSizeLow, &read) &&
        (GetLastError() != ERROR_PARTIAL_COPY || read == 0))
        return;

    CScanObject last = CopyFor(*request, path, SCAN_OBJECT_MEMORY);
    zep::CObjectToken region(zep::TokenKind::MemoryRegion, bytes.get());
    last.address = region.Value();
    last.size = static_cast<std::uint32_t>(read);
    LogMessage(LOG_DETAIL, "Call scan_memory() #SM\n");
    engine->scan_memory(&last);
    region.Reset();
    if (last.stop) request->stop = 1;
    if (last.result == ZEP_S_R_CLEAN) {
        last = CopyFor(*request, path, SCAN_OBJECT_FILE);
        LogMessage(LOG_DETAIL, "Call scan_file() #SM\n");
        engine->scan_file(&last);
        if (last.stop) request->stop = 1;
    }
    bool removed = false;
    if (last.actionState != ACTION_STATE_NONE && !inRom) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), kSnapshotMs);
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        removed = DeleteFileW(path) != FALSE;
    }
    // The request counts what was found and not removed, so its result says what the scan saw.
    if (!removed) request->infections += last.infections;
}

}  // namespace

int ScanSystemMemory(CScanObject* request) {
    IScanEngine* engine = zep::EngineFromToken<IScanEngine>(request->engine);
    if (!engine) return -1;
    HANDLE snapshot = TakeSnapshot();
    if (snapshot == nullptr) return 0;
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    request->result = ZEP_S_R_CLEAN;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !request->stop;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId()) ScanProcess(request, engine, entry);
    }
    CloseToolhelp32Snapshot(snapshot);
    return 0;
}

}  // namespace zepe
