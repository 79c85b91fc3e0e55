// DES and the library's DES compositions: two- and three-key EDE on the 8-byte
// block, and the block-widened variants that run DES over 8-byte units of a
// 16- or 24-byte block and exchange words between the three stages.
#pragma once

#include "engine/cipher/cipher.h"

namespace qvx {

// Schedules are kept in 128-byte slots: 16 rounds of two 32-bit subkey words.
class TCipher_1DES : public TCipher {
  public:
    // The type of the first argument picks the overload: the context goes to the protected
    // constructor, which hands it to TCipher. Derived classes enter through that same protected
    // constructor with a context of their own.
    explicit TCipher_1DES(TProtection* chained = nullptr) : TCipher_1DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    // kClass is static, and each derived class hides it with its own, so the virtual Class() has
    // to be overridden alongside it. Without the override a derived object would answer with the
    // description of its base.
    const TCipherClass& Class() const override { return kClass; }

    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    TCipher_1DES(const TCipherContext& context, TProtection* chained) : TCipher(context, chained) {}
    // One slot is 32 words of four bytes, so Slot(2) starts at byte 256 of the key schedule. The
    // index is not checked and has to stay within the schedule the object was given.
    const uint32_t* Slot(int index) {
        return reinterpret_cast<const uint32_t*>(KeySchedule()) + 32 * index;
    }
    // Writes the encrypting or decrypting schedule of the 8-byte key into a slot.
    void MakeSlot(int index, const uint8_t* key, bool decrypt);
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

class TCipher_2DES : public TCipher_1DES {
  public:
    explicit TCipher_2DES(TProtection* chained = nullptr) : TCipher_2DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    TCipher_2DES(const TCipherContext& context, TProtection* chained)
        : TCipher_1DES(context, chained) {}
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

// Derives from TCipher_1DES rather than TCipher_2DES, so it shares the slot helpers but none of
// the two-key code.
class TCipher_3DES : public TCipher_1DES {
  public:
    explicit TCipher_3DES(TProtection* chained = nullptr) : TCipher_3DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;
    void Init(const void* key, int32_t keyLength, const void* iv) override;

  protected:
    TCipher_3DES(const TCipherContext& context, TProtection* chained)
        : TCipher_1DES(context, chained) {}
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

// Init is not overridden, so key setup and slot layout are those of TCipher_2DES. What differs is
// the block transform, which is why EncodeBlock, DecodeBlock and ChainBlocks are replaced
// together.
class TCipher_2DDES : public TCipher_2DES {
  public:
    // The unqualified kClass is this class's own, so the base part is built with the context of
    // the widened cipher and not with that of TCipher_2DES.
    explicit TCipher_2DDES(TProtection* chained = nullptr)
        : TCipher_2DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;

  protected:
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

class TCipher_3DDES : public TCipher_3DES {
  public:
    explicit TCipher_3DDES(TProtection* chained = nullptr)
        : TCipher_3DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;

  protected:
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

// A sibling of TCipher_3DDES: both keep the key setup of TCipher_3DES and replace its block
// transform.
class TCipher_3TDES : public TCipher_3DES {
  public:
    explicit TCipher_3TDES(TProtection* chained = nullptr)
        : TCipher_3DES(kClass.context, chained) {}
    static const TCipherClass kClass;
    const TCipherClass& Class() const override { return kClass; }
    void EncodeBlock(void* block) override;
    void DecodeBlock(void* block) override;

  protected:
    void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) override;
};

}  // namespace qvx
