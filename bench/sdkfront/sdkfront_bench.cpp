// zepe's folder scan (zepef08, waited) beside the object scanner's scan_file over the same
// 10 000 small files in one loop, in the same run; the round trip of one waited request for a
// clean 4 KiB file; and waited requests from four submitting threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/torvik/iscan_engine.h"
#include "zep/zepe/zepe.h"

namespace {

// Measures what a scan costs through zepe and through the object scanner called directly. One
// set-up, built on first use and shared by the benchmarks, writes the signature bases and the
// sample files to a temporary device, then loads both modules on those same bases. Each benchmark
// asks for that set-up first and skips with an error unless both scanners came up. The timed loops
// then send paths on the device to zepe's scan entry point or to the engine's scan_file, and stop
// at the first call that fails.
constexpr int kFiles = 10000;
constexpr int kFileBytes = 512;

// Both scanners get this as their report callback; it answers 0 to each report and keeps nothing.
int AnswerNothing(int, int, const WCHAR*, const void*, int, int, std::intptr_t) { return 0; }

struct Setup {
    zep::testing::TempDevice device;
    std::vector<std::u16string> files;
    HMODULE zepeModule = nullptr;
    HMODULE torvikModule = nullptr;
    IScanEngine* engine = nullptr;
    zepe::ScanFileOnDemandProc scanFile = nullptr;
    // Set last, once zepe has started, the slowdown call has returned 0 and the engine exists. If
    // either module is absent it stays false, and the benchmarks of both are skipped.
    bool ready = false;
};

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The static's initialisation is thread-safe: when four submitters arrive together, one builds the
// set-up and the others wait for it.
Setup& TheSetup() {
    static Setup* setup = [] {
        auto* s = new Setup;
        CBasesWriter writer;
        std::istringstream in("date 2012-01-15\nsig Bench.Record 00112233445566778899AABBCCDDEEFF\n");
        std::string error;
        ParseBasesDescription(in, writer, &error);
        const std::vector<std::uint8_t> bases = writer.Build();
        // Written before either module is loaded, because zepe and the engine both read this one
        // file as \bases.set.
        WriteHostFile(s->device.Host("bases.set"), std::string(bases.begin(), bases.end()));
        CreateDirectoryW(u"\\Temp", nullptr);
        // The folder must exist before the loop below, since fopen creates files but no
        // directories.
        CreateDirectoryW(u"\\corpus", nullptr);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "corpus/f" + std::to_string(i) + ".txt";
            // The fill letter repeats every 26 files: file 0 holds 512 times 'a', file 27 (27 % 26
            // = 1) holds 512 times 'b'.
            WriteHostFile(s->device.Host(name), std::string(kFileBytes, static_cast<char>('a' + i % 26)));
            s->files.push_back(u"\\corpus\\f" + zep::Utf8ToWide(std::to_string(i)) + u".txt");
        }
        // Kept outside \corpus, so that a folder scan still meets exactly kFiles files.
        WriteHostFile(s->device.Host("clean4k.txt"), std::string(4096, 'c'));

        s->torvikModule = LoadLibraryW(u"Torvik.dll");
        auto factory = s->torvikModule ? reinterpret_cast<IScanEngine* (*)(ReportCallback, std::intptr_t)>(
                                             GetProcAddress(s->torvikModule, "torvikfn0"))
                                       : nullptr;
        if (factory) s->engine = factory(&AnswerNothing, 0);
        if (s->engine) s->engine->LoadBases(u"\\bases.set");

        s->zepeModule = LoadLibraryW(u"zepe.dll");
        if (!s->zepeModule) return s;
        auto initialize = reinterpret_cast<zepe::InitializeProc>(GetProcAddress(s->zepeModule, "zepef02"));
        auto slowdown = reinterpret_cast<zepe::SetNumberProc>(GetProcAddress(s->zepeModule, "zepef34"));
        s->scanFile = reinterpret_cast<zepe::ScanFileOnDemandProc>(GetProcAddress(s->zepeModule, "zepef08"));
        // Without a device manager the packet filter's client does not start (3); scanning works.
        const HRESULT started = initialize(u"\\Temp", u"\\bases.set", &AnswerNothing, 0);
        // The scan is measured unpaced, as the object scanner alone is.
        if (started == S_OK || started == 3) s->ready = slowdown(0) == 0 && s->engine != nullptr;
        return s;
    }();
    return *setup;
}

void BM_FolderThroughZepe(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) return state.SkipWithError("zepe did not start");
    int id = 1;
    for (auto _ : state) {
        int result = -1;
        if (s.scanFile(u"\\corpus", 1, 0, 0, 0, id++, &result) != S_OK || result != ZEP_S_R_CLEAN)
            return state.SkipWithError("the folder scan failed");
    }
    // One iteration scans the whole folder, so 3 iterations count as 30000 files and the rate
    // reads as files per second.
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FolderThroughScanFile(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) return state.SkipWithError("the object scanner did not start");
    for (auto _ : state) {
        for (const std::u16string& file : s.files) {
            // A fresh request for each file, so nothing left by the previous scan carries over;
            // building it is part of the measured time.
            CScanObject scan = MakeScanRequest();
            zep::WideCopy(scan.name, SCAN_NAME_CHARS, file);
            if (s.engine->scan_file(&scan) != SCANNER_OK) return state.SkipWithError("scan_file failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_WaitedRequestRoundTrip(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) return state.SkipWithError("zepe did not start");
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the ids must go on rather than start again.
    static std::atomic<int> nextId{1000000};
    for (auto _ : state) {
        int result = -1;
        if (s.scanFile(u"\\clean4k.txt", 1, 0, 0, 0, nextId++, &result) != S_OK || result != ZEP_S_R_CLEAN)
            return state.SkipWithError("the request failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FourSubmitters(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) return state.SkipWithError("zepe did not start");
    // Scan ids are keys of the result records: each submitter has its own range.
    static std::atomic<int> nextId{2000000};
    for (auto _ : state) {
        int result = -1;
        if (s.scanFile(u"\\clean4k.txt", 1, 0, 0, 0, nextId++, &result) != S_OK)
            return state.SkipWithError("the request failed");
    }
    // Each thread reports its own iterations; the library adds them up, so the rate is that of the
    // four together.
    state.SetItemsProcessed(state.iterations());
}

// Real time, because the submitting thread waits while the work may be done on other threads,
// which its own CPU time would not show.
BENCHMARK(BM_FolderThroughZepe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FolderThroughScanFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_WaitedRequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FourSubmitters)->Threads(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
