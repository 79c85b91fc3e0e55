// CRC-32 of compressed-block sized buffers, beside zlib's own crc32.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "engine/cipher/checksums.h"

// Measures the throughput of two CRC-32 routines over the same input, a buffer of one repeated
// byte filled before timing starts. Both start from zero and run at 4096 and 65536 bytes, so their
// figures compare directly.
static void BM_UpdateCRC32(benchmark::State& state) {
    std::vector<uint8_t> buf(state.range(0), 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(qvx::UpdateCRC32(0, buf.data(), static_cast<int32_t>(buf.size())));
    state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_UpdateCRC32)->Arg(4096)->Arg(65536);

static void BM_ZlibCrc32(benchmark::State& state) {
    std::vector<uint8_t> buf(state.range(0), 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, buf.data(), static_cast<uInt>(buf.size())));
    state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();
