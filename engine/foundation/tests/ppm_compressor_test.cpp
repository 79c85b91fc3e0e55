/*
 * Checks the PPM compressor by round trips over varied data, by fixed sizes and checksums of its
 * stored form, and by damaged or mislabelled input. Helpers build repeatable test data and wrap
 * the buffer calls in vectors: data is compressed into a buffer of the bound size, cut to the
 * returned length, and decoded into one of exactly the expected size. Both directions return the
 * number of bytes produced, with 0 for failure. Two tests go below these wrappers to the codec
 * itself, to set the output capacity and to read restart counts.
 */
#include "engine/foundation/ppm_compressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/foundation/ppm_codec.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in, int32_t order, int32_t memoryMB) {
    // The bound is large enough for data that does not shrink. A refused call returns 0 and so
    // yields an empty vector.
    Bytes out(static_cast<size_t>(PPMCompressBound(static_cast<int32_t>(in.size()))));
    const int32_t n =
        PPMCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(), order, memoryMB);
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes CompressMode(const Bytes& in, int mode) {
    return Compress(in, PPMModeOrder(mode), PPMModeMemoryMB(mode));
}

// Decodes into a buffer of exactly expectedSize bytes, so that any write
// beyond it is caught by the address sanitizer.
Bytes Decompress(const Bytes& stored, int32_t expectedSize, int32_t* result = nullptr) {
    Bytes out(static_cast<size_t>(expectedSize));
    // n may be less than expectedSize, when the data ends earlier, or 0 on failure, so the vector
    // is cut to what was really decoded.
    const int32_t n = PPMDecompressBuffer(stored.data(), static_cast<int32_t>(stored.size()),
                                          out.data(), expectedSize);
    if (result) *result = n;
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    // The sequence of mt19937 for a given seed is fixed by the C++ standard, so a failure can be
    // repeated on any platform.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Word-salad text with a small vocabulary: compressible like real prose.
Bytes WordSalad(size_t n, uint32_t seed) {
    static const char* const words[] = {
        "the",    "runner", "finished",  "in",     "seconds", "and",    "took",    "first",
        "place",  "at",     "meeting",   "record", "women's", "100m",   "hurdles", "relay",
        "club",   "season", "best",      "wind",   "+1.2",    "heat",   "final",   "lane",
        "Athens", "Berlin", "qualified", "DNF",    "12.84",   "10.02s", "javelin", "pole"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        s += (rng() % 9 == 0) ? ".\n" : " ";
    }
    // The last word may run past n and is cut, so the size is exact.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes AllByteValues(size_t n) {
    Bytes b(n);
    // 7 is odd, so i * 7 passes through all 256 byte values before it repeats, and i / 256 shifts
    // each round by one: b[0] is 0 and b[256] is 1.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return b;
}

// Little-endian records: counters, small floats and padding, like table pages.
Bytes BinaryRecords(size_t n) {
    Bytes b(n, 0);
    // Each 16-byte record has a counter at 0, a double at 4, a small number at 12 and zeros from
    // 13. A remainder below 16 bytes stays zero: 1500 bytes hold 93 records and 12 zero bytes.
    for (size_t i = 0; i + 16 <= n; i += 16) {
        le::PutU32(&b[i], static_cast<uint32_t>(i / 16));
        le::PutF64(&b[i + 4], 9.58 + static_cast<double>(i % 97) / 100.0);
        b[i + 12] = static_cast<uint8_t>(i % 5);
    }
    return b;
}

TEST(PPMCompressor, HeaderWordAndModeTables) {
    // The word holds order - 1 in its low four bits, the megabytes - 1 in the next eight, and 6
    // above them. Mode 1 has order 2 and 2 MB, giving 0x6011; mode 9 has order 16 and 100 MB, and
    // 99 is 0x63, giving 0x663F.
    EXPECT_EQ(PPMHeaderWord(PPMModeOrder(1), PPMModeMemoryMB(1)), 0x6011u);
    EXPECT_EQ(PPMHeaderWord(PPMModeOrder(9), PPMModeMemoryMB(9)), 0x663Fu);
    const int32_t orders[] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
    const int32_t memory[] = {2, 3, 7, 16, 30, 30, 45, 100, 100};
    for (int mode = 1; mode <= 9; ++mode) {
        EXPECT_EQ(PPMModeOrder(mode), orders[mode - 1]) << mode;
        EXPECT_EQ(PPMModeMemoryMB(mode), memory[mode - 1]) << mode;
    }
    EXPECT_EQ(PPMModeOrder(0), 0);
    EXPECT_EQ(PPMModeOrder(10), 0);

    // The stored form carries the word in its first four bytes.
    const Bytes in = WordSalad(300, 1);
    EXPECT_EQ(le::GetU32(CompressMode(in, 1).data()), 0x6011u);
    EXPECT_EQ(le::GetU32(CompressMode(in, 9).data()), 0x663Fu);
    // Order 6 gives 5 and 17 MB gives 0x10, so the memory field reaches into the second byte.
    EXPECT_EQ(le::GetU32(Compress(in, 6, 17).data()), 0x6105u);
}

TEST(PPMCompressor, SingleByte) {
    for (int mode = 1; mode <= 9; ++mode) {
        const Bytes stored = CompressMode(Bytes{0x41}, mode);
        // Header, at least one coded byte, the four flush bytes.
        ASSERT_GE(stored.size(), 9u) << mode;
        EXPECT_EQ(Decompress(stored, 1), Bytes{0x41}) << mode;
    }
    // A zero byte is predicted by the initial chain of contexts.
    EXPECT_EQ(Decompress(CompressMode(Bytes{0}, 5), 1), Bytes{0});
}

TEST(PPMCompressor, RoundTripEveryMode) {
    struct Case {
        const char* name;
        Bytes data;
    };
    // The random case hardly shrinks and so tests the bound, while the runs push the model to its
    // most certain predictions. The shortest inputs end before the model has learned anything.
    const std::vector<Case> cases = {
        {"two bytes", Bytes{0xFF, 0x00}},
        {"run", Bytes(20000, 'a')},
        {"zeros", Bytes(5000, 0)},
        {"text", WordSalad(60000, 2)},
        {"random", RandomBytes(20000, 3)},
        {"all byte values", AllByteValues(40000)},
        {"binary records", BinaryRecords(40000)},
        {"short text", WordSalad(37, 4)},
    };
    for (int mode = 1; mode <= 9; ++mode) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            const Bytes stored = CompressMode(c.data, mode);
            ASSERT_GT(stored.size(), 4u);
            ASSERT_LE(stored.size(),
                      static_cast<size_t>(PPMCompressBound(static_cast<int32_t>(c.data.size()))));
            EXPECT_EQ(Decompress(stored, static_cast<int32_t>(c.data.size())), c.data);
        }
    }
}

