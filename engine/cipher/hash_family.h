// The library's hashes: the MD4 family (MD4, MD5, SHA, SHA-1, RIPEMD-128/160/
// 256/320), the Square hash and the checksums.
#pragma once

#include <cstdint>

#include "engine/cipher/hash.h"
#include "platform/os/secret.h"

namespace qvx {

// The constructor and class descriptor every hash class declares.
#define QVX_HASH_CLASS_INFO(Name, Parent)                              \
  public:                                                              \
    explicit Name(TProtection* chained = nullptr) : Parent(chained) {} \
    static const THashClass kClass;                                    \
    const THashClass& Class() const override {                         \
        return kClass;                                                 \
    }

// MD4 and its descendants share the 64-byte block buffer and ten chaining words.
class THash_MD4 : public THash {
  public:
    explicit THash_MD4(TProtection* chained = nullptr) : THash(chained) {}
    // Wipes the chaining words and the buffered input.
    ~THash_MD4() override;
    static const THashClass kClass;
    const THashClass& Class() const override { return kClass; }

    void Reset() override;
    void Update(const void* data, int32_t size) override;
    void Finish() override;
    // Exposes the chaining words themselves, so writing through the pointer changes the state that
    // the next block starts from. TMAC keys the hash this way.
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(digestWords_); }
    // Folds one 64-byte block into digestWords_. Update may pass the caller's memory directly, so
    // the block can have any alignment.
    virtual void TransformBlock(const uint8_t* block);

  protected:
    // Affects only the length field that Finish appends; the byte order of the message words is up
    // to TransformBlock.
    virtual bool BigEndianLength() const { return false; }
    // Class-specific start values over the common ones, before the protection runs.
    virtual void StartWords() {}
    // Runs after the last block and before the protection, for classes whose words need
    // rearranging into digest order.
    virtual void FinishWords() {}

    // The low six bits also tell how much of block_ is filled.
    uint64_t byteCount_ = 0;  // 64-bit, so inputs past 4 GiB keep the published digest
    // Holds the bytes of an unfinished block between calls to Update.
    uint8_t block_[64] = {};
    // Ten words suit the largest digest, RIPEMD-320 with 40 bytes. The smaller hashes use the
    // first four, five or eight, and DigestSize() limits what callers read.
    uint32_t digestWords_[10] = {};
};

// Takes its start words, buffering and padding from THash_MD4 and replaces only the block
// function.
class THash_MD5 : public THash_MD4 {
    QVX_HASH_CLASS_INFO(THash_MD5, THash_MD4)
    void TransformBlock(const uint8_t* block) override;
};

// Two parallel lines of four words, both started from the same state and merged after each block.
class THash_RipeMD128 : public THash_MD4 {
    QVX_HASH_CLASS_INFO(THash_RipeMD128, THash_MD4)
    void TransformBlock(const uint8_t* block) override;
};

// Like RIPEMD-128 but with five-word lines and a fifth round.
class THash_RipeMD160 : public THash_MD4 {
    QVX_HASH_CLASS_INFO(THash_RipeMD160, THash_MD4)
    void TransformBlock(const uint8_t* block) override;
};

// Keeps its two four-word lines apart, so the state is eight words, and the second line needs
// start values of its own.
class THash_RipeMD256 : public THash_MD4 {
    QVX_HASH_CLASS_INFO(THash_RipeMD256, THash_MD4)
  protected:
    void StartWords() override;

  public:
    void TransformBlock(const uint8_t* block) override;
};

// Uses all ten common start words as they are, so it needs no StartWords.
class THash_RipeMD320 : public THash_MD4 {
    QVX_HASH_CLASS_INFO(THash_RipeMD320, THash_MD4)
    void TransformBlock(const uint8_t* block) override;
};

