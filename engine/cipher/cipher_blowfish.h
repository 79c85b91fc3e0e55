// Blowfish: 64-bit block, 16 rounds, keys of 1 to 56 bytes.
#pragma once

#include "engine/cipher/cipher.h"

namespace qvx {

namespace blowfish {
// The starting schedule, in the order Init copies it: 18 P words, then four boxes of 256 words.
extern const uint32_t kPiWords[18 + 4 * 256];
}

class TCipher_Blowfish : public TCipher {
  public:
    explicit TCipher_Blowfish(TProtection* chained = nullptr);
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }

    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    // Covers a single chain; ChainBlocksTwice and ChainBlocksEach keep the base's
    // one-after-the-other behaviour.
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

}  // namespace qvx