// Stored BLOBs must keep decoding: these figures pin the exact stored form,
// so that any change to the model or the coder shows here first.
TEST(PPMCompressor, StoredFormIsPinned) {
    std::string s;
    for (int i = 0; i < 200; ++i)
        s += "Lane " + std::to_string(i % 8 + 1) + ": " + std::to_string(10 + i % 7) + "." +
             std::to_string(i * 37 % 100) + "s\n";
    const Bytes in(s.begin(), s.end());
    struct Case {
        int mode;
        size_t size;
        uint32_t crc;
    };
    for (const Case& c :
         {Case{1, 494, 0xD03D064F}, Case{5, 494, 0x228FB7AE}, Case{9, 503, 0x7F3B8E59}}) {
        const Bytes stored = CompressMode(in, c.mode);
        EXPECT_EQ(stored.size(), c.size) << c.mode;
        // The size alone would not do: modes 1 and 5 both give 494 bytes but different contents.
        EXPECT_EQ(UpdateCRC32(0, stored.data(), static_cast<int32_t>(stored.size())), c.crc)
            << c.mode;
    }
}

TEST(PPMCompressor, CompressesRedundantData) {
    const Bytes text = WordSalad(100000, 5);
    EXPECT_LT(CompressMode(text, 1).size(), text.size() / 2);
    // Mode 5 looks at up to 7 preceding bytes where mode 1 looks at 2, which must pay off on text
    // with repeated words.
    EXPECT_LT(CompressMode(text, 5).size(), CompressMode(text, 1).size());
    EXPECT_LT(CompressMode(Bytes(100000, 'x'), 5).size(), 200u);
}

TEST(PPMCompressor, EmptyInput) {
    // Empty input is valid and gives a stored form, unlike the refused arguments, which give
    // nothing.
    const Bytes stored = Compress(Bytes{}, 2, 2);
    ASSERT_GE(stored.size(), 8u);  // header, the end-of-data escapes, flush bytes
    int32_t result = -1;
    Decompress(stored, 10, &result);
    // The decoder stops at the end mark although ten bytes were expected. Since 0 also stands for
    // failure, the result alone does not tell empty data from a bad stored form.
    EXPECT_EQ(result, 0);
}

