// The library's random generators: TRandom, a 32-bit linear congruential
// generator, and TRandom_LFSR, a byte-wise linear-feedback shift register of 32
// to 2032 bits. Both keep their state as Base64 text or as a stream block.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/cipher/protection.h"
#include "platform/data/db_error.h"  // EAbort

namespace qvx {

class ERandom : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TRandom : public TProtection {
  public:
    // Size > 0 seeds at once: from the clock when randomize is set, else from the seed text.
    TRandom(std::string_view seedText, int32_t size, bool randomize,
            TProtection* protection = nullptr);
    const char* ClassName() const override { return "TRandom"; }

    virtual void SetRegisterSize(int32_t bits);
    int32_t RegisterBits() const { return registerBits_; }
    int32_t DrawnCount() const { return drawnCount_; }

    virtual std::string GetStateText();
    virtual void SetStateText(std::string_view text);
    // Size < 0 seeds from the clock, 0 from nothing, > 0 from the bytes.
    virtual void Reseed(const void* buffer, int32_t size);
    virtual void FillRandom(void* buffer, int32_t size);
    // Range > 0: 0..Range; Range < 0: Range..-Range; 0: the raw value.
    int32_t RandomInRange(int32_t range);

    void WriteStateStream(TByteStream& stream);
    void ReadStateStream(TByteStream& stream);

    void BeginAction(TProtectionAction action) override;
    void EndAction(TProtectionAction action) override;
    void ProcessChunk(void* buffer, int32_t size, TProtectionAction action) override;

    static constexpr uint32_t kBasicSeed = 0x2E6A3F91;

  protected:
    struct NoStart {};
    // For descendants, which size and seed themselves.
    TRandom(NoStart, std::string_view seedText, TProtection* protection);
    ~TRandom() override;
    void Start(int32_t size, bool randomize);
    void ReseedFromSeedText();
    void ScrambleWithChain(void* buffer, int32_t size);
    // The state record's body after the two random bytes and RegisterBits, and its parsing.
    virtual std::string StateFields();
    virtual void LoadStateFields(const uint8_t* fields, size_t size);
    virtual size_t StateFieldsSize() const { return 12; }
    // Refuses a record whose fields the generator could not run from.
    virtual void ValidateState(int32_t bits, const uint8_t* fields, size_t size);

    int32_t registerBits_ = -1;
    uint32_t basicSeed_ = kBasicSeed;
    int32_t drawnCount_ = 0;
    std::string seedText_;

  private:
    uint32_t state_ = 0;
};

class TRandom_LFSR : public TRandom {
  public:
    TRandom_LFSR(std::string_view seedText, int32_t size, bool randomize,
                 TProtection* protection = nullptr);
    ~TRandom_LFSR() override;
    const char* ClassName() const override { return "TRandom_LFSR"; }

    void SetRegisterSize(int32_t bits) override;
    void Reseed(const void* buffer, int32_t size) override;
    void FillRandom(void* buffer, int32_t size) override;

    // The tap byte of the size table's row for a register of the given bits.
    static uint8_t TapByte(int32_t bits);

  protected:
    std::string StateFields() override;
    void LoadStateFields(const uint8_t* fields, size_t size) override;
    size_t StateFieldsSize() const override { return 256 + 16; }
    void ValidateState(int32_t bits, const uint8_t* fields, size_t size) override;

  private:
    int32_t position_ = 0;
    int32_t lastIndex_ = 0;
    uint16_t stepTable_[256] = {};
    uint8_t register_[256] = {};
};

}  // namespace qvx
