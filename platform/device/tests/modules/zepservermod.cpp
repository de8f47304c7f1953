// A module that the server host tests inject. Its load routine writes what it learnt about the
// process it runs in to "\servermod-<pid>.txt": "pid=P filesys=0|1 devmgr=0|1 caller=C ipd0=0|1".
// While "\servermod.block" exists it announces itself in "\servermod-loading.txt" and never
// returns (the server dies around it).
#include <unistd.h>

#include <string>

#include "zep/apiset.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace {

bool WriteText(const std::u16string& path, const std::string& text) {
    zep::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

bool RunsInside(DWORD apiSet) {
    HANDLE server = zep::ApiSetServerProcess(apiSet);
    return server != nullptr &&
           reinterpret_cast<std::uintptr_t>(server) == static_cast<std::uintptr_t>(GetCurrentProcessId());
}

__attribute__((constructor)) void OnLoad() {
    if (GetFileAttributesW(u"\\servermod.block") != INVALID_FILE_ATTRIBUTES) {
        WriteText(u"\\servermod-loading.txt", "loading");
        for (;;) ::pause();
    }
    BOOL oldMode = SetKMode(TRUE);
    DWORD oldPermissions = SetProcPermissions(PROC_PERMISSIONS_ALL);
    bool filesys = RunsInside(SH_FILESYS_APIS);
    bool devmgr = RunsInside(SH_COMM);
    auto caller = reinterpret_cast<std::uintptr_t>(GetCallerProcess());
    zep::UniqueHandle ipd(CreateFileW(u"IPD0:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    SetProcPermissions(oldPermissions);
    SetKMode(oldMode);
    std::string pid = std::to_string(GetCurrentProcessId());
    WriteText(u"\\servermod-" + zep::Utf8ToWide(pid) + u".txt",
              "pid=" + pid + " filesys=" + (filesys ? "1" : "0") + " devmgr=" + (devmgr ? "1" : "0") +
                  " caller=" + std::to_string(caller) + " ipd0=" + (ipd ? "1" : "0"));
}

}  // namespace
