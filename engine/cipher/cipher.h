// TCipher: the base of the library's block ciphers. It owns the key schedule,
// the IV and the feedback register, keys from raw bytes or from a password
// through a hash, and chains buffers of any length in the library's eight modes.
//
// Typical use (what the engine's encryption layer does per buffer):
//   Ref<TCipher> c = CreateCipher(TCipher_Rijndael::kClass);
//   c->SetHashClass(&THash_RipeMD128::kClass);      // optional, default RIPEMD-256
//   c->SetMode(cmCTS);
//   c->InitKey(password, iv);   or   c->Init(key, keyLength, iv);
//   c->EncryptChained(buffer, buffer, size);         // or DecryptChained
// An IV of nullptr encrypts the all-0xFF block under the new key; passing
// c->InitVector() itself keeps the all-0xFF block as the IV.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cipher/hash.h"
#include "engine/cipher/protection.h"

namespace qvx {

enum TCipherMode : uint8_t {
    cmCTS = 0,  // the library's own chaining, not ciphertext stealing
    cmCBC = 1,
    cmCFB8 = 2,
    cmOFB8 = 3,
    cmECB = 4,
    cmCTSMAC = 5,
    cmCBCMAC = 6,
    cmCFB8MAC = 7,
};

class ECipherException : public std::runtime_error {
  public:
    ECipherException(int32_t errorCode, const std::string& message)
        : std::runtime_error(message), ErrorCode(errorCode) {}
    int32_t ErrorCode;
};

// Error codes of ECipherException.
constexpr int32_t kCipherErrorNotInitialized = 3;
constexpr int32_t kCipherErrorEmptyKey = 4;
constexpr int32_t kCipherErrorBadMode = 5;

struct TCipherContext {
    int32_t blockSize;
    int32_t keySize;
    int32_t scheduleSize;
};

class TCipher;

// A cipher class: its name, sizes and constructor.
struct TCipherClass {
    const char* className;  // "TCipher_Rijndael"
    TCipherContext context;
    Ref<TCipher> (*create)(TProtection* chained);
    // The class's encryption of the first block of LibraryTestInput() in mode 4,
    // keyed with Init over its first min(KeySize, 32) bytes.
    const uint8_t* TestVector() const;
};

// The constructor a cipher class names: a new T chained to the protection.
template <class T>
Ref<TCipher> NewCipherOf(TProtection* chained) {
    return Ref<TCipher>(new T(chained));
}

class TCipher : public TProtection {
  public:
    TCipher(const TCipherContext& context, TProtection* chained);

    virtual const TCipherClass& Class() const = 0;
    const char* ClassName() const override { return Class().className; }

    TCipherMode Mode() const { return mode_; }
    // Modes 0-7; another value raises ECipherException.
    void SetMode(uint8_t mode);
    int32_t BlockSize() const { return context_.blockSize; }
    int32_t KeySize() const { return context_.keySize; }
    int32_t ScheduleSize() const { return context_.scheduleSize; }

    uint8_t* InitVector() { return initVector_; }
    uint8_t* Feedback() { return feedback_; }
    uint8_t* WorkBlock() { return workBlock_; }

    // Flag 0: keyed through InitKey; flag 1: initialised (schedule and IV ready).
    virtual void SetFlag(int index, bool value);
    bool GetFlag(int index) const { return (flags_ >> index) & 1u; }

    virtual void EncodeBlock(void* block) = 0;
    virtual void DecodeBlock(void* block) = 0;
    // Keys from raw bytes; a longer key is cut to KeySize, an empty one refused.
    virtual void Init(const void* key, int32_t keyLength, const void* iv) = 0;
    // Keys from the first min(DigestSize, KeySize) bytes of the password's digest.
    void InitKey(std::string_view password, const void* iv);
    // Restarts the chaining at the IV.
    virtual void Done();
    // Wipes IV, feedback, work block and key schedule and clears both flags.
    virtual void Protect();

    THash& GetHash();
    void SetHashClass(const THashClass* cls);
    const THashClass& HashClass() const { return *hashClass_; }

