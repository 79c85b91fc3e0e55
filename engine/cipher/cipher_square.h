// Square: 128-bit block and key, 8 rounds.
#pragma once

#include "engine/cipher/cipher.h"

namespace qvx {

// Both block methods transform 16 bytes in place and read the schedule that Init writes.
class TCipher_Square : public TCipher {
  public:
    explicit TCipher_Square(TProtection* chained = nullptr);
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }

    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    // Applies the chaining mode and its feedback around the same block transform.
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

}  // namespace qvx
