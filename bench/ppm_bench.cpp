// PPM compressor throughput at modes 1, 5 and 9 on 1 MiB of text-like data.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/ppm_compressor.h"

namespace {

// Result lines of athletics meetings with some free prose: a vocabulary,
// numbers and line structure like the texts the engine stores in BLOBs.
const std::vector<uint8_t>& TextLike() {
    // The static local is filled on the first call, before any timed loop starts, so both
    // benchmarks and all three modes work on the same bytes and none of them times the generation.
    static const std::vector<uint8_t> data = [] {
        static const char* const words[] = {
            "the",   "runner",   "finished", "in",      "seconds",      "and",     "took",
            "first", "place",    "at",       "meeting", "record",       "women's", "hurdles",
            "relay", "club",     "season",   "best",    "wind",         "heat",    "final",
            "lane",  "Athens",   "Berlin",   "Oslo",    "qualified",    "javelin", "pole",
            "vault", "national", "junior",   "senior",  "disqualified", "false",   "start"};
        const size_t size = 1 << 20;
        // A fixed seed gives the same number sequence on each run, so one build measures the same
        // text every time.
        std::mt19937 rng(2024);
        std::string s;
        while (s.size() < size) {
            // About one word in six is preceded by a result such as "3. 10.57 (+0.4)" and a line
            // break. The hundredths start at 10, so they always have two digits.
            if (rng() % 6 == 0) {
                s += std::to_string(1 + rng() % 8) + ". " + std::to_string(9 + rng() % 3) + "." +
                     std::to_string(10 + rng() % 90) + " (" + (rng() % 2 ? "+" : "-") + "0." +
                     std::to_string(rng() % 10) + ")\n";
            }
            s += words[rng() % std::size(words)];
            s += (rng() % 11 == 0) ? ".\n" : " ";
        }
        // Whole pieces are appended, so the loop can overshoot; the cut makes the input exactly
        // 1,048,576 bytes.
        s.resize(size);
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return data;
}

void BM_PPMCompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto& in = TextLike();
    const auto size = static_cast<int32_t>(in.size());
    // Allocated once outside the timed loop, at the bound for this input size, and overwritten by
    // each pass.
    std::vector<uint8_t> out(static_cast<size_t>(qvx::PPMCompressBound(size)));
    int32_t stored = 0;
    for (auto _ : state) {
        stored = qvx::PPMCompressBuffer(in.data(), size, out.data(), qvx::PPMModeOrder(mode),
                                        qvx::PPMModeMemoryMB(mode));
        benchmark::DoNotOptimize(stored);
    }
    state.SetBytesProcessed(state.iterations() * size);
    // Compressed size over input size, so smaller is better: 262,144 bytes stored gives 0.25.
    state.counters["ratio"] = static_cast<double>(stored) / size;
}
BENCHMARK(BM_PPMCompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_PPMDecompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto& in = TextLike();
    const auto size = static_cast<int32_t>(in.size());
    std::vector<uint8_t> stored(static_cast<size_t>(qvx::PPMCompressBound(size)));
    // Compression runs once, untimed. The shrink to the returned size matters because the
    // decompressor is given stored.size() as its input length.
    stored.resize(static_cast<size_t>(qvx::PPMCompressBuffer(
        in.data(), size, stored.data(), qvx::PPMModeOrder(mode), qvx::PPMModeMemoryMB(mode))));
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvx::PPMDecompressBuffer(
            stored.data(), static_cast<int32_t>(stored.size()), out.data(), size));
    }
    // Compared after the loop, so the check covers the last pass without adding to the measured
    // time.
    if (out != in) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PPMDecompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
