// Rijndael with a 128-bit block (AES-128/192/256 by key length), with an AES-NI
// path where the processor has it and a portable table path beside it.
#pragma once

#include "engine/cipher/cipher.h"

namespace qvx {

class TCipher_Rijndael : public TCipher {
  public:
    explicit TCipher_Rijndael(TProtection* chained = nullptr);
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }

    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;
    int32_t Rounds() const { return rounds_; }

    bool InterleavesTwoChains() const override;

  protected:
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
    void ChainBlocksTwice(const uint8_t* source, uint8_t* once, uint8_t* twice,
                          size_t count) override;
    void ChainBlocksEach(uint8_t* const* buffers, size_t count, size_t blocks) override;

  private:
    int32_t rounds_ = 0;
};

// Whether Rijndael uses AES-NI; it can be turned off (e.g. to compare both
// paths) and only turned on where the processor supports it.
bool RijndaelUsesAesNi();
void SetRijndaelAesNi(bool enabled);
bool ProcessorHasAesNi();

}  // namespace qvx
