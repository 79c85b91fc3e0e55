/*
 * Turns the PPM model and the range coder into whole-buffer calls. Compress writes the header
 * word, builds a model in a fresh arena and lets it encode; Decompress takes order and memory size
 * from that header, so its model starts in the encoder's state. The public functions add the
 * output bound and leave out the figures. A result of 0 reports failure.
 */
#include "engine/foundation/ppm_compressor.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/foundation/ppm_codec.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace ppm {
namespace {

// Compared with the header from bit 12 up: 0x6000 >> 12 is 6.
constexpr uint32_t VariantG = 6;
// UpdateModel restarts once TextPos_ + 2 reaches the capacity. The text gains at most one byte per
// symbol, so with 4 spare bytes this cannot happen, and a decoder given a larger OutSize stays in
// step with the encoder.
constexpr int64_t TextSlack = 4;

// The arena comes from calloc, so the default delete would not fit it.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Arena = std::unique_ptr<uint8_t, FreeDeleter>;

// One zero-filled arena per call: a spare unit and the model memory. The
// symbol text grows in the model as it is written; TextSize only bounds it.
Arena TakeArena(int32_t MemoryMB, int64_t DataSize, uint32_t& MemorySize, uint32_t& TextSize) {
    MemorySize = static_cast<uint32_t>(MemoryMB) << 20;
    TextSize = static_cast<uint32_t>(DataSize + TextSlack);
    return Arena(static_cast<uint8_t*>(std::calloc(size_t{UnitSize} + MemorySize, 1)));
}

// The caller's buffer of a fixed size.
class FixedSink : public PPMSink {
  public:
    FixedSink(void* Out, int64_t Size) {
        Data = static_cast<uint8_t*>(Out);
        Room = Size;
    }
    // The buffer cannot grow, so DecodeAll fails at the first byte past Room.
    bool Reserve(int64_t) override { return false; }
};

}  // namespace

int32_t Compress(const void* InBuf, int32_t InSize, void* OutBuf, int64_t OutCapacity,
                 int32_t MaxOrder, int32_t MemoryMB, PPMCallStats* Stats) {
    if (InSize < 0 || (InSize > 0 && !InBuf) || !OutBuf || OutCapacity < 4) return 0;
    if (MaxOrder < 2 || MaxOrder > 16 || MemoryMB < 1 || MemoryMB > 256) return 0;
    auto* out = static_cast<uint8_t*>(OutBuf);
    // Written before the later steps can fail, so a result of 0 may still leave these 4 bytes
    // changed.
    le::PutU32(out, PPMHeaderWord(MaxOrder, MemoryMB));

    uint32_t memorySize, textSize;
    Arena arena = TakeArena(MemoryMB, InSize, memorySize, textSize);
    if (!arena) return 0;
    auto model = std::make_unique<PPMModel>(arena.get(), memorySize, textSize, MaxOrder);
    PPMRangeEncoder coder(out + 4, OutCapacity - 4);
    const bool ok = model->EncodeAll(coder, static_cast<const uint8_t*>(InBuf), InSize);
    if (Stats) *Stats = model->Stats();
    if (!ok) return 0;
    coder.Flush();
    // Checked after Flush, whose bytes may be the ones that do not fit.
    if (coder.Overflowed() || coder.Written() > INT32_MAX - 4) return 0;
    return static_cast<int32_t>(coder.Written() + 4);
}

int32_t Decompress(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutSize,
                   PPMCallStats* Stats) {
    if (!OutBuf) return 0;
    FixedSink out(OutBuf, OutSize);
    return Decompress(InBuf, InSize, out, OutSize, Stats);
}

int32_t Decompress(const void* InBuf, int32_t InSize, PPMSink& Out, int32_t OutSize,
                   PPMCallStats* Stats) {
    // 8 bytes are the header word and the coder's 4 flush bytes.
    if (!InBuf || InSize < 8 || OutSize <= 0) return 0;
    const auto* in = static_cast<const uint8_t*>(InBuf);
    const uint32_t header = le::GetU32(in);
    // Example: 0x60F4 gives order 4 + 1 = 5 and 15 + 1 = 16 MB.
    const int32_t maxOrder = static_cast<int32_t>(header & 15) + 1;
    const int32_t memoryMB = static_cast<int32_t>((header >> 4) & 255) + 1;
    if ((header >> 12) != VariantG || maxOrder < 2) return 0;

    uint32_t memorySize, textSize;
    Arena arena = TakeArena(memoryMB, OutSize, memorySize, textSize);
    if (!arena) return 0;
    auto model = std::make_unique<PPMModel>(arena.get(), memorySize, textSize, maxOrder);
    PPMRangeDecoder coder(in + 4, InSize - 4);
    int64_t produced = 0;
    const bool ok = model->DecodeAll(coder, Out, OutSize, produced);
    if (Stats) *Stats = model->Stats();
    return ok ? static_cast<int32_t>(produced) : 0;
}

}  // namespace ppm

int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t MaxOrder,
                          int32_t MemoryMB) {
    return ppm::Compress(InBuf, InSize, OutBuf, PPMCompressBound(InSize), MaxOrder, MemoryMB,
                         nullptr);
}

int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutSize) {
    return ppm::Decompress(InBuf, InSize, OutBuf, OutSize, nullptr);
}

}  // namespace qvx
