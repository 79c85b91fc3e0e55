// PPM compressor: a prediction-by-partial-matching coder of the PPMd family,
// variant G, working on one whole buffer per call.
//
// Stored form: a little-endian 32-bit header word
//   ((MemoryMB - 1) << 4) | (MaxOrder - 1) | 0x6000
// followed by the range-coded symbols and the coder's 4 flush bytes.
//
// Every call owns its model, allocator and range coder: calls on several
// threads never interfere.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

// Compression modes 1-9 choose the model order and memory; index 0 is unused.
inline constexpr int32_t PPMMinMode = 1;
inline constexpr int32_t PPMMaxMode = 9;
inline constexpr std::array<int32_t, 10> PPMOrderTable = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
inline constexpr std::array<int32_t, 10> PPMMemoryTable = {0, 2, 3, 7, 16, 30, 30, 45, 100, 100};

// The mode's model order and memory in MB; 0 for a mode outside 1-9.
constexpr int32_t PPMModeOrder(int32_t Mode) {
    return Mode >= PPMMinMode && Mode <= PPMMaxMode ? PPMOrderTable[Mode] : 0;
}
constexpr int32_t PPMModeMemoryMB(int32_t Mode) {
    return Mode >= PPMMinMode && Mode <= PPMMaxMode ? PPMMemoryTable[Mode] : 0;
}

// The size of the output buffer PPMCompressBuffer needs: InSize + InSize div 20 + 50.
constexpr int64_t PPMCompressBound(int32_t InSize) {
    return InSize < 0 ? 0 : int64_t{InSize} + InSize / 20 + 50;
}

// Header word of a stored form with the given model order and memory.
constexpr uint32_t PPMHeaderWord(int32_t MaxOrder, int32_t MemoryMB) {
    return (uint32_t(MemoryMB - 1) << 4) | uint32_t(MaxOrder - 1) | 0x6000u;
}

// Compresses InSize bytes of InBuf into OutBuf, which must hold
// PPMCompressBound(InSize) bytes; never writes beyond that. MaxOrder 2-16,
// MemoryMB 1-256. Returns the stored length including the header word, or 0
// when the arguments are out of range, the model memory cannot be had or the
// output would not fit.
int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t MaxOrder,
                          int32_t MemoryMB);

// Decodes the stored form of InSize bytes in InBuf into OutBuf, writing at most
// OutSize bytes (the expected plain size). Returns the number of bytes
// produced, or 0 when the header is not variant G, the model memory cannot be
// had, or the input is corrupt in a way the decoder can see (it would decode
// to more than OutSize bytes, or runs past its end). Never raises on bad data
// and never reads or writes outside the given buffers.
int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutSize);

}  // namespace qvx
