// The object scanner's scan_file over a generated corpus of 10 000 files, with bases of 10,
// 1 000 and 100 000 signature records, and the time to load those bases. The matcher alone
// (indexed, and the plain sorted walk for comparison) shows what the index buys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "signature_engine.h"
#include "zep/engine/scan_object.h"
#include "zep/fileapi.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/torvik/iscan_engine.h"

namespace {

constexpr int kCorpusFiles = 10000;
// Both size limits are inclusive.
constexpr int kSmallestFile = 64;
constexpr int kLargestFile = 8192;

struct Corpus {
    zep::testing::TempDevice device;
    // Device paths, ready to be put into a scan request.
    std::vector<std::u16string> files;
    std::uint64_t bytes = 0;
    std::map<int, std::u16string> bases;  // by record count
};

Corpus& TheCorpus() {
    // Generated at the first call and never deleted, so references into it stay valid until the
    // process ends.
    static Corpus* corpus = [] {
        auto* c = new Corpus;
        // The fixed seed gives the same sizes and contents in every run, which keeps results
        // comparable.
        std::mt19937 random(7);
        CreateDirectoryW(u"\\corpus", nullptr);
        std::vector<char> bytes(kLargestFile);
        for (int i = 0; i < kCorpusFiles; ++i) {
            // The remainder runs from 0 to 8128, so sizes run from 64 to 8192.
            const int size = kSmallestFile + static_cast<int>(random() % (kLargestFile - kSmallestFile + 1));
            for (int b = 0; b < size; ++b) bytes[b] = static_cast<char>(random());
            const std::string name = "corpus/f" + std::to_string(i) + ".bin";
            // Written through the host path, while the list below keeps the device path of the
            // same file: corpus/f12.bin here is \corpus\f12.bin there.
            std::FILE* file = std::fopen(c->device.Host(name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, static_cast<std::size_t>(size), file);
            std::fclose(file);
            c->files.push_back(u"\\corpus\\f" + zep::Utf8ToWide(std::to_string(i)) + u".bin");
            c->bytes += static_cast<std::uint64_t>(size);
        }
        return c;
    }();
    return *corpus;
}

// Random records of 8 to 24 bytes with the default windows, all in the default group.
const std::u16string& BasesOf(int records) {
    Corpus& corpus = TheCorpus();
    auto found = corpus.bases.find(records);
    // Each record count is generated once and then shared by all benchmarks that ask for it. The
    // returned reference survives later insertions, because map elements do not move.
    if (found != corpus.bases.end()) return found->second;
    // Seeding with the count makes the bases of one size identical from run to run.
    std::mt19937 random(static_cast<unsigned>(records));
    CBasesWriter writer;
    writer.SetDate(2026, 12, 18);
    for (int r = 0; r < records; ++r) {
        BasesSignatureSpec spec;
        spec.name = "Bench.Record." + std::to_string(r);
        // The remainder of 0 to 16 gives the lengths 8 to 24.
        std::vector<std::uint8_t> signature(8 + random() % 17);
        for (auto& b : signature) b = static_cast<std::uint8_t>(random());
        spec.bytes = signature;
        writer.AddSignature(spec);
    }
    const std::vector<std::uint8_t> file = writer.Build();
    const std::string name = "bases" + std::to_string(records) + ".avc";
    std::FILE* out = std::fopen(corpus.device.Host(name).c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return corpus.bases[records] = u"\\" + zep::Utf8ToWide(name);
}

int Silent(int, int, const WCHAR*, const void*, int, int, std::intptr_t) { return 0; }

void BM_LoadBases(benchmark::State& state) {
    // Fetched before the loop, so generating and writing the bases is not timed.
    const std::u16string& bases = BasesOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new engine for each iteration, so every load starts from an empty one; its creation
        // and destruction are part of the measured time.
        std::unique_ptr<IScanEngine> engine(torvikfn0(&Silent, 0));
        if (engine->LoadBases(bases.c_str()) != SCANNER_OK) state.SkipWithError("bases not loaded");
    }
    state.counters["records"] = static_cast<double>(state.range(0));
}

void BM_ScanFile(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    std::unique_ptr<IScanEngine> engine(torvikfn0(&Silent, 0));
    if (engine->LoadBases(BasesOf(static_cast<int>(state.range(0))).c_str()) != SCANNER_OK) {
        state.SkipWithError("bases not loaded");
        return;
    }
    engine->SetTempFolder(u"\\Temp\\zeptemp");
    std::int64_t objects = 0;
    for (auto _ : state) {
        for (const std::u16string& file : corpus.files) {
            // Requests are not reused, so the outcome of one file cannot affect the next.
            CScanObject scan = MakeScanRequest();
            zep::WideCopy(scan.name, SCAN_NAME_CHARS, file);
            scan.flags = SCAN_FLAG_ARCHIVES;
            scan.startTick = GetTickCount();
            engine->scan_file(&scan);
            ++objects;
        }
    }
    // One iteration reads the whole corpus, so its total size counts once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.bytes) * state.iterations());
    // As a rate, the total is divided by the elapsed time when it is reported.
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(state.range(0));
}

// The sorted walk as the records are stored, every record at every start: what the index saves.
bool PlainWalk(const SignatureGroup& group, const std::uint8_t* block, int length, int position) {
    for (int i = 0; i + MATCH_MIN_TAIL <= length; ++i) {
        for (const SignatureRecord& record : group.records) {
            // Skips only this record: lengths vary, so a later, shorter one may still fit before
            // the end of the block.
            if (i + record.signatureLength > length) continue;
            // Skips records whose window does not overlap the block. For a block of 1000 bytes at
            // position 0, a minOffset of 1000 is skipped and 999 is tried; a maxOffset equal to
            // position is already outside.
            if (record.minOffset >= position + length || record.maxOffset <= position) continue;
            const int order = std::memcmp(record.signature, block + i, record.signatureLength);
            if (order == 0) return true;
            // This record sorts after the bytes at i, and so do all that follow. With 0x40 in the
            // block, a record starting with 0x3F lets the walk go on and one starting with 0x41
            // ends it.
            if (order > 0) break;
        }
    }
    return false;
}

// Uses SignatureEngine directly rather than IScanEngine, so that a block can be matched with no
// file access in the measurement.
void MatchBench(benchmark::State& state, bool indexed) {
    SignatureEngine engine(&Silent, 0);
    if (engine.ReadBases(BasesOf(static_cast<int>(state.range(0))).c_str()) != SIGNATURE_OK) {
        state.SkipWithError("bases not loaded");
        return;
    }
    // BasesOf names no group in its records; 0xFF looks up the one group both matchers are given.
    const SignatureGroup* group = engine.FindGroup(0xFF);
    // The same seed for both matchers, so they work on the same block.
    std::mt19937 random(3);
    std::vector<std::uint8_t> block(SCAN_BLOCK_SIZE);
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    for (auto _ : state) {
        int status = 0;
        if (indexed) {
            engine.MatchBlock(0, block.data(), SCAN_BLOCK_SIZE, 0, &status, nullptr, group);
        } else {
            status = PlainWalk(*group, block.data(), SCAN_BLOCK_SIZE, 0) ? 1 : 0;
        }
        // Keeps the compiler from dropping a match whose result is otherwise unused.
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(SCAN_BLOCK_SIZE * state.iterations());
}

void BM_MatchBlockIndexed(benchmark::State& state) { MatchBench(state, true); }
void BM_MatchBlockPlainWalk(benchmark::State& state) { MatchBench(state, false); }

}  // namespace

BENCHMARK(BM_LoadBases)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Fixed at three iterations, since each one already scans 10 000 files.
BENCHMARK(BM_ScanFile)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MatchBlockIndexed)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchBlockPlainWalk)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
