// Processes of the device: real host processes started from device images, waitable through
// their handles, listed in the device's process table.
//
// A device image ("\Program Files\ZEP\ZEPMain7.exe", "ZEPMain7.exe") maps to its host executable
// in the device's search order, as modules do: the device folder of the image, and the folder of
// the running executable when the image lies in the caller's program folder (a name without a
// folder: the program folder, the running executable's folder, then \Windows). The child gets the
// caller's device (ZEP_DEVICE), its image path (ZEP_IMAGE, answered by GetModuleFileNameW) and its
// command line (GetCommandLineW; argv holds it split into words).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zep/handle.h"
#include "zep/sync.h"
#include "zep/wintypes.h"

inline constexpr DWORD ERROR_PARTIAL_COPY = 299;

inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

extern "C" {
// Starts a device program. image may be NULL: the first word of commandLine names it then (and
// is not passed on). The command line is what the child's GetCommandLineW answers. Flags,
// environment, current folder and start-up information are ignored, as on the device.
// ERROR_FILE_NOT_FOUND when no executable answers to the image, ERROR_BAD_EXE_FORMAT when the
// file does not run, ERROR_ACCESS_DENIED when it may not be executed. Both handles of info are
// waitable and signalled when the process ends; dwThreadId is the process id (its main thread).
ZEPPLAT_API BOOL CreateProcessW(LPCWSTR image, LPCWSTR commandLine, LPSECURITY_ATTRIBUTES processSa,
                                LPSECURITY_ATTRIBUTES threadSa, BOOL inherit, DWORD flags,
                                LPVOID environment, LPCWSTR currentFolder, LPSTARTUPINFOW startup,
                                LPPROCESS_INFORMATION info);
// A process of this device by id (a process of the process table or a child of this process);
// ERROR_INVALID_PARAMETER for any other id, so host processes cannot be reached.
ZEPPLAT_API HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// Kills the process (SIGKILL); its exit code becomes exitCode. ERROR_ACCESS_DENIED when it has
// ended already.
ZEPPLAT_API BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE (259) while it runs. A child's exit status (0..255; 128 + the signal when a signal
// other than TerminateProcess's ended it); 0 for a process that is not a child of this one,
// unless this process terminated it.
ZEPPLAT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// process_vm_readv of a device process opened with OpenProcess or CreateProcessW. A read that
// stops early answers FALSE with ERROR_PARTIAL_COPY and the bytes read.
ZEPPLAT_API BOOL ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size,
                                   SIZE_T* read);
// The command line this process was started with, without the program's name.
ZEPPLAT_API LPWSTR GetCommandLineW();
}

namespace zep {

// One process of the device's process table.
struct DeviceProcess {
    DWORD id = 0;
    DWORD parentId = 0;
    std::u16string image;          // its device image path
    std::int64_t startUnixMs = 0;  // host time of its start
    std::uint64_t startTicks = 0;  // the host's own start time of the process (tells a reused id)
};

// Every live process of the current device, by id. Stale registrations are removed on the way.
ZEPPLAT_API std::vector<DeviceProcess> ListDeviceProcesses();
ZEPPLAT_API std::optional<DeviceProcess> FindDeviceProcess(DWORD id);
// A process that uses the layer with ZEP_DEVICE set joins the device's table when it loads the
// layer; host programs that only drive a device (the device tool) leave it again.
ZEPPLAT_API void LeaveProcessTable();
// The device image path of a process handle (GetModuleFileNameW of a process handle).
ZEPPLAT_API std::optional<std::u16string> ProcessHandleImage(HANDLE process);
// Ends every process of the device but the caller: SIGTERM, then SIGKILL for those still there
// after graceMs. Answers how many ended and, of those, how many had to be killed.
struct EndedProcesses {
    std::size_t ended = 0;
    std::size_t killed = 0;
};
ZEPPLAT_API EndedProcesses EndDeviceProcesses(DWORD graceMs);
// Splits a command line into words as the device's C runtime did: blanks separate, double
// quotes group, \" is a quote.
ZEPPLAT_API std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace zep
