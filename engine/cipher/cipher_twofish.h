// Twofish: 128-bit block, 128/192/256-bit keys (shorter keys zero-padded).
#pragma once

#include "engine/cipher/cipher.h"

namespace qvx {

// The key length changes only the work in Init; after it, blocks of any key size take the same
// path.
class TCipher_Twofish : public TCipher {
  public:
    explicit TCipher_Twofish(TProtection* chained = nullptr);
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }

    // Works in place on 16 bytes with the schedule from the latest Init.
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

}  // namespace qvx
