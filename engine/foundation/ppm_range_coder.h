// Carry-less range coder of the PPM compressor (32-bit low and range, bytes
// leave from the top of low). Both sides stay inside the buffers they are
// given: the encoder reports output that does not fit, the decoder reports
// input it would have to read beyond the end and counts that cannot come
// from a well-formed stream.
#pragma once

#include <cstdint>

namespace qvx::ppm {

inline constexpr uint32_t RangeTop = 1u << 24;
inline constexpr uint32_t RangeBottom = 1u << 15;

class PPMRangeEncoder {
  public:
    PPMRangeEncoder(uint8_t* Out, int64_t Capacity) : Out_(Out), Capacity_(Capacity) {}

    // Codes [Start, Start + Size) out of Total; false when Total exceeds the range.
    bool Encode(uint32_t Start, uint32_t Size, uint32_t Total) {
        Range_ /= Total;
        if (Range_ == 0 || Size == 0) return false;
        Low_ += Start * Range_;
        Range_ *= Size;
        return true;
    }
    // The same with a total of 2^Bits.
    bool EncodeShift(uint32_t Start, uint32_t Size, int Bits) {
        Range_ >>= Bits;
        if (Size == 0) return false;
        Low_ += Start * Range_;
        Range_ *= Size;
        return true;
    }
    void Normalize() {
        for (;;) {
            if ((Low_ ^ (Low_ + Range_)) >= RangeTop) {
                if (Range_ >= RangeBottom) break;
                Range_ = (0 - Low_) & (RangeBottom - 1);
            }
            Put(static_cast<uint8_t>(Low_ >> 24));
            Low_ <<= 8;
            Range_ <<= 8;
        }
    }
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Put(static_cast<uint8_t>(Low_ >> 24));
            Low_ <<= 8;
        }
    }
    bool Overflowed() const { return Overflow_; }
    int64_t Written() const { return Pos_; }

  private:
    void Put(uint8_t B) {
        if (Pos_ < Capacity_)
            Out_[Pos_++] = B;
        else
            Overflow_ = true;
    }

    uint8_t* Out_;
    int64_t Capacity_;
    int64_t Pos_ = 0;
    uint32_t Low_ = 0;
    uint32_t Range_ = 0xFFFFFFFFu;
    bool Overflow_ = false;
};

class PPMRangeDecoder {
  public:
    PPMRangeDecoder(const uint8_t* In, int64_t Size) : In_(In), Size_(Size) {
        for (int i = 0; i < 4; ++i) Code_ = (Code_ << 8) | Get();
    }

    // Count within Total of the next symbol; false for a count a well-formed
    // stream cannot give (Total larger than the range, or a count >= Total).
    bool GetFreq(uint32_t Total, uint32_t& Count) {
        Range_ /= Total;
        if (Range_ == 0) return false;
        Count = (Code_ - Low_) / Range_;
        return Count < Total;
    }
    bool GetFreqShift(int Bits, uint32_t& Count) {
        Range_ >>= Bits;
        Count = (Code_ - Low_) / Range_;
        return Count < (1u << Bits);
    }
    void Decode(uint32_t Start, uint32_t Size) {
        Low_ += Start * Range_;
        Range_ *= Size;
    }
    void Normalize() {
        for (;;) {
            if ((Low_ ^ (Low_ + Range_)) >= RangeTop) {
                if (Range_ >= RangeBottom) break;
                Range_ = (0 - Low_) & (RangeBottom - 1);
            }
            Code_ = (Code_ << 8) | Get();
            Low_ <<= 8;
            Range_ <<= 8;
        }
    }
    // True once the decoder needed a byte past the end of its input.
    bool Overrun() const { return Overrun_; }

  private:
    uint32_t Get() {
        if (Pos_ < Size_) return In_[Pos_++];
        Overrun_ = true;
        return 0;
    }

    const uint8_t* In_;
    int64_t Size_;
    int64_t Pos_ = 0;
    uint32_t Low_ = 0;
    uint32_t Range_ = 0xFFFFFFFFu;
    uint32_t Code_ = 0;
    bool Overrun_ = false;
};

}  // namespace qvx::ppm
