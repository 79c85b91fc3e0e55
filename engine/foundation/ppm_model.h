// The PPM context model (variant G): contexts up to MaxOrder with binary
// contexts, secondary escape estimation and restart on exhausted memory.
//
// The model lives in one arena taken per call:
//   [one unused unit][model memory: MemoryMB MiB]
// and the symbol text of the data, addressed as if it followed the arena,
// in a buffer of its own that grows as symbols are coded (never past the
// text capacity, which is the data size plus 4 on both sides of the coder).
// Contexts and symbol states are addressed by 32-bit arena offsets. A
// successor offset below TextStart names a context; at or above it, it is a
// position in the symbol text whose context has not been built yet.
//
// Context (one 12-byte unit): NumStats u16, SummFreq u16, Stats u32, Suffix u32;
// a context of one symbol keeps that state in place of SummFreq and Stats.
// State (6 bytes): Symbol u8, Freq u8, Successor u32.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/foundation/ppm_range_coder.h"
#include "engine/foundation/ppm_suballocator.h"

namespace qvx::ppm {

// Figures of one call, for tests and diagnostics.
struct PPMCallStats {
    int32_t Restarts = 0;
};

// Where decoded bytes go: Room bytes at Data. Reserve is asked for room for
// Total bytes once those are used up, and may move Data; false when it cannot
// give that room.
class PPMSink {
  public:
    virtual ~PPMSink() = default;
    virtual bool Reserve(int64_t Total) = 0;
    uint8_t* Data = nullptr;
    int64_t Room = 0;
};

class PPMModel {
  public:
    // Arena holds UnitSize + MemorySize bytes, zero-filled. TextCapacity
    // bounds the symbol text and must be the same for encoder and decoder.
    PPMModel(uint8_t* Arena, uint32_t MemorySize, uint32_t TextCapacity, int MaxOrder);

    // Codes every byte of Data, then the end of data. False when the model
    // breaks one of its own invariants or the coder cannot take a symbol.
    bool EncodeAll(PPMRangeEncoder& Coder, const uint8_t* Data, int64_t Size);
    // Decodes into Out until the end of data; false for input no encoder
    // produces that the decoder can see, including more than Capacity bytes,
    // and when Out cannot give room for what arrives.
    bool DecodeAll(PPMRangeDecoder& Coder, PPMSink& Out, int64_t Capacity, int64_t& Produced);

    const PPMCallStats& Stats() const { return Stats_; }

  private:
    struct See {
        uint16_t Summ;
        uint8_t Shift;
        uint8_t Count;
    };

    // Field access into the arena.
    uint8_t* At(uint32_t Ref) const { return Arena_ + Ref; }
    uint16_t NumStats(uint32_t Ctx) const;
    void SetNumStats(uint32_t Ctx, uint32_t V);
    uint16_t SummFreq(uint32_t Ctx) const;
    void SetSummFreq(uint32_t Ctx, uint32_t V);
    uint32_t StatsOf(uint32_t Ctx) const;
    void SetStats(uint32_t Ctx, uint32_t V);
    uint32_t Suffix(uint32_t Ctx) const;
    void SetSuffix(uint32_t Ctx, uint32_t V);
    static uint32_t OneState(uint32_t Ctx) { return Ctx + 2; }
    uint8_t Sym(uint32_t St) const { return Arena_[St]; }
    uint8_t Freq(uint32_t St) const { return Arena_[St + 1]; }
    void SetFreq(uint32_t St, uint32_t V) { Arena_[St + 1] = static_cast<uint8_t>(V); }
    uint32_t Successor(uint32_t St) const;
    void SetSuccessor(uint32_t St, uint32_t V);
    void SwapStates(uint32_t A, uint32_t B);
    bool IsContext(uint32_t Ref) const { return Ref != 0 && Ref < TextStart_; }
    bool IsText(uint32_t Ref) const { return Ref >= TextStart_; }
    // Appends a symbol to the text; false when no room can be had.
    bool PutText(uint8_t Symbol);
    uint32_t FindState(uint32_t Ctx, uint8_t Symbol) const;

    void StartModel();
    void RestartModel();
    void ClearMask();
    void Rescale();
    void Update1(uint32_t St);
    void Update2(uint32_t St);
    See* MakeEscFreq(uint32_t Diff, uint32_t& EscFreq);
    uint16_t& BinSumm(uint32_t Ctx);
    uint32_t CreateSuccessors(bool Skip);
    void UpdateModel();
    void NextContext();
    bool LeaveForSuffix();

    bool EncodeSymbol1(PPMRangeEncoder& Coder, int Symbol);
    bool EncodeBinSymbol(PPMRangeEncoder& Coder, int Symbol);
    bool EncodeSymbol2(PPMRangeEncoder& Coder, int Symbol);
    bool DecodeSymbol1(PPMRangeDecoder& Coder);
    bool DecodeBinSymbol(PPMRangeDecoder& Coder);
    bool DecodeSymbol2(PPMRangeDecoder& Coder);

    uint8_t* Arena_;
    uint32_t TextStart_;
    uint32_t TextCapacity_;
    std::vector<uint8_t> Text_;  // the symbol text written so far (and more room)
    int MaxOrder_;
    PPMSubAllocator Alloc_;

    uint32_t MinContext_ = 0;
    uint32_t MaxContext_ = 0;
    uint32_t FoundState_ = 0;
    int OrderFall_ = 0;
    uint32_t NumMasked_ = 0;
    uint32_t TextPos_ = 0;
    uint8_t InitEsc_ = 0;
    uint8_t EscCount_ = 0;
    uint8_t PrevSuccess_ = 0;
    bool Broken_ = false;

    std::array<uint8_t, 256> CharMask_{};
    uint16_t BinSumm_[128][16];
    See See_[43][8];
    See DummySee_;
    PPMCallStats Stats_;
};

}  // namespace qvx::ppm