// Enough data to exhaust the model memory: the model restarts at the same
// symbol in both directions and the data still round-trips.
TEST(PPMCompressor, RestartsOnExhaustedMemory) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t order, memoryMB;
    };
    const std::vector<Case> cases = {
        {"mode 1, random", RandomBytes(200000, 6), 2, 2},
        {"order 16 in 1 MB, text", WordSalad(200000, 7), 16, 1},
        {"order 5 in 1 MB, records", BinaryRecords(300000), 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<int32_t>(c.data.size());
        Bytes stored(static_cast<size_t>(PPMCompressBound(size)));
        ppm::PPMCallStats encodeStats, decodeStats;
        const int32_t n = ppm::Compress(c.data.data(), size, stored.data(), stored.size(), c.order,
                                        c.memoryMB, &encodeStats);
        ASSERT_GT(n, 0);
        stored.resize(static_cast<size_t>(n));
        // Makes sure the case really exhausts the memory. Without a restart the round trip would
        // prove nothing about it.
        EXPECT_GE(encodeStats.Restarts, 1);

        Bytes out(c.data.size());
        EXPECT_EQ(ppm::Decompress(stored.data(), n, out.data(), size, &decodeStats), size);
        // The decoder rebuilds the encoder's model symbol by symbol, so it must run out of memory
        // at the same point. A different count means that the two models have drifted apart.
        EXPECT_EQ(decodeStats.Restarts, encodeStats.Restarts);
        EXPECT_EQ(out, c.data);
    }
}

TEST(PPMCompressor, RejectsBadArguments) {
    const Bytes in = WordSalad(100, 8);
    Bytes out(static_cast<size_t>(PPMCompressBound(100)));
    // Orders run from 2 to 16 and memory from 1 to 256 MB. The upper ends are also the most the
    // header can hold: 17 - 1 does not fit in four bits, nor 257 - 1 in eight.
    EXPECT_EQ(PPMCompressBuffer(in.data(), 100, out.data(), 1, 2), 0);
    EXPECT_EQ(PPMCompressBuffer(in.data(), 100, out.data(), 17, 2), 0);
    EXPECT_EQ(PPMCompressBuffer(in.data(), 100, out.data(), 4, 0), 0);
    EXPECT_EQ(PPMCompressBuffer(in.data(), 100, out.data(), 4, 257), 0);
    EXPECT_EQ(PPMCompressBuffer(in.data(), -1, out.data(), 4, 2), 0);
    EXPECT_EQ(PPMCompressBuffer(nullptr, 100, out.data(), 4, 2), 0);
    EXPECT_EQ(PPMCompressBuffer(in.data(), 100, nullptr, 4, 2), 0);
}

// Output that would not fit the given buffer fails the call without writing past it.
TEST(PPMCompressor, OutputThatDoesNotFitFails) {
    const Bytes in = RandomBytes(5000, 9);
    const Bytes full = CompressMode(in, 3);
    ASSERT_GT(full.size(), 100u);
    // Room for the header alone, for part of the data, and for all but the last byte.
    for (size_t capacity : {size_t{4}, size_t{60}, full.size() - 1}) {
        Bytes out(capacity);
        EXPECT_EQ(ppm::Compress(in.data(), 5000, out.data(), capacity, 4, 7, nullptr), 0)
            << capacity;
    }
    Bytes exact(full.size());
    // The same order and memory as mode 3, with exactly enough room: the capacity check must not
    // ask for a byte to spare.
    EXPECT_EQ(ppm::Compress(in.data(), 5000, exact.data(), exact.size(), 4, 7, nullptr),
              static_cast<int32_t>(full.size()));
    EXPECT_EQ(exact, full);
}

TEST(PPMCompressor, OtherVariantOrShortInputDecodesToNothing) {
    const Bytes in = WordSalad(500, 10);
    Bytes stored = CompressMode(in, 2);
    int32_t result = -1;

    Bytes variant7 = stored;
    // Keeps order and memory and changes only the number above them: 0x6022 for mode 2 becomes
    // 0x7022.
    le::PutU32(variant7.data(), (le::GetU32(stored.data()) & 0xFFF) | 0x7000);
    Decompress(variant7, 500, &result);
    EXPECT_EQ(result, 0);

    Bytes order1 = stored;
    // Clears the order field, which then reads as order 1, below the smallest order allowed.
    le::PutU32(order1.data(), le::GetU32(stored.data()) & ~0xFu);
    Decompress(order1, 500, &result);
    EXPECT_EQ(result, 0);

    // Lengths with no header, part of one, a header alone, and a header with three bytes of code.
    for (size_t len : {0, 3, 4, 7}) {
        Bytes shortInput(stored.begin(), stored.begin() + len);
        Decompress(shortInput, 500, &result);
        EXPECT_EQ(result, 0) << len;
    }
    EXPECT_EQ(PPMDecompressBuffer(nullptr, 10, Bytes(10).data(), 10), 0);
}

