// A set of bits, least significant bit first within each byte, that keeps the
// number of bits set. The memory and temporary page managers keep their
// page-allocation maps in one and save it with their pages.
#pragma once

#include <cstdint>

namespace qvx {

class TStream;

class TQVXBitsArray {
  public:
    TQVXBitsArray() = default;
    ~TQVXBitsArray();
    TQVXBitsArray(const TQVXBitsArray&) = delete;
    TQVXBitsArray& operator=(const TQVXBitsArray&) = delete;

    // Resizes to n bits, keeping the first bits; added bits are clear.
    void SetBitCount(int32_t n);
    // Bit numbers outside 0 to BitCount − 1 raise 10394 (get) and 10395 (set).
    bool GetBit(int32_t n) const;
    void SetBit(int32_t n, bool value);
    // First bit with the value, by a linear scan; false when there is none.
    bool FindBit(bool value, int32_t& position) const;
    // Number of one bits among the first BitCount bits, counted afresh.
    int32_t CountSetBits() const;

    // Stream form: BitCount (4 bytes), OneBitCount (4), then ceil(BitCount / 8)
    // bytes of bits. Loading keeps the one-bit count that was stored.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    int32_t BitCount() const { return bitCount_; }
    int32_t OneBitCount() const { return oneBitCount_; }
    // ceil(BitCount / 8) bytes of engine memory, nullptr when empty.
    const uint8_t* Bits() const { return bits_; }

  private:
    static int32_t ByteCount(int32_t bits) { return static_cast<int32_t>((int64_t{bits} + 7) / 8); }
    static int32_t CountOnes(const uint8_t* bits, int32_t bitCount);
    void ClearBitsPastEnd();

    uint8_t* bits_ = nullptr;
    int32_t bitCount_ = 0;
    int32_t oneBitCount_ = 0;
};

}  // namespace qvx
