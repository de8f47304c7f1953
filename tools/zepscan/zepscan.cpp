// zepscan [--archives] [--exe-only] [--bases FILE] PATH...
// Scans host files and folders with the suite's object scanner: the paths are mounted into a
// temporary device and scanned through it. Prints "PATH: NAME FOUND" for each detection (for a
// member of a container, the container's path followed by the member's name) and a summary.
// Exit status: 0 nothing found, 1 something found, 2 errors (and nothing found).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scan_device.h"
#include "scan_session.h"
#include "zep/device.h"
#include "zep/text.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitFound = 1;
constexpr int kExitError = 2;

// The demo bases, built beside this program.
constexpr char kDefaultBases[] = "zepscan.avc";

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: zepscan [--archives] [--exe-only] [--bases FILE] PATH...\n"
                 "  --archives  look into ZIP, cabinet and SIS packages\n"
                 "  --exe-only  scan executables only\n"
                 "  --bases     signature bases to use (default: the demo bases beside zepscan)\n"
                 "exit status: 0 nothing found, 1 found, 2 errors\n");
    return status;
}

struct Target {
    std::u16string devicePath;
    std::string display;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t flags = 0;
    std::string bases;
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--archives") {
            flags |= SCAN_FLAG_ARCHIVES;
        } else if (options && arg == "--exe-only") {
            flags |= SCAN_FLAG_EXECUTABLES_ONLY;
        } else if (options && arg == "--bases") {
            if (++i == argc) return Usage(stderr, kExitError);
            bases = argv[i];
        } else if (options && (arg == "-h" || arg == "--help")) {
            return Usage(stdout, kExitClean);
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "zepscan: unknown option %s\n", arg.c_str());
            return Usage(stderr, kExitError);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) return Usage(stderr, kExitError);

    std::error_code ec;
    if (bases.empty()) {
        bases = (std::filesystem::canonical("/proc/self/exe", ec).parent_path() / kDefaultBases).string();
    }
    const auto basesReal = std::filesystem::canonical(bases, ec);
    if (ec || !std::filesystem::is_regular_file(basesReal, ec)) {
        std::fprintf(stderr, "zepscan: %s: no such bases file\n", bases.c_str());
        return kExitError;
    }

    CScanDevice device;
    const std::u16string basesDevice =
        device.Mount(basesReal.parent_path().string()) + u"\\" + zep::HostNameToDevice(basesReal.filename().string());
    std::vector<Target> targets;
    int unreachable = 0;
    for (const std::string& path : paths) {
        const auto real = std::filesystem::canonical(path, ec);
        if (ec) {
            std::fprintf(stderr, "zepscan: %s: %s\n", path.c_str(), ec.message().c_str());
            ++unreachable;
            continue;
        }
        std::string display = path;
        while (display.size() > 1 && display.back() == '/') display.pop_back();
        if (std::filesystem::is_directory(real, ec)) {
            targets.push_back(Target{device.Mount(real.string()), display});
        } else {
            // A file is reached through its folder.
            targets.push_back(Target{device.Mount(real.parent_path().string()) + u"\\" +
                                         zep::HostNameToDevice(real.filename().string()),
                                     display});
        }
    }

    std::string error;
    if (!device.Create(&error)) {
        std::fprintf(stderr, "zepscan: %s\n", error.c_str());
        return kExitError;
    }
    CScanSession session(flags);
    if (!session.Start(basesDevice, &error)) {
        std::fprintf(stderr, "zepscan: %s (%s)\n", error.c_str(), bases.c_str());
        return kExitError;
    }
    for (int i = 0; i < unreachable; ++i) session.CountError();
    for (const Target& target : targets) session.Scan(target.devicePath, target.display);

    std::printf("zepscan: %d files, %d objects scanned, %d found, %d errors\n", session.Files(),
                session.Objects(), session.Detections(), session.Errors());
    if (session.Detections() > 0) return kExitFound;
    return session.Errors() > 0 ? kExitError : kExitClean;
}
