// Objects per second through ZIP archives and cabinets of 1, 100 and 1000 members, next to the
// same number of plain files, so that the cost of extraction shows. Members and plain files are
// alike: 2 KB of text each, clean, so that every byte of every object is matched.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bases_writer.h"
#include "object_scanner.h"
#include "signature_engine.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace {

// Exact size of each plain file: Make writes past it line by line and then cuts back to it.
constexpr int kMemberBytes = 2048;

int Quiet(int, int, const WCHAR*, const void*, int, int, std::intptr_t) { return 0; }

// The bench's one signature, as a bases file at hostPath.
void WriteBenchBases(const std::string& hostPath) {
    // The description is a single line holding the record's name and its 12-byte pattern as hex
    // digits.
    CBasesWriter writer;
    std::istringstream description("sig Bench.Sig 5A455042454E43484D41524B\n");
    std::string error;
    ParseBasesDescription(description, writer, &error);
    const auto bases = writer.Build();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller loads it.
    std::ofstream(hostPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bases.data()), static_cast<std::streamsize>(bases.size()));
}

class CBench {
public:
    // The order matters: the bases have to be on the device before LoadBases opens them, and the
    // host path given to WriteBenchBases is the same file as the device path \bases.avc.
    CBench() {
        std::filesystem::create_directories(device_.Host("Temp"));
        WriteBenchBases(device_.Host("bases.avc"));
        scanner_ = std::make_unique<ObjectScanner>(&Quiet, 0, std::make_unique<SignatureEngine>(&Quiet, 0));
        scanner_->LoadBases(u"\\bases.avc");
        scanner_->SetTempFolder(u"\\Temp");
        // These counts have to cover the Arg values registered at the end of the file, since a
        // count that is not made here has no files to scan.
        for (int n : {1, 100, 1000}) Make(n);
    }

    // Scans one device file; the count of objects the walk met is the caller's to know.
    void Scan(const std::string& name, bool archives) {
        // Each call fills a fresh request on the stack, so nothing carries over from the previous
        // object.
        CScanObject scan = MakeScanRequest();
        scan.result = 0;
        scan.flags = archives ? SCAN_FLAG_ARCHIVES : 0;
        // The name is taken relative to the set folder, so z100.zip becomes \set\z100.zip.
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, zep::Utf8ToWide("\\set\\" + name));
        scanner_->scan_file(&scan);
    }

private:
    // Writes n plain files and then packs those same files into a ZIP and a cabinet, so all three
    // forms hold identical member bytes.
    void Make(int n) {
        const std::string folder = device_.Host("set/plain" + std::to_string(n));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < n; ++i) {
            std::string text;
            while (text.size() < kMemberBytes) text += "member " + std::to_string(i) + " line " + std::to_string(text.size()) + "\n";
            // The last line usually runs past the limit; cutting it gives all members the same
            // size whatever the length of their number.
            text.resize(kMemberBytes);
            std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << text;
        }
        // The command runs inside the plain folder so that members are stored under bare names,
        // and writes the archives one level up so that they do not appear in the listing being
        // packed. The steps are joined by &&, so a failure of any of them reaches the exit status.
        const std::string set = device_.Host("set");
        const std::string plain = "plain" + std::to_string(n);
        const std::string command = "cd '" + set + "/" + plain + "' && python3 -c \"import zipfile,os;"
            "z=zipfile.ZipFile('../z" + std::to_string(n) + ".zip','w',zipfile.ZIP_DEFLATED);"
            "[z.write(f) for f in sorted(os.listdir('.'))];z.close()\" && gcab -c -z ../c" + std::to_string(n) +
            ".cab *.txt >/dev/null";
        // A missing archive would give meaningless figures, so the run ends here.
        if (std::system(command.c_str()) != 0) std::abort();
    }

    // Declared before the scanner so that it is destroyed after it; the scanner's bases and temp
    // folder are on this device.
    zep::testing::TempDevice device_;
    std::unique_ptr<ObjectScanner> scanner_;
};

// Built at the first call and shared by all the plain, ZIP and cabinet runs, so the files are
// generated once per process.
CBench& Bench() {
    static CBench bench;
    return bench;
}

void PlainFiles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < n; ++i) Bench().Scan("plain" + std::to_string(n) + "/f" + std::to_string(i) + ".txt", false);
    // One iteration scans the whole set, so n items are counted for each; that makes the rate
    // comparable with the one from Container.
    state.SetItemsProcessed(state.iterations() * n);
}

// Counts the members; the container itself is one object more.
void Container(benchmark::State& state, const char* prefix, const char* suffix) {
    const int n = static_cast<int>(state.range(0));
    // Has to give the names Make used: "z", 100 and ".zip" make z100.zip.
    const std::string name = prefix + std::to_string(n) + suffix;
    for (auto _ : state) Bench().Scan(name, true);
    state.SetItemsProcessed(state.iterations() * n);
}

void ZipMembers(benchmark::State& state) { Container(state, "z", ".zip"); }
void CabMembers(benchmark::State& state) { Container(state, "c", ".cab"); }

// The most disk and memory that one archive makes the scan use: the files of the members alive
// at once (a member's file stays while the members inside it are walked) and the peak resident
// size of a process that scans only this archive (run with --benchmark_filter=Footprint).
struct CFootprint {
    // The request being scanned, owned by the caller; null between scans, when Report ignores
    // events.
    const CScanObject* scan = nullptr;
    // Size of the latest member started at each depth. Entries deeper than the current one are
    // left over from earlier members.
    std::uint64_t alive[64] = {};
    std::uint64_t peak = 0;
    std::uint64_t objects = 0;