// Shares the five-word state size and start values with RIPEMD-160, but not its block function.
class THash_SHA : public THash_RipeMD160 {
    QVX_HASH_CLASS_INFO(THash_SHA, THash_RipeMD160)
    void TransformBlock(const uint8_t* block) override;

  protected:
    // Reset reaches this call, so a Reset must precede the first block: it is what selects the
    // schedule variant as well as the start words.
    void StartWords() override { rotateSchedule_ = false; }
    bool BigEndianLength() const override { return true; }
    void FinishWords() override;
    // Tells TransformBlock whether the expanded message words are rotated by one bit, the sole
    // difference between SHA and SHA-1.
    bool rotateSchedule_ = false;
};

class THash_SHA1 : public THash_SHA {
    QVX_HASH_CLASS_INFO(THash_SHA1, THash_SHA)
  protected:
    void StartWords() override { rotateSchedule_ = true; }
};

// Hash on the Square block cipher: 16-byte blocks, the digest keys the cipher.
class THash_Square : public THash {
  public:
    explicit THash_Square(TProtection* chained = nullptr) : THash(chained) {}
    ~THash_Square() override;
    static const THashClass kClass;
    const THashClass& Class() const override { return kClass; }
    void Reset() override;
    void Update(const void* data, int32_t size) override;
    void Finish() override;
    // As in THash_MD4, the live state and not a copy.
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(digestWords_); }

  private:
    void Compress(const uint8_t* block);
    uint64_t byteCount_ = 0;  // 64-bit, so inputs past 4 GiB keep the published digest
    uint8_t block_[16] = {};
    uint32_t digestWords_[4] = {};
};

// Adds no behaviour; it sets the checksums apart from the other hashes by type.
class TChecksum : public THash {
  public:
    using THash::THash;
};

// The running value is also the digest, so its bytes appear in the machine's order.
class THash_XOR16 : public TChecksum {
  public:
    explicit THash_XOR16(TProtection* chained = nullptr) : TChecksum(chained) {}
    ~THash_XOR16() override { SecureZero(&value_, sizeof value_); }
    static const THashClass kClass;
    const THashClass& Class() const override { return kClass; }
    void Reset() override;
    void Update(const void* data, int32_t size) override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(&value_); }
    // Reads the checksum as a number; after Finish it includes the effect of a chained protection.
    uint16_t Value() const { return value_; }

  protected:
    uint16_t value_ = 0;
};

class THash_XOR32 : public TChecksum {
  public:
    explicit THash_XOR32(TProtection* chained = nullptr) : TChecksum(chained) {}
    ~THash_XOR32() override { SecureZero(&value_, sizeof value_); }
    static const THashClass kClass;
    const THashClass& Class() const override { return kClass; }
    void Reset() override;
    void Update(const void* data, int32_t size) override;
    uint8_t* Digest() override { return reinterpret_cast<uint8_t*>(&value_); }
    uint32_t Value() const { return value_; }

  protected:
    uint32_t value_ = 0;
};

// Borrows the 32-bit value and its access methods from THash_XOR32 and replaces the arithmetic.
class THash_CRC32 : public THash_XOR32 {
    QVX_HASH_CLASS_INFO(THash_CRC32, THash_XOR32)
    void Reset() override;
    void Update(const void* data, int32_t size) override;
    // Inverts the running value in place, so calling it twice without a Reset flips the bits back.
    void Finish() override;
};

class THash_CRC16_CCITT : public THash_XOR16 {
    QVX_HASH_CLASS_INFO(THash_CRC16_CCITT, THash_XOR16)
    void Reset() override;
    void Update(const void* data, int32_t size) override;
};

// Overrides Update alone; the start value and Finish are inherited.
class Thash_CRC16_Standard : public THash_XOR16 {
    QVX_HASH_CLASS_INFO(Thash_CRC16_Standard, THash_XOR16)
    void Update(const void* data, int32_t size) override;
};

#undef QVX_HASH_CLASS_INFO

}  // namespace qvx