    void EncryptChained(const void* source, void* dest, int32_t size);
    void DecryptChained(const void* source, void* dest, int32_t size);
    // Encrypts source into once as EncryptChained does, and once again into
    // twice, the second chain starting from the feedback the first started
    // from; the feedback ends as the first chain left it. Source may be once;
    // twice overlaps neither.
    void EncryptChainedTwice(const void* source, void* once, void* twice, int32_t size);
    // True where EncryptChainedTwice of whole blocks in modes 0, 1 and 4 costs
    // about one chain, both chains running interleaved.
    virtual bool InterleavesTwoChains() const { return false; }
    // Encrypts each of count buffers of size bytes in place, every one as
    // EncryptChained would from the state (feedback, work block) this call
    // starts from: the chains are independent, so a cipher may run several at
    // once. The state ends as the last buffer's chain left it. The buffers
    // must not overlap.
    void EncryptChainedEach(uint8_t* const* buffers, size_t count, int32_t size);

    void BeginAction(TProtectionAction action) override;
    void EndAction(TProtectionAction action) override;
    void ProcessChunk(void* buffer, int32_t size, TProtectionAction action) override;

  protected:
    ~TCipher() override;

    // Clears flag 1, wipes and returns the key length to use (cut to KeySize);
    // an empty key is refused with ECipherException, leaving the cipher wiped.
    int32_t InitBegin(int32_t keyLength, const void* key);
    void InitEnd(const void* iv);
    uint8_t* KeySchedule() { return schedule_; }

    // Whole blocks of modes 0, 1 and 4; ciphers override it with inlined block
    // functions. The base calls EncodeBlock / DecodeBlock.
    virtual void ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count);
    // Whole blocks of modes 0, 1 and 4 for EncryptChainedTwice; the base runs
    // one chain after the other.
    virtual void ChainBlocksTwice(const uint8_t* source, uint8_t* once, uint8_t* twice,
                                  size_t count);
    // Whole blocks of modes 0, 1 and 4 for EncryptChainedEach; the base runs
    // one chain after the other.
    virtual void ChainBlocksEach(uint8_t* const* buffers, size_t count, size_t blocks);

  private:
    // Runs body(true) and then body(false) from the same feedback, leaving
    // the feedback as the first run left it.
    template <class Body>
    void RunTwice(Body body);
    // Runs body(i) for i below count, each from the feedback and work block
    // the call started with; they end as the last run left them.
    template <class Body>
    void RunEach(size_t count, Body body);
    void CheckInitialized() const;
    void ChainBytes(bool encrypt, const uint8_t* source, uint8_t* dest, int32_t size);
    void Chain(bool encrypt, const void* source, void* dest, int32_t size);
    void ChainMac(const uint8_t* source, int32_t size);
    void EncryptTail(const uint8_t* source, uint8_t* dest, int32_t size);
    void Restart(TProtectionAction action);

    TCipherContext context_;
    TCipherMode mode_ = cmCTS;
    uint32_t flags_ = 0;
    Ref<THash> hash_;
    const THashClass* hashClass_;
    uint8_t* storage_ = nullptr;
    size_t storageSize_ = 0;
    uint8_t* schedule_ = nullptr;
    uint8_t* workBlock_ = nullptr;
    uint8_t* initVector_ = nullptr;
    uint8_t* feedback_ = nullptr;
};

// Creates a cipher of the class; a non-empty password keys it at once through
// the default hash (InitKey with no IV).
Ref<TCipher> CreateCipher(const TCipherClass& cls, std::string_view password = {},
                          TProtection* chained = nullptr);

// The cipher registry: entries "Name=Description" in registration order.
using TCipherRegistryEntry = TClassRegistryEntry<TCipherClass>;
bool RegisterCipher(const TCipherClass* cls, std::string_view name, std::string_view description);
std::vector<TCipherRegistryEntry> CipherList();
// Finds a class by its name without "TCipher_" ("Rijndael", "3TDES"), case-insensitively.
const TCipherClass* FindCipherClass(std::string_view shortName);

}  // namespace qvx