    // Static because the scanner takes a plain function; the object itself travels in context.
    static int Report(int ev, int par, const WCHAR*, const void*, int, int, std::intptr_t context) {
        auto* self = reinterpret_cast<CFootprint*>(context);
        if (ev != EVENT_OBJECT_START || self->scan == nullptr) return 0;
        // The depth is read from the live request, not from the event, which is why scan has to be
        // set before scan_file runs.
        const int depth = self->scan->depth;
        ++self->objects;
        // Such objects are counted but add no size; the upper bound keeps the index inside alive.
        if (depth < 2 || depth >= 64) return 0;
        // Sizes of 2 GiB and more arrive as negative ints. Going through 32 unsigned bits keeps
        // 0xFFFFFFFE as 4294967294 instead of sign-extending it to 64 bits.
        self->alive[depth] = static_cast<std::uint32_t>(par);
        std::uint64_t sum = 0;
        // Summing only down to the current depth leaves out finished members. With 100 at depth 2
        // and 40 at depth 3 the sum is 140; a next member of 30 at depth 2 gives 30, and the peak
        // stays 140.
        for (int d = 2; d <= depth; ++d) sum += self->alive[d];
        if (sum > self->peak) self->peak = sum;
        return 0;
    }
};

// Python script that writes the three archives into its working directory, under the names
// registered below. The cabinet's blocks unpack to 8300 * 32768 = 271974400 bytes, far less than
// its record claims. Its data starts at 36 + 8 + 26 = 70: header, folder entry, file record. The
// ZIP stream holds 256 MB of zeros, two bytes more than its entry claims.
const char kBombs[] = R"(
import zipfile, io, struct, zlib
# A cabinet of one file that claims 4 GiB, in 8300 MSZIP blocks of 32 KB of zeros each.
block = b'CK' + zlib.compress(bytes(32768), 9)[2:-4]
count = 8300
record = struct.pack('<IIHHHH', 0xFFFFFFFF, 0, 0, 0, 0, 0x20) + b'zeros.bin\0'
data = b''.join(struct.pack('<IHH', 0, len(block), 32768) + block for _ in range(count))
start = 36 + 8 + len(record)
open('bomb.cab', 'wb').write(b'MSCF' + struct.pack('<IIIII', 0, start + len(data), 0, 44, 0) + bytes([3, 1]) +
    struct.pack('<HHHHH', 1, 1, 0, 0, 0) + struct.pack('<IHH', start, count, 1) + record + data)
# A ZIP member whose first 128 KB of deflate data unpack to 128 MB of zeros.
c = zlib.compressobj(9, zlib.DEFLATED, -15)
body = b''.join(c.compress(bytes(1 << 20)) for _ in range(256)) + c.flush()
with zipfile.ZipFile('bomb.zip', 'w') as z:
    z.writestr('zeros.bin', bytes(1))
raw = open('bomb.zip', 'rb').read()
# Rewritten by hand: one deflated entry that claims 256 MB - 2 and holds the stream above.
name = b'zeros.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 8, 0, 0, 0, len(body), 0x0FFFFFFE, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 8, 0, 0, 0, len(body), 0x0FFFFFFE,
    len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(body), 0)
open('bomb.zip', 'wb').write(local + body + central + end)
# Archives nested 40 deep.
data, name = b'deep', 'deep.txt'
for level in range(40):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr(name, data)
    data, name = b.getvalue(), 'level%d.zip' % level
open('deep.zip', 'wb').write(data)
)";

void Footprint(benchmark::State& state, const char* archive) {
    // Shared by the three archive runs; the flag below lets only the first of them generate the
    // files.
    static zep::testing::TempDevice device;
    static bool made = false;
    if (!made) {
        std::filesystem::create_directories(device.Host("Temp"));
        std::ofstream(device.Host("bombs.py")) << kBombs;
        std::ofstream(device.Host("bases.avc"), std::ios::binary) << "";
        if (std::system(("cd '" + device.Root() + "' && python3 bombs.py").c_str()) != 0) std::abort();
        WriteBenchBases(device.Host("bases.avc"));
        made = true;
    }
    // New for each run, so the counts start at zero, and declared before the scanner, which holds
    // its address as context.
    CFootprint footprint;
    const auto context = reinterpret_cast<std::intptr_t>(&footprint);
    ObjectScanner scanner(&CFootprint::Report, context,
                          std::make_unique<SignatureEngine>(&CFootprint::Report, context));
    scanner.LoadBases(u"\\bases.avc");
    scanner.SetTempFolder(u"\\Temp");
    for (auto _ : state) {
        CScanObject scan = MakeScanRequest();
        scan.result = 0;
        scan.flags = SCAN_FLAG_ARCHIVES;
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, zep::Utf8ToWide(std::string("\\") + archive));
        footprint.scan = &scan;
        scanner.scan_file(&scan);
        // The request goes out of scope at the end of this iteration, so the pointer is cleared
        // first.
        footprint.scan = nullptr;
    }
    // The peak covers the whole life of the process, including earlier benchmarks, hence the
    // filter to one archive. The Python child is not part of it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_disk_MB"] = static_cast<double>(footprint.peak) / (1 << 20);
    state.counters["objects"] = static_cast<double>(footprint.objects) / static_cast<double>(state.iterations());
    // Linux reports ru_maxrss in kilobytes.
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// One iteration is enough, because the counters matter here more than the time.
BENCHMARK_CAPTURE(Footprint, cab_bomb, "bomb.cab")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Footprint, zip_bomb, "bomb.zip")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Footprint, nested_40, "deep.zip")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(PlainFiles)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(ZipMembers)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(CabMembers)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
