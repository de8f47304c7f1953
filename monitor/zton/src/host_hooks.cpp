// The hooks for host processes' opens and writes of the device's files (the server's fanotify
// watch): the checks of HookCreateFileW and of the close hook, with the host process as caller.
#include "host_hooks.h"

#include "file_hooks.h"
#include "monitor_state.h"
#include "request_scan.h"
#include "zep/fileapi.h"
#include "zep/hostwatch.h"

namespace zton {
namespace {

bool Checked(LPCWSTR path, DWORD pid) {
    auto& settings = Settings();
    const DWORD excluded = settings.excludedProcess.load();
    return !IsExcludedPath(path) && !(excluded != 0 && pid == excluded) && pid != GetCurrentProcessId() &&
           settings.enabled.load() == 1;
}

bool HostOpen(LPCWSTR path, DWORD pid) {
    if (!Checked(path, pid) || !WorthScanning(path)) return true;
    int result = 0;
    RequestScan(path, &result);
    // Deleted or quarantined by the scan: the host's open must not reach what was removed.
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void HostCloseWrite(LPCWSTR path, DWORD pid) {
    if (!Checked(path, pid) || !WorthScanning(path)) return;
    int result = 0;
    RequestScan(path, &result);
}

const zep::HostFileHooks kHostHooks{&HostOpen, &HostCloseWrite};

}  // namespace

void InstallHostHooks() { zep::SetHostFileHooks(&kHostHooks); }

}  // namespace zton
