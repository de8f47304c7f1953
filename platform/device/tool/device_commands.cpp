// The device's life: its layout, the installed suite, boot and shutdown, its processes and clock.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_commands.h"
#include "phone_commands.h"
#include "zep/device.h"
#include "zep/display.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/notify.h"
#include "zep/network.h"
#include "zep/process.h"
#include "zep/shortcut.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winreg.h"

// POSIX leaves this declaration to the program. StartService copies the list to build a service's
// environment.
extern char** environ;

namespace zep::devicetool {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kProgramFolder[] = u"\\Program Files\\ZEP";
constexpr DWORD kShutdownGraceMs = 3000;
// How long a started program may take to join the process table: generous, since a loaded host
// (or a sanitizer build) can take seconds to load a program's libraries; a quick start costs nothing.
constexpr DWORD kServiceStartMs = 60000;

std::string Hidden(const Invocation& call, const std::string& name) { return call.deviceFolder + "/.zep/" + name; }

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file. IsBooted depends on this: a missing marker simply gives no id.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The host's boot: a device stays booted until shutdown or until the host restarts.
std::string HostBootId() {
    // The kernel makes this id anew at each start of the host and ends it with a newline, which is
    // stripped so that the stored marker holds the bare id.
    std::string id = ReadFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The marker counts only while it holds the id of the host's present boot. One left from before a
// host restart differs, so the device reads as not booted without any cleanup. The test for empty
// keeps a missing marker from matching a boot id that could not be read.
bool IsBooted(const Invocation& call) {
    std::string id = ReadFile(Hidden(call, "booted"));
    return !id.empty() && id == HostBootId();
}

// The folder of this program on the host: the build's bin folder, beside the layer's programs.
std::string ToolFolder() {
    // With an error code canonical does not throw; on failure the path is empty and so is the
    // returned folder.
    std::error_code ec;
    return fs::canonical("/proc/self/exe", ec).parent_path().string();
}

// FILETIME counts units of 100 ns from 1601, which is 11644473600 seconds before 1970, so unixMs 0
// becomes 116444736000000000. The division drops the milliseconds, which the text does not show.
// The result is in the device's local time, the form ParseDeviceTime reads.
std::string DeviceTimeText(std::int64_t unixMs) {
    FILETIME utc = zep::U64ToFileTime(static_cast<ULONGLONG>((unixMs / 1000 + 11644473600ll) * 10'000'000ll));
    FILETIME local{};
    SYSTEMTIME st{};
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &st);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

// Whole seconds, cut toward zero: 1500 gives "+1 s" and -1500 gives "-1 s". Only the plus is added
// here, because to_string writes the minus itself.
std::string OffsetText(std::int64_t offsetMs) {
    std::int64_t seconds = offsetMs / 1000;
    return (seconds >= 0 ? "+" : "") + std::to_string(seconds) + " s";
}

// Starts a host service of the layer from the tool's folder; it sees itself as "\Windows\NAME.exe"
// and writes its messages to "\.zep\NAME.log".
bool StartService(const Invocation& call, const std::string& name, pid_t* pid) {
    std::string program = ToolFolder() + "/" + name;
    std::string log = Hidden(call, name + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they were added. Stdout must be the log
    // before stderr is duplicated from it, or the error messages would go to the tool's own
    // output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env;
    // The tool's own values of these two variables are left out before the service's are added.
    // Otherwise the block would hold two entries of one name, and the service could read the
    // inherited one.
    for (char** p = environ; p && *p; ++p)
        if (!std::string_view(*p).starts_with("ZEP_IMAGE=") && !std::string_view(*p).starts_with("ZEP_CMDLINE="))
            env.emplace_back(*p);
    env.push_back("ZEP_IMAGE=\\Windows\\" + name + ".exe");
    env.push_back("ZEP_CMDLINE=");
    // The pointers refer into the strings of env, so they are gathered only after its last
    // push_back, which may move the strings. Both arrays must end with a null pointer.
    std::vector<char*> envp, argv{program.data(), nullptr};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns the error number itself; it does not report through errno.
    int error = ::posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    // Booted means running: the service has joined the device's process table.
    for (DWORD waited = 0; waited < kServiceStartMs; waited += 10) {
        if (FindDeviceProcess(static_cast<DWORD>(*pid))) return true;
        int status = 0;
        // With WNOHANG, waitpid answers the pid only once the child has ended, and reaps it then.
        // A service that dies early thus fails at once instead of using up the whole minute.
        if (::waitpid(*pid, &status, WNOHANG) == *pid) return false;
        Sleep(10);
    }
    return false;
}

// While it lives, stdout and stderr go to a file (the programs started meanwhile inherit it).
class CStandardOutputTo {
public:
    // Text still buffered is flushed first, so it reaches the old destination and not the log. If
    // the log cannot be opened, both members stay -1, nothing is redirected and the destructor
    // does nothing.
    explicit CStandardOutputTo(const std::string& path) {
        std::fflush(stdout);
        std::fflush(stderr);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file < 0) return;
        // The saved descriptors are numbered 3 or higher and close on exec, so a program started
        // meanwhile does not inherit the tool's terminal or pipe. The copies dup2 makes on 1 and 2
        // carry no such flag, which is how the log is inherited.
        out_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        err_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        ::dup2(file, 1);
        ::dup2(file, 2);
        ::close(file);
    }
    ~CStandardOutputTo() {
        // dup2 replaces the log on descriptor 1 with the saved output; the spare copy is then
        // closed.
        if (out_ >= 0) ::dup2(out_, 1), ::close(out_);
        if (err_ >= 0) ::dup2(err_, 2), ::close(err_);
    }
    // A copy would restore and close the same saved descriptors a second time, by when their
    // numbers might belong to other files.
    CStandardOutputTo(const CStandardOutputTo&) = delete;
    CStandardOutputTo& operator=(const CStandardOutputTo&) = delete;

private:
    int out_ = -1;
    int err_ = -1;
};

// Starts the target of every shortcut in the StartUp folder; answers how many started.
int RunStartUpFolder(std::vector<std::string>* problems) {
    WCHAR startup[MAX_PATH];
    // A missing StartUp folder is not a problem to report: nothing is started and the answer is 0.
    if (!SHGetSpecialFolderPath(nullptr, startup, CSIDL_STARTUP, FALSE)) return 0;
    auto folder = DeviceToHostPath(startup, PathResolve::Existing);
    if (!folder) return 0;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder->c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::u16string name = HostNameToDevice(entry->d_name);
            // The name must be longer than the ending, so a file called just ".lnk" is passed
            // over. Case does not matter: "A.LNK" counts.
            if (name.size() > 4 && WideEqualNoCase(std::u16string_view(name).substr(name.size() - 4), u".lnk"))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting by host name makes the start order the same at each boot.
    std::sort(names.begin(), names.end());
    int started = 0;
    for (const auto& name : names) {
        auto target = ParseShortcut(ReadFile(*folder + "/" + name));
        if (!target) {
            problems->push_back(name + " is not a shortcut");
            continue;
        }
        PROCESS_INFORMATION info{};
        // A failure is noted and the loop goes on, so one broken shortcut does not keep the others
        // from starting.
        if (!CreateProcessW(target->program.c_str(), target->arguments.c_str(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, nullptr, &info)) {
            problems->push_back(name + ": cannot start " + WideToUtf8(target->program) + " (error " +
                                std::to_string(GetLastError()) + ")");
            continue;
        }
        // Closing the handles does not end the program; it only gives up the tool's references to
        // it.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        ++started;
    }
    return started;
}

int NeedDevice(const Invocation& call) {
    return Fail("no device in " + call.deviceFolder + " (make one with ./zep device create)");
}

// A device time given as YYYY-MM-DDTHH:MM:SS, local time of the device: milliseconds since 1970.
std::optional<std::int64_t> ParseDeviceTime(const std::string& text) {
    unsigned year, month, day, hour, minute, second;
    char extra;
    // The final %c catches anything after the seconds, so exactly six conversions means the text
    // ended there: "2024-05-01T10:00:00" gives 6 and passes, the same with "Z" appended gives 7
    // and is refused. The widths are upper limits, so "2024-5-1T9:0:0" is read too.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second,
                    &extra) != 6)
        return std::nullopt;
    // The 0 between month and day is the day of the week, which the conversion to FILETIME does
    // not need. Ranges are not checked here; an impossible date is left for that conversion to
    // refuse.
    SYSTEMTIME st{static_cast<WORD>(year),   static_cast<WORD>(month),  0, static_cast<WORD>(day),
                  static_cast<WORD>(hour),   static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    FILETIME local{}, utc{};
    if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return std::nullopt;
    // The reverse of DeviceTimeText: 10,000 units of 100 ns make a millisecond, and the gap
    // between 1601 and 1970 is taken off in milliseconds.
    return static_cast<std::int64_t>(zep::FileTimeToU64(utc) / 10'000) - 11644473600000ll;
}

}  // namespace

// Can be run again on an existing device: folders already there are accepted, and the clock is
// kept, while the ROM files are put in place again. A failure returns at once and leaves the
// earlier steps done, so a later run continues from them.
int CreateDevice(const Invocation& call) {
    std::string profile;
    if (call.args.size() == 2 && call.args[0] == "--profile") profile = call.args[1];
    else if (!call.args.empty()) return Fail("usage: create [--profile PROFILE] (./zep device display lists them)");
    // Checked before the folders and the registry are laid out, so a mistyped profile name stops
    // the command early.
    if (!profile.empty() && FindDisplayProfile(profile) == nullptr)
        return Fail("no display profile '" + profile + "' (./zep device display lists them)");
    // Must be read before the clock is written below, since that file is what tells a new device
    // from one made earlier. Only the final message depends on it.
    bool existed = fs::exists(Hidden(call, "clock"));
    for (int folder : {CSIDL_PROGRAM_FILES, CSIDL_WINDOWS, CSIDL_STARTUP, CSIDL_PERSONAL, CSIDL_PROGRAMS}) {
        WCHAR path[MAX_PATH];
        if (!SHGetSpecialFolderPath(nullptr, path, folder, TRUE))
            return Fail("cannot make the special folder " + std::to_string(folder) + " in " + call.deviceFolder);
    }
    for (const char16_t* folder : {kProgramFolder, u"\\Temp"})
        if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Fail("cannot make " + WideToUtf8(folder) + " in " + call.deviceFolder);
    ::mkdir(Hidden(call, "procs").c_str(), 0700);
    // A new device starts in step with the host, at offset 0. An existing clock keeps its offset,
    // so checking a device does not undo a move made with `time`.
    if (!fs::exists(Hidden(call, "clock")) && !SetDeviceClockOffsetMs(0))
        return Fail("cannot write the device clock in " + call.deviceFolder);
    // The registry's store, with the hives the suite writes to.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        UniqueKey key;
        LONG status = RegCreateKeyExW(hive, u"Software", 0, nullptr, 0, 0, nullptr, key.put(), nullptr);
        if (status != ERROR_SUCCESS)
            return Fail("cannot lay out the registry in " + call.deviceFolder + " (error " + std::to_string(status) + ")");
    }
    if (!RegisterPhoneServers()) return Fail("cannot register the Pocket Outlook server in " + call.deviceFolder);
    // The layer's own programs are the device's ROM, where their processes say they run from.
    for (const char* service : kDeviceServices)
        if (!InstallRomFile(Utf8ToWide(std::string(service) + ".exe"), ToolFolder() + "/" + service))
            return Fail("cannot put " + std::string(service) + " into the ROM of " + call.deviceFolder + " (error " +
                        std::to_string(GetLastError()) + ")");
    // The screen is chosen when the device is made; a device made again keeps its own.
    if (!profile.empty() || !fs::exists(Hidden(call, "display"))) {
        // A profile given by name replaces the present one, even on an existing device. Without a
        // name this is reached only when no display is recorded, and the first profile of the list
        // is taken.
        const std::string name = profile.empty() ? std::string(DisplayProfiles().front().name) : profile;
        if (!WriteDisplayProfile(call.deviceFolder, name)) return Fail("cannot write the display profile in " + call.deviceFolder);
    }
    return Done(std::string(existed ? "checked device " : "created device ") + call.deviceFolder);
}

// Copies the files named in installed-files.txt, one name per line, from the tool's folder into
// the device's program folder. The first failure ends the command, and files copied before it
// stay.
int InstallDevice(const Invocation& call) {
    if (!call.args.empty()) return Fail("install takes no arguments");
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    std::string bin = ToolFolder();
    std::ifstream list(bin + "/installed-files.txt");
    if (!list) return Fail("no list of installed files in " + bin + " (build first: ./zep build)");
    auto target = DeviceToHostPath(kProgramFolder, PathResolve::Existing);
    if (!target) return Fail("no program folder in the device (run ./zep device create)");
    int copied = 0;
    std::string name;
    while (std::getline(list, name)) {
        // Blank lines and names with a slash are passed over without an error and are not counted.
        // The copy is flat: "a.dll" goes straight into the program folder, while "lib/a.dll" would
        // need a subfolder that nothing here makes.
        if (name.empty() || name.find('/') != std::string::npos) continue;
        std::error_code ec;
        fs::copy_file(bin + "/" + name, *target + "/" + name, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail("cannot copy " + name + ": " + ec.message());
        ++copied;
    }
    return Done("installed " + std::to_string(copied) + " files into " + WideToUtf8(kProgramFolder));
}

// Checks come first, then the volatile keys, the network, the services, the marker and last the
// StartUp folder. A boot that fails at a service leaves no marker, but the services started before
// it go on running; ShutdownDevice accepts that state and ends them. A network that is already up
// is used as it is.
int BootDevice(const Invocation& call) {
    bool network = false;
    for (const auto& arg : call.args) {
        if (arg == "--network") network = true;
        else return Fail("boot takes only --network");
    }
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    if (IsBooted(call)) return Fail("the device " + call.deviceFolder + " is booted already (shutdown first)");
    if (network && ::geteuid() != 0) return Fail("--network needs root (the device gets a network namespace)");
    // Done before a service runs, so no service of this boot can read a key from the last one or
    // lose a key it has just made.
    if (LONG status = DropVolatileRegistryKeys(); status != ERROR_SUCCESS)
        return Fail("cannot drop the volatile registry keys (error " + std::to_string(status) + ")");
    // The device manager moves itself into the device's network at its start: it comes first.
    if (std::string error; network && !CurrentDeviceNetwork() && !BringDeviceNetworkUp("", &error))
        return Fail("cannot make the device's network: " + error);
    std::string services;
    // StartService returns only when the service is in the process table, so each one is listed
    // before the next starts.
    for (const char* name : kDeviceServices) {
        pid_t pid = 0;
        if (!StartService(call, name, &pid))
            return Fail(std::string("cannot start the service ") + name + " (see " + Hidden(call, name) + ".log)");
        services += std::string(services.empty() ? "" : ", ") + name + " (" + std::to_string(pid) + ")";
    }
    // Holds the host's boot id, which IsBooted compares. It is written once all services are up
    // and before the StartUp folder runs, so a bad shortcut does not keep the device from counting
    // as booted.
    if (!WriteFile(Hidden(call, "booted"), HostBootId())) return Fail("cannot write " + Hidden(call, "booted"));
    std::vector<std::string> problems;
    int started = 0;
    {
        // The start-up programs write to "\.zep\startup.log", not to the tool's output, which they
        // would otherwise hold open for as long as they run.
        CStandardOutputTo log(Hidden(call, "startup.log"));
        started = RunStartUpFolder(&problems);
    }
    // Printed after the block above has ended, when stderr is the tool's own again; inside it they
    // would land in startup.log. Such problems do not make the boot fail.
    for (const auto& problem : problems) std::fprintf(stderr, "zep device: start-up: %s\n", problem.c_str());
    return Done("booted " + call.deviceFolder + ": started " + services + ", " + std::to_string(started) +
                " start-up program" + (started == 1 ? "" : "s"));
}

int ShutdownDevice(const Invocation& call) {
    if (!call.args.empty()) return Fail("shutdown takes no arguments");
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    bool booted = IsBooted(call);
    // Running processes are enough to go on without a marker, so a boot that stopped halfway can
    // still be cleaned up.
    if (!booted && ListDeviceProcesses().empty()) return Fail("the device " + call.deviceFolder + " is not booted");
    // The processes end first, then the marker goes, then the network. An error from the network
    // is therefore reported for a device that already counts as shut down.
    EndedProcesses ended = EndDeviceProcesses(kShutdownGraceMs);
    ::unlink(Hidden(call, "booted").c_str());
    if (std::string error; CurrentDeviceNetwork() && !BringDeviceNetworkDown(&error))
        return Fail("processes ended, but the device's network stays: " + error);
    return Done("shut down " + call.deviceFolder + ": " + std::to_string(ended.ended) + " processes ended, " +
                std::to_string(ended.killed) + " of them killed");
}

int ListProcesses(const Invocation& call) {
    if (!call.args.empty()) return Fail("ps takes no arguments");
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    auto processes = ListDeviceProcesses();
    std::printf("%7s %7s  %-19s  %s\n", "PID", "PPID", "STARTED", "IMAGE");
    // Start times are kept by the host's clock; adding the present offset shows them by the
    // device's. Moving the clock thus moves the STARTED column of running processes as well.
    std::int64_t offset = DeviceClockOffsetMs();
    for (const auto& p : processes)
        std::printf("%7u %7u  %-19s  %s\n", p.id, p.parentId, DeviceTimeText(p.startUnixMs + offset).c_str(),
                    WideToUtf8(p.image).c_str());
    return 0;
}

int DeviceTime(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    if (call.args.size() > 1) return Fail("usage: time [+SECONDS | -SECONDS | YYYY-MM-DDTHH:MM:SS]");
    if (call.args.empty()) {
        return Done("device time " + DeviceTimeText(DeviceNowUnixMs()) + " (host " + OffsetText(DeviceClockOffsetMs()) +
                    ")");
    }
    const std::string& arg = call.args[0];
    std::int64_t offset = DeviceClockOffsetMs();
    // An empty argument is allowed to get here: its arg[0] is the terminating null, so it goes to
    // ParseDeviceTime, which refuses it.
    if (arg[0] == '+' || arg[0] == '-') {
        char* end = nullptr;
        // strtoll reads the sign itself, and the whole word must be used up: "+90" gives 90, while
        // "+90s" stops at the "s" and is refused. A sign alone is refused too.
        long long seconds = std::strtoll(arg.c_str(), &end, 10);
        if (arg.size() < 2 || *end != '\0') return Fail("not a number of seconds: " + arg);
        // Relative to the present offset, not to the host: at an offset of 60000, "-30" leaves
        // 30000.
        offset += seconds * 1000;
    } else {
        auto target = ParseDeviceTime(arg);
        if (!target) return Fail("not a time YYYY-MM-DDTHH:MM:SS: " + arg);
        // The distance from the device's present time to the wanted one is added to the offset. At
        // an offset of 60000, a target one hour ahead gives 3660000.
        offset += *target - DeviceNowUnixMs();
    }
    if (!SetDeviceClockOffsetMs(offset)) return Fail("cannot write the device clock");
    // Sent after the new offset is stored, so that whoever acts on it reads the new time.
    SignalClockChange();
    return Done("device time " + DeviceTimeText(DeviceNowUnixMs()) + " (host " + OffsetText(offset) + ")");
}

int RunProgram(const Invocation& call) {
    if (call.args.empty()) return Fail("usage: run PROGRAM [ARGS...]");
    if (!DeviceExists(call.deviceFolder)) return NeedDevice(call);
    if (!IsBooted(call)) return Fail("the device " + call.deviceFolder + " is not booted (./zep device boot)");
    std::u16string line;
    // Joins the arguments into one command line. It starts at 1 because word 0 is the program,
    // which CreateProcessW is given separately.
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        std::u16string word = Utf8ToWide(call.args[i]);
        if (!line.empty()) line += u' ';
        // An empty word needs quotes too, or it would vanish: the words a b, an empty one and c
        // become "a b" "" c. Inside quotes a quote mark gets a backslash, so say "hi" becomes "say
        // \"hi\"".
        bool quote = word.empty() || word.find_first_of(u" \t\"") != std::u16string::npos;
        if (!quote) {
            line += word;
            continue;
        }
        line += u'"';
        for (char16_t c : word) {
            if (c == u'"') line += u'\\';
            line += c;
        }
        line += u'"';
    }
    std::u16string program = Utf8ToWide(call.args[0]);
    PROCESS_INFORMATION info{};
    bool started = false;
    {
        // A resident program must not hold the caller's terminal or pipe: its output goes to the
        // device's run.log, as the StartUp programs' goes to startup.log.
        CStandardOutputTo log(Hidden(call, "run.log"));
        started = CreateProcessW(program.c_str(), line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info);
    }
    if (!started) return Fail("cannot start " + call.args[0] + " (error " + std::to_string(GetLastError()) + ")");
    // Started means listed: once the program has joined the device's process table (or ended),
    // a shutdown that follows finds it.
    for (DWORD waited = 0; waited < kServiceStartMs; waited += 10) {
        // The wait on the process doubles as the pause between two looks at the table, up to 10 ms
        // each. Running out of time is not an error: the program was started and is reported so.
        if (FindDeviceProcess(info.dwProcessId) || WaitForSingleObject(info.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    WCHAR image[MAX_PATH];
    // The process handle is passed where a module handle is expected, to ask for the started
    // program's image and not the tool's own. It has to come before the handle is closed.
    GetModuleFileNameW(reinterpret_cast<HMODULE>(info.hProcess), image, MAX_PATH);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return Done("started " + WideToUtf8(image) + " as process " + std::to_string(info.dwProcessId));
}

}  // namespace zep::devicetool
