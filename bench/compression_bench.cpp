// zlib and bzip2 on 1 MiB of text-like data at modes 1, 5 and 9: the raw library
// one-shot calls beside the same work through the compressed BLOB stream (block
// headers, CRC-32 per block, engine buffers) over a memory stream.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/ppm_compressor.h"

namespace {

// Times compression and decompression of one shared generated text across zlib, bzip2 and PPM. The
// raw benchmarks get the text cut into blocks by ForEachBlock, while the stream benchmarks hand it
// whole to a BLOB stream over memory. Decompression runs prepare their compressed input before the
// timed loop, so that only decoding is measured. Throughput is counted in uncompressed bytes in
// both directions, which keeps the figures comparable.
constexpr int32_t kDataSize = 1 << 20;

// Built on first use and then shared, so each benchmark sees the same bytes. The fixed seed and
// plain remainders, with no library distribution, make the text repeatable between runs.
const std::vector<uint8_t>& TextLike() {
    static const std::vector<uint8_t> data = [] {
        static const char* words[] = {"athlete ",    "result ",    "100m ",  "relay ",
                                      "12.34 ",      "club ",      "heat ",  "final ",
                                      "\r\n",        "wind +1.2 ", "Smith ", "Nakamura ",
                                      "2026-06-14 ", "DNS ",       "SB "};
        std::mt19937 rng(42);
        std::vector<uint8_t> v;
        while (v.size() < kDataSize) {
            // The 15 must match the number of entries in words; a larger value would read past the
            // array.
            const char* w = words[rng() % 15];
            v.insert(v.end(), w, w + std::strlen(w));
            // About one word in seven is followed by a number from 0 to 99999 with no space after
            // it, which breaks up the repetition.
            if (rng() % 7 == 0) {
                const std::string n = std::to_string(rng() % 100000);
                v.insert(v.end(), n.begin(), n.end());
            }
        }
        // The last word or number can overshoot the target, so the tail is cut to exactly 1048576
        // bytes, the length the benchmarks read.
        v.resize(kDataSize);
        return v;
    }();
    return data;
}

qvx::TQVXBLOBDescriptor Descriptor(qvx::TCompressionAlgorithm a, int mode) {
    qvx::TQVXBLOBDescriptor d;
    d.CompressionAlgorithm = a;
    d.CompressionMode = static_cast<uint8_t>(mode);
    return d;
}

// The same block cut as the BLOB stream uses, so both sides do the same work.
template <class F>
void ForEachBlock(int mode, F f) {
    const int32_t block = qvx::GetBlockSizeForMode(static_cast<uint8_t>(mode));
    const auto& data = TextLike();
    // The final block may be short: a block size of 300000 would give three full blocks and one of
    // 148576. The size must be positive or the loop would not advance.
    for (int32_t at = 0; at < kDataSize; at += block)
        f(data.data() + at, std::min(block, kDataSize - at));
}

void BM_RawZlibCompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // Sized for the whole text, so it holds the output of any single block; each block overwrites
    // the last.
    std::vector<uint8_t> out(compressBound(kDataSize));
    for (auto _ : state) {
        ForEachBlock(mode, [&](const uint8_t* p, int32_t n) {
            // Capacity on entry and compressed size on return, so it must be reset for each block.
            uLongf outLen = out.size();
            compress2(out.data(), &outLen, p, n, mode);
            benchmark::DoNotOptimize(outLen);
        });
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_RawBzip2Compress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::vector<char> out(kDataSize + kDataSize / 10 + 1024);
    for (auto _ : state) {
        ForEachBlock(mode, [&](const uint8_t* p, int32_t n) {
            unsigned outLen = static_cast<unsigned>(out.size());
            // Here mode is bzip2's own block size in units of 100k, so it must stay within 1 to 9.
            // The two zeros mean no diagnostics and the default work factor. The cast is needed
            // because the API takes a non-const source, which it does not modify.
            BZ2_bzBuffToBuffCompress(out.data(), &outLen,
                                     const_cast<char*>(reinterpret_cast<const char*>(p)),
                                     static_cast<unsigned>(n), mode, 0, 0);
            benchmark::DoNotOptimize(outLen);
        });
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BlobWrite(benchmark::State& state, qvx::TCompressionAlgorithm a) {
    const int mode = static_cast<int>(state.range(0));
    const auto& data = TextLike();
    int64_t stored = 0;
    for (auto _ : state) {
        // Storage and stream are new in each iteration, so their setup and teardown are part of
        // the measured time.
        qvx::TQVXMemoryStream storage;
        qvx::TQVXCompressedBLOBStream s(storage, Descriptor(a, mode), true);
        s.WriteBuffer(data.data(), kDataSize);
        stored = storage.Size();
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
    // Storage size from the last iteration as a percentage of the input: 524288 bytes would show
    // as 50, and lower is better.
    state.counters["ratio%"] = 100.0 * static_cast<double>(stored) / kDataSize;
}

void BM_BlobZlibWrite(benchmark::State& state) {
    BlobWrite(state, qvx::caZLIB);
}
void BM_BlobBzip2Write(benchmark::State& state) {
    BlobWrite(state, qvx::caBZIP);
}

// Compressed blocks of the data, for the raw decompression side.
std::vector<std::vector<uint8_t>> PackedBlocks(qvx::TCompressionAlgorithm a, int mode) {
    std::vector<std::vector<uint8_t>> blocks;
    ForEachBlock(mode, [&](const uint8_t* p, int32_t n) {
        void* out = nullptr;
        int32_t outSize = 0;
        qvx::CompressBuffer(a, static_cast<uint8_t>(mode), p, n, out, outSize);
        // Copy the bytes before the codec's buffer is released on the next line; the vector then
        // owns its own copy.
        blocks.emplace_back(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
        qvx::FreeCodecBuffer(out);
    });
    return blocks;
}

void BM_RawZlibDecompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto blocks = PackedBlocks(qvx::caZLIB, mode);
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            uLongf outLen = out.size();
            uncompress(out.data(), &outLen, b.data(), b.size());
            benchmark::DoNotOptimize(outLen);
        }
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_RawBzip2Decompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto blocks = PackedBlocks(qvx::caBZIP, mode);
    std::vector<char> out(kDataSize);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            unsigned outLen = static_cast<unsigned>(out.size());
            // The first zero selects bzip2's faster decoder, which uses more memory than the small
            // one; the second turns diagnostics off.
            BZ2_bzBuffToBuffDecompress(out.data(), &outLen,
                                       const_cast<char*>(reinterpret_cast<const char*>(b.data())),
                                       static_cast<unsigned>(b.size()), 0, 0);
            benchmark::DoNotOptimize(outLen);
        }
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_RawPPMCompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::vector<uint8_t> out(qvx::PPMCompressBound(kDataSize));
    for (auto _ : state) {
        ForEachBlock(mode, [&](const uint8_t* p, int32_t n) {
            // Order and memory size are both derived from mode, and the call takes no output
            // capacity, so out must already be large enough.
            benchmark::DoNotOptimize(qvx::PPMCompressBuffer(
                p, n, out.data(), qvx::PPMModeOrder(mode), qvx::PPMModeMemoryMB(mode)));
        });
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_RawPPMDecompress(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto blocks = PackedBlocks(qvx::caPPM, mode);
    const int32_t block = qvx::GetBlockSizeForMode(static_cast<uint8_t>(mode));
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state) {
        int32_t left = kDataSize;
        for (const auto& b : blocks) {
            // The decoder is told how many bytes to produce, so this repeats the cut made by
            // ForEachBlock: full blocks, then whatever is left.
            const int32_t n = std::min(block, left);
            benchmark::DoNotOptimize(
                qvx::PPMDecompressBuffer(b.data(), static_cast<int32_t>(b.size()), out.data(), n));
            left -= n;
        }
    }
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BlobRead(benchmark::State& state, qvx::TCompressionAlgorithm a) {
    const int mode = static_cast<int>(state.range(0));
    const auto& data = TextLike();
    qvx::TQVXMemoryStream storage;
    qvx::TQVXBLOBDescriptor written;
    {
        // The inner scope destroys the writing stream before any reader opens the storage. The
        // descriptor is taken after the write and is what the readers are opened with.
        qvx::TQVXCompressedBLOBStream s(storage, Descriptor(a, mode), true);
        s.WriteBuffer(data.data(), kDataSize);
        written = s.Descriptor();
    }
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state) {
        qvx::TQVXCompressedBLOBStream s(storage, written, false);
        s.ReadBuffer(out.data(), kDataSize);
    }
    // Compared after the loop to keep the check out of the timing; it covers what the last
    // iteration left in out.
    if (out != data) state.SkipWithError("read back differs");
    state.SetBytesProcessed(state.iterations() * kDataSize);
}

void BM_BlobZlibRead(benchmark::State& state) {
    BlobRead(state, qvx::caZLIB);
}
void BM_BlobBzip2Read(benchmark::State& state) {
    BlobRead(state, qvx::caBZIP);
}
void BM_BlobPPMWrite(benchmark::State& state) {
    BlobWrite(state, qvx::caPPM);
}
void BM_BlobPPMRead(benchmark::State& state) {
    BlobRead(state, qvx::caPPM);
}

}  // namespace

// Starts with an arrow so that it chains onto the registration before it. Each argument becomes
// the mode read through state.range(0).
#define MODES ->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RawZlibCompress) MODES;
BENCHMARK(BM_BlobZlibWrite) MODES;
BENCHMARK(BM_RawZlibDecompress) MODES;
BENCHMARK(BM_BlobZlibRead) MODES;
BENCHMARK(BM_RawBzip2Compress) MODES;
BENCHMARK(BM_BlobBzip2Write) MODES;
BENCHMARK(BM_RawBzip2Decompress) MODES;
BENCHMARK(BM_BlobBzip2Read) MODES;
BENCHMARK(BM_RawPPMCompress) MODES;
BENCHMARK(BM_BlobPPMWrite) MODES;
BENCHMARK(BM_RawPPMDecompress) MODES;
BENCHMARK(BM_BlobPPMRead) MODES;

// Defines main, so this benchmark is built as a program of its own.
BENCHMARK_MAIN();
