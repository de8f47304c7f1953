// Objects per second through ZIP archives and cabinets of 1, 100 and 1000 members, next to the
// same number of plain files, so that the cost of extraction shows. Members and plain files are
// alike: 2 KB of text each, clean, so that every byte of every object is matched.
#include <benchmark/benchmark.h>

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

constexpr int kMemberBytes = 2048;

int Quiet(int, int, const WCHAR*, const void*, int, int, std::intptr_t) { return 0; }

class CBench {
public:
    CBench() {
        std::filesystem::create_directories(device_.Host("Temp"));
        CBasesWriter writer;
        std::istringstream description("sig Bench.Sig 5A455042454E43484D41524B\n");
        std::string error;
        ParseBasesDescription(description, writer, &error);
        const auto bases = writer.Build();
        std::ofstream(device_.Host("bases.avc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bases.data()), static_cast<std::streamsize>(bases.size()));
        scanner_ = std::make_unique<ObjectScanner>(&Quiet, 0, std::make_unique<SignatureEngine>(&Quiet, 0));
        scanner_->LoadBases(u"\\bases.avc");
        scanner_->SetTempFolder(u"\\Temp");
        for (int n : {1, 100, 1000}) Make(n);
    }

    // Scans one device file; the count of objects the walk met is the caller's to know.
    void Scan(const std::string& name, bool archives) {
        CScanObject scan = MakeScanRequest();
        scan.result = 0;
        scan.flags = archives ? SCAN_FLAG_ARCHIVES : 0;
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, zep::Utf8ToWide("\\set\\" + name));
        scanner_->scan_file(&scan);
    }

private:
    void Make(int n) {
        const std::string folder = device_.Host("set/plain" + std::to_string(n));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < n; ++i) {
            std::string text;
            while (text.size() < kMemberBytes) text += "member " + std::to_string(i) + " line " + std::to_string(text.size()) + "\n";
            text.resize(kMemberBytes);
            std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << text;
        }
        const std::string set = device_.Host("set");
        const std::string plain = "plain" + std::to_string(n);
        const std::string command = "cd '" + set + "/" + plain + "' && python3 -c \"import zipfile,os;"
            "z=zipfile.ZipFile('../z" + std::to_string(n) + ".zip','w',zipfile.ZIP_DEFLATED);"
            "[z.write(f) for f in sorted(os.listdir('.'))];z.close()\" && gcab -c -z ../c" + std::to_string(n) +
            ".cab *.txt >/dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
    }

    zep::testing::TempDevice device_;
    std::unique_ptr<ObjectScanner> scanner_;
};

CBench& Bench() {
    static CBench bench;
    return bench;
}

void PlainFiles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int i = 0; i < n; ++i) Bench().Scan("plain" + std::to_string(n) + "/f" + std::to_string(i) + ".txt", false);
    state.SetItemsProcessed(state.iterations() * n);
}

// Counts the members; the container itself is one object more.
void Container(benchmark::State& state, const char* prefix, const char* suffix) {
    const int n = static_cast<int>(state.range(0));
    const std::string name = prefix + std::to_string(n) + suffix;
    for (auto _ : state) Bench().Scan(name, true);
    state.SetItemsProcessed(state.iterations() * n);
}

void ZipMembers(benchmark::State& state) { Container(state, "z", ".zip"); }
void CabMembers(benchmark::State& state) { Container(state, "c", ".cab"); }

BENCHMARK(PlainFiles)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(ZipMembers)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(CabMembers)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
