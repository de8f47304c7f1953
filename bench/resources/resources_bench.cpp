// LoadStringW of a module whose resources are cached, next to copying the same text from
// memory; and the digest of a 15-character code, next to one step of the hash.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "zep/module.h"
#include "zep/resource.h"
#include "zep/service/gost_hash.h"

namespace {

void BM_LoadStringCachedModule(benchmark::State& state) {
    HMODULE self = zep::CurrentModule();
    WCHAR buffer[256];
    LoadStringW(self, 40116, buffer, 256);  // the module's resources are read once
    for (auto _ : state) {
        int n = LoadStringW(self, 40116, buffer, 256);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_LoadStringCachedModule);

void BM_CopySameTextFromMemory(benchmark::State& state) {
    const std::u16string text = u"Copyright notice of the product/All rights reserved";
    WCHAR buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
        buffer[text.size()] = 0;
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_CopySameTextFromMemory);

void BM_DigestOf15CharacterCode(benchmark::State& state) {
    const std::u16string code = u"123456789012345";
    std::uint8_t digest[zep::service::kCodeDigestSize];
    for (auto _ : state) {
        zep::service::GostCodeDigest(code.data(), code.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_DigestOf15CharacterCode);

// A 30-byte code takes three steps: its block, the length and the checksum.
void BM_OneHashStep(benchmark::State& state) {
    std::uint8_t hash[32] = {}, block[32] = {1, 2, 3};
    for (auto _ : state) {
        zep::service::GostHashCompress(zep::service::kGostTestParameters, hash, block);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(BM_OneHashStep);

}  // namespace

BENCHMARK_MAIN();
