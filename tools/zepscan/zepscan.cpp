// zepscan [--archives] [--exe-only] [--bases FILE] [-j N] [--follow-links] PATH...
// Scans host files and folders with the suite's object scanner: the paths are mounted into a
// temporary device and scanned through it, on N threads that share the scanner. Prints
// "PATH: NAME FOUND" for each detection (for a member of a container, the container's path
// followed by the member's name), "PATH: not fully scanned (WHY)" where a limit or an unreadable
// member cut a scan short, and a summary. Exit status: 0 nothing found, 1 something found,
// 2 errors or objects not fully scanned (and nothing found).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scan_device.h"
#include "scan_session.h"
#include "scan_walk.h"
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
                 "usage: zepscan [--archives] [--exe-only] [--bases FILE] [-j N] [--follow-links] PATH...\n"
                 "  --archives      look into ZIP, cabinet and SIS packages\n"
                 "  --exe-only      scan executables only\n"
                 "  --bases         signature bases to use (default: the demo bases beside zepscan)\n"
                 "  -j N            scan on N threads (default: one per online processor)\n"
                 "  --follow-links  follow links met in folders when they lead into a folder given\n"
                 "                  (links given as PATH are always followed; others are skipped)\n"
                 "exit status: 0 nothing found, 1 found, 2 errors or objects not fully scanned\n");
    return status;
}

int OnlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t flags = 0;
    int threads = OnlineProcessors();
    bool followLinks = false;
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
        } else if (options && (arg == "-j" || (arg.size() > 2 && arg.compare(0, 2, "-j") == 0))) {
            std::string count = arg.size() > 2 ? arg.substr(2) : (++i < argc ? argv[i] : "");
            char* end = nullptr;
            const long n = std::strtol(count.c_str(), &end, 10);
            if (count.empty() || *end != 0 || n < 1 || n > 1024) {
                std::fprintf(stderr, "zepscan: -j takes a number of threads from 1 to 1024\n");
                return Usage(stderr, kExitError);
            }
            threads = static_cast<int>(n);
        } else if (options && arg == "--follow-links") {
            followLinks = true;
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
    // The walk runs first: it decides which folders the device mounts.
    CScanWalk walk(device, followLinks);
    walk.Walk(paths);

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
    session.ScanAll(walk.Targets(), threads);

    std::printf("zepscan: %d files, %d objects scanned, %d found, %d errors", session.Files(), session.Objects(),
                session.Detections(), session.Errors());
    if (session.NotFullyScanned() > 0) std::printf(", %d not fully scanned", session.NotFullyScanned());
    if (walk.Skipped() > 0) std::printf(", %d skipped (links and special files)", walk.Skipped());
    std::printf("\n");
    if (session.Detections() > 0) return kExitFound;
    return session.Errors() > 0 || session.NotFullyScanned() > 0 ? kExitError : kExitClean;
}
