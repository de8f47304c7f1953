// CreateProcessW, OpenProcess, TerminateProcess, GetExitCodeProcess and ReadProcessMemory over
// host processes: posix_spawn, pidfds and process_vm_readv.
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../../modules/src/module_internal.h"
#include "process_state.h"
#include "zep/device.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/text.h"

// Starts, opens, ends and reads processes for device programs, each through a ProcessState that
// its handles share. CreateProcessW finds the host file, builds the child's arguments and
// environment, spawns it and gives the state to the watcher thread; OpenProcess reuses a child's
// state or builds one from the device table. The watcher marks a watched process as ended, and the
// other calls read the state's atomics. The host can reuse an id, so a pidfd or a start time tells
// whether it still names the same process.
extern char** environ;

namespace zep::detail {
namespace {

DWORD SpawnError(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOMEM:
        case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_BAD_EXE_FORMAT;
    }
}

std::u16string WithBackslashes(std::u16string path) {
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

// The device path the child answers for its own image.
std::u16string ChildImagePath(const std::u16string& given, const std::string& host) {
    if (auto device = HostToDevicePath(host)) {
        std::u16string path = *device;
        auto slash = path.rfind(u'\\');
        // The dot is looked for from the last backslash on, so one in a folder's name does not
        // count: \Tools.v2\scan becomes \Tools.v2\scan.exe, while \Tools\scan.bin stays as it is.
        if (path.find(u'.', slash == std::u16string::npos ? 0 : slash) == std::u16string::npos) path += u".exe";
        return path;
    }
    std::u16string image = WithBackslashes(given);
    if (image.find(u'\\') != std::u16string::npos) return image;
    std::u16string folder = ProcessImageFolder();
    if (folder.back() != u'\\') folder += u'\\';
    if (image.find(u'.') == std::u16string::npos) image += u".exe";
    return folder + image;
}

// The caller's environment with the child's device, image and command line.
std::vector<std::string> ChildEnvironment(const std::u16string& image, const std::u16string& line) {
    std::vector<std::string> env;
    for (char** p = environ; p && *p; ++p) {
        std::string_view entry(*p);
        if (entry.starts_with("ZEP_DEVICE=") || entry.starts_with("ZEP_IMAGE=") ||
            entry.starts_with("ZEP_CMDLINE="))
            continue;
        env.emplace_back(entry);
    }
    // The old values were left out above because getenv answers the first match. ZEP_CMDLINE is
    // set even for an empty line; otherwise the child would rebuild its line from argv.
    env.push_back("ZEP_DEVICE=" + DeviceRoot());
    env.push_back("ZEP_IMAGE=" + WideToUtf8(image));
    env.push_back("ZEP_CMDLINE=" + WideToUtf8(line));
    return env;
}

// The result points into texts, so texts must stay alive and unchanged until the spawn is done.
// The closing null ends the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

HANDLE NewProcessHandle(const std::shared_ptr<ProcessState>& state) {
    return InsertHandle(std::make_shared<CProcessObject>(state));
}

}  // namespace
}  // namespace zep::detail

using namespace zep::detail;

extern "C" BOOL CreateProcessW(LPCWSTR image, LPCWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                               BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
    std::u16string program;
    std::u16string line = commandLine ? std::u16string(commandLine) : std::u16string();
    if (image && *image) {
        program = image;
    } else {
        auto words = zep::SplitCommandLine(line);
        if (words.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        program = words[0];
        // The rest of the line, as it was written, after the program's word.
        std::size_t i = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        // A blank inside quotes belongs to the program's word: from "\My Apps\scan.exe" -x 1 the
        // program is \My Apps\scan.exe and -x 1 is left for the child.
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')); ++i)
            if (line[i] == u'"') quoted = !quoted;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        line = line.substr(i);
    }
    auto host = zep::ResolveProgramFile(program.c_str());
    if (!host) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::u16string childImage = ChildImagePath(program, *host);

    std::vector<std::string> args{*host};
    for (const auto& word : zep::SplitCommandLine(line)) args.push_back(zep::WideToUtf8(word));
    std::vector<std::string> env = ChildEnvironment(childImage, line);
    auto argv = Pointers(args);
    auto envp = Pointers(env);

    // The child starts with no signal blocked and default handling, whatever the caller's thread had.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, host->c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        SetLastError(SpawnError(error));
        return FALSE;
    }

    auto state = std::make_shared<ProcessState>();
    state->pid = pid;
    state->child = true;
    state->image = childImage;
    state->pidfd = PidfdOpen(pid);
    if (state->pidfd < 0) {
        // Already reaped by a SIG_IGN of SIGCHLD: it has ended, its status is gone.
        state->exitCode.store(0);
        state->exited.store(1);
    } else {
        RememberChild(state);
        WatchProcess(state);
    }
    // Two handle objects share one state, so both turn signalled together. With a null info no
    // handle is made, yet a watched child is still reaped.
    if (info) {
        info->hProcess = NewProcessHandle(state);
        info->hThread = NewProcessHandle(state);
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    }
    return TRUE;
}

extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    // Children come first: their shared state is marked as a child's, so the real exit status can
    // be known, and it is found even after the end while a handle still holds it.
    if (auto child = FindChild(static_cast<pid_t>(processId))) return NewProcessHandle(child);
    auto entry = zep::FindDeviceProcess(processId);
    if (!entry) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ProcessState>();
    state->pid = static_cast<pid_t>(processId);
    state->image = entry->image;
    // Opened before the start time is read: if the time then matches the table, the listed process
    // held the id throughout and the pidfd is its own. In the reverse order the id could change
    // hands in between.
    state->pidfd = PidfdOpen(state->pid);
    // The id must still name the process the table listed, not a newcomer that got its id.
    auto ticks = ProcessStartTicks(state->pid);
    if (state->pidfd < 0 || !ticks || *ticks != entry->startTicks) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WatchProcess(state);
    return NewProcessHandle(state);
}

extern "C" BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto state = LookupProcess(process);
    if (!state) return FALSE;
    std::int64_t none = -1;
    // Moving terminateCode from -1 to the code lets one caller win; a second call fails. It is set
    // before the kill because the watcher may read it as soon as the process dies. The field is 64
    // bits wide, so even exit code 0xFFFFFFFF differs from -1.
    if (state->exited.load() || !state->terminateCode.compare_exchange_strong(none, exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!PidfdSignal(state->pidfd, SIGKILL)) {
        // The kill failed, so the claim is withdrawn; else a later end could be reported with this
        // code.
        state->terminateCode.store(-1);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Tests exited before reading exitCode, the reverse of the order in which the watcher stores them,
// so a half-recorded end is not seen. An exit code of 259 looks like a running process.
extern "C" BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto state = LookupProcess(process);
    if (!state) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = state->exited.load() ? state->exitCode.load() : STILL_ACTIVE;
    return TRUE;
}

extern "C" BOOL ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* read) {
    if (read) *read = 0;
    auto state = LookupProcess(process);
    if (!state) return FALSE;
    if (!buffer && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (state->exited.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    // A size of zero skips the system call, so a null buffer passes and the call succeeds if the
    // process still exists.
    ssize_t n = size == 0 ? 0 : ::process_vm_readv(state->pid, &local, 1, &remote, 1, 0);
    // Saved because the pidfd call below may overwrite errno.
    int error = errno;
    // The id may have passed to another process since: only bytes of the opened one count.
    if (!PidfdSignal(state->pidfd, 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (n < 0) {
        SetLastError(error == EFAULT ? ERROR_PARTIAL_COPY : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (read) *read = static_cast<SIZE_T>(n);
    if (static_cast<SIZE_T>(n) < size) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

namespace zep {

std::optional<std::u16string> ProcessHandleImage(HANDLE process) {
    // Probing a handle that may be no process must not disturb the caller's last error.
    DWORD saved = GetLastError();
    auto object = LookupHandle(process);
    SetLastError(saved);
    if (!object || object->Kind() != HandleKind::Process) return std::nullopt;
    return std::static_pointer_cast<detail::CProcessObject>(object)->State()->image;
}

}  // namespace zep
