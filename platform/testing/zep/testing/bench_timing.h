// For benchmarks that report ratios of two measurements made in one run: the time per iteration
// of a benchmark's loop, kept for the summary that the program prints at its end.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace zep::testing {

struct Measured {
    double nsPerIteration = 0;
};

template <class Step>
void Timed(benchmark::State& state, Measured& out, Step step) {
    auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        step();
        ++iterations;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (iterations > 0) out.nsPerIteration = ns / static_cast<double>(iterations);
}

}  // namespace zep::testing