// The expected size bounds the output: a stored form that decodes to more fails.
TEST(PPMCompressor, LyingExpectedSize) {
    const Bytes in = WordSalad(3000, 11);
    const Bytes stored = CompressMode(in, 4);
    int32_t result = -1;
    // Even one byte too few fails the whole call; the part that would fit is not reported as a
    // result.
    for (int32_t size : {1, 100, 2999}) {
        Decompress(stored, size, &result);
        EXPECT_EQ(result, 0) << size;
    }
    // Too large a size does no harm, because the stored data marks its own end at 3000 bytes.
    EXPECT_EQ(Decompress(stored, 5000, &result), in);
    EXPECT_EQ(result, 3000);
}

// Thousands of corrupted stored forms: truncated, bit-flipped, overwritten,
// with garbage appended. None may crash, read or write outside its buffers or
// report more than the expected size; most must fail outright.
TEST(PPMCompressor, CorruptInputIsContained) {
    std::mt19937 rng(12);
    const std::vector<Bytes> plains = {WordSalad(2000, 13), BinaryRecords(1500),
                                       RandomBytes(600, 14)};
    int failures = 0, trials = 0;
    for (const Bytes& plain : plains) {
        for (int mode : {1, 2, 3}) {
            const Bytes stored = CompressMode(plain, mode);
            const auto size = static_cast<int32_t>(plain.size());
            for (int t = 0; t < 300; ++t) {
                Bytes bad = stored;
                switch (t % 4) {
                    case 0:  // truncation
                        // Keeps the header and drops at least one byte, since the new length is at
                        // most the old one minus 1.
                        bad.resize(4 + rng() % (bad.size() - 4));
                        break;
                    case 1:  // one to three bit flips past the header
                        for (uint32_t k = 0, m = 1 + rng() % 3; k < m; ++k)
                            bad[4 + rng() % (bad.size() - 4)] ^= uint8_t(1u << (rng() % 8));
                        break;
                    case 2:  // a run of random bytes
                        // The run is 1 to 16 bytes long and is cut off at the end of the buffer.
                        for (size_t k = 4 + rng() % (bad.size() - 4), e = k + 1 + rng() % 16;
                             k < e && k < bad.size(); ++k)
                            bad[k] = static_cast<uint8_t>(rng());
                        break;
                    case 3:  // flipped order bits in the header, or trailing garbage
                        if (rng() % 2)
                            bad[0] ^= static_cast<uint8_t>(1u << (rng() % 4));
                        else
                            for (int k = 0; k < 8; ++k) bad.push_back(static_cast<uint8_t>(rng()));
                        break;
                }
                // Every seventh trial also halves the expected size, so damage meets an output
                // buffer that is too small.
                const int32_t expected = (t % 7 == 0) ? size / 2 : size;
                int32_t result = -1;
                const Bytes out = Decompress(bad, expected, &result);
                ++trials;
                ASSERT_GE(result, 0);
                ASSERT_LE(result, expected);
                // Wrong output counts as a failure too, even if the decoder reported success: the
                // format cannot promise to notice all damage.
                if (result == 0 || out != plain) ++failures;
            }
        }
    }
    // Trailing garbage is not seen by the decoder; everything else should be.
    EXPECT_GT(failures, trials / 2);
}

// Each call owns its model: calls on several threads give the results of
// calls made one after another.
TEST(PPMCompressor, ConcurrentCallsDoNotInterfere) {
    const std::vector<Bytes> inputs = {WordSalad(80000, 15), RandomBytes(30000, 16),
                                       BinaryRecords(60000), AllByteValues(50000)};
    std::vector<Bytes> expected;
    // The reference results are made before any thread starts, by one call after another.
    for (const Bytes& in : inputs) expected.push_back(CompressMode(in, 3));

    std::vector<Bytes> stored(inputs.size()), decoded(inputs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Each thread writes only the elements at its own index of vectors that are already at
        // full size, so no lock is needed.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round) {
                stored[i] = CompressMode(inputs[i], 3);
                // Decodes the reference form and not the one just made, so an encoder fault cannot
                // pass for a decoder fault.
                decoded[i] = Decompress(expected[i], static_cast<int32_t>(inputs[i].size()));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(stored[i], expected[i]) << i;
        EXPECT_EQ(decoded[i], inputs[i]) << i;
    }
}

}  // namespace
}  // namespace qvx
