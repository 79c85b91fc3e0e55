/*
 * Runs a block cipher over buffers in eight chaining modes and acts as a step in a chain of
 * protections. Keying runs from InitBegin to InitEnd, which sets the flag that the chained calls
 * check; InitKey derives the key from a password. Chain picks a routine by mode, and feedback_
 * carries the state from call to call until Done() returns it to the initialization vector.
 * Schedule, work block, vector and feedback share one allocation, which Protect() overwrites. A
 * registry of cipher classes and their cached test vectors complete the code.
 */
#include "engine/cipher/cipher.h"


#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

#include "engine/cipher/checksums.h"
#include "engine/cipher/class_registry.h"
#include "engine/cipher/cipher_chain.h"
#include "engine/cipher/string_format.h"
#include "platform/os/format.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

constexpr size_t kAlign = 64;
// RunEach and RunTwice copy the feedback into stack arrays of this size, so a cipher's block must
// not be larger.
constexpr size_t kMaxBlockSize = 32;

size_t RoundUp(size_t n) {
    return (n + 31) / 32 * 32;
}

}  // namespace

TCipher::TCipher(const TCipherContext& context, TProtection* chained)
    : TProtection(chained), context_(context), hashClass_(&DefaultHashClass()) {
    size_t block = RoundUp(static_cast<size_t>(context_.blockSize));
    size_t schedule = RoundUp(static_cast<size_t>(context_.scheduleSize));
    // One schedule and three blocks, each rounded up to a multiple of 32 so that every region
    // starts 32-byte aligned. A 16-byte block and a 100-byte schedule take 128 + 3 * 32 = 224
    // bytes.
    storageSize_ = schedule + 3 * block;
    storage_ = static_cast<uint8_t*>(::operator new(storageSize_, std::align_val_t(kAlign)));
    schedule_ = storage_;
    workBlock_ = schedule_ + schedule;
    initVector_ = workBlock_ + block;
    feedback_ = initVector_ + block;
    std::memset(storage_, 0, storageSize_);
    Protect();
}

TCipher::~TCipher() {
    Protect();
    // Protect() leaves 0xFF in the vector and feedback and does not reach the padding from
    // rounding, so the whole allocation is zeroed as well.
    SecureZero(storage_, storageSize_);
    ::operator delete(storage_, std::align_val_t(kAlign));
}

void TCipher::SetMode(uint8_t mode) {
    if (mode > cmCFB8MAC)
        throw ECipherException(kCipherErrorBadMode,
                               Format("%s: unknown chaining mode %d", ClassName(), mode));
    mode_ = static_cast<TCipherMode>(mode);
}

void TCipher::SetFlag(int index, bool value) {
    if (value)
        flags_ |= 1u << index;
    else
        flags_ &= ~(1u << index);
}

// Drops the key and clears both state flags. The vector and feedback must end as 0xFF blocks:
// InitEnd builds the default vector from that fill, so another value would change the result of
// all encryption without an explicit vector.
void TCipher::Protect() {
    SetFlag(0, false);
    SetFlag(1, false);
    const size_t b = static_cast<size_t>(BlockSize());
    const size_t s = static_cast<size_t>(ScheduleSize());
    for (uint8_t fill : {0xAA, 0x55}) {
        std::memset(initVector_, fill, b);
        std::memset(feedback_, fill, b);
        std::memset(workBlock_, fill, b);
        std::memset(schedule_, fill, s);
    }
    std::memset(initVector_, 0xFF, b);
    std::memset(feedback_, 0xFF, b);
    SecureZero(workBlock_, b);
    SecureZero(schedule_, s);
}

// Wipes the old key before checking the new one, so a refused key leaves the cipher unkeyed.
// Returns the number of key bytes to use: with KeySize() 16, a length of 20 gives 16, while a
// negative length counts as empty and throws.
int32_t TCipher::InitBegin(int32_t keyLength, const void* key) {
    SetFlag(1, false);
    Protect();
    if (keyLength < 0) keyLength = 0;
    if (keyLength > KeySize()) keyLength = KeySize();
    if (keyLength == 0 || !key)
        throw ECipherException(kCipherErrorEmptyKey,
                               Format("%s cannot be keyed with an empty key.", ClassName()));
    return keyLength;
}

// Without a vector, the 0xFF block left by Protect() is encoded and becomes the vector. That uses
// the key schedule, so the schedule must be complete before this call.
void TCipher::InitEnd(const void* iv) {
    const size_t b = static_cast<size_t>(BlockSize());
    if (iv)
        std::memmove(initVector_, iv, b);
    else
        EncodeBlock(initVector_);
    std::memcpy(feedback_, initVector_, b);
    SetFlag(1, true);
}

// Returns the feedback to the vector for the next message and keeps the old feedback, such as a
// MAC result, in the work block. When the two already match nothing is copied, so a second call in
// a row does not overwrite it.
void TCipher::Done() {
    const size_t b = static_cast<size_t>(BlockSize());
    if (std::memcmp(initVector_, feedback_, b) != 0) {
        std::memcpy(workBlock_, feedback_, b);
        std::memcpy(feedback_, initVector_, b);
    }
}

THash& TCipher::GetHash() {
    if (!hash_) hash_ = hashClass_->create(nullptr);
    return *hash_;
}

void TCipher::SetHashClass(const THashClass* cls) {
    if (!cls) cls = &DefaultHashClass();
    if (cls == hashClass_) return;
    hash_.reset();
    hashClass_ = cls;
}

// The key is the start of the password's digest: a 20-byte digest for a 32-byte key supplies 20
// bytes, a 32-byte digest for a 16-byte key is cut to 16. Encrypting the digest can move the
// feedback, so Done() sets it back. GetHash() stands outside the try block, so if it throws, the
// current key is untouched.
void TCipher::InitKey(std::string_view password, const void* iv) {
    THash& hash = GetHash();
    try {
        hash.Reset();
        hash.Update(password.data(), static_cast<int32_t>(password.size()));
        hash.Finish();
        int32_t n = std::min(hash.DigestSize(), KeySize());
        Init(hash.Digest(), n, iv);
        EncryptChained(hash.Digest(), hash.Digest(), hash.DigestSize());
    } catch (...) {
        // No plain key material may stay behind when key setup fails.
        SecureZero(hash.Digest(), static_cast<size_t>(hash.DigestSize()));
        Protect();
        throw;
    }
    Done();
    SetFlag(0, true);
}

void TCipher::CheckInitialized() const {
    if (!GetFlag(1))
        throw ECipherException(
            kCipherErrorNotInitialized,
            Format("%s is not initialized call Init() or InitKey() before.", ClassName()));
}

// The count is in blocks, not bytes. Block sizes other than 8, 16 and 24 take the general loop.
void TCipher::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    auto enc = [this](uint8_t* b) { EncodeBlock(b); };
    auto dec = [this](uint8_t* b) { DecodeBlock(b); };
    switch (BlockSize()) {
        case 8:
            encrypt ? chain::EncryptBlocks<8>(mode_, feedback_, source, dest, count, enc)
                    : chain::DecryptBlocks<8>(mode_, feedback_, source, dest, count, dec);
            break;
        case 16:
            encrypt ? chain::EncryptBlocks<16>(mode_, feedback_, source, dest, count, enc)
                    : chain::DecryptBlocks<16>(mode_, feedback_, source, dest, count, dec);
            break;
        case 24:
            encrypt ? chain::EncryptBlocks<24>(mode_, feedback_, source, dest, count, enc)
                    : chain::DecryptBlocks<24>(mode_, feedback_, source, dest, count, dec);
            break;
        default: {
            const int32_t b = BlockSize();
            std::vector<uint8_t> t(static_cast<size_t>(b)), c(static_cast<size_t>(b));
            for (size_t k = 0; k < count; ++k, source += b, dest += b) {
                if (mode_ == cmECB) {
                    std::memmove(dest, source, static_cast<size_t>(b));
                    encrypt ? EncodeBlock(dest) : DecodeBlock(dest);
                } else if (encrypt) {
                    XorBytes(source, feedback_, b, t.data());
                    EncodeBlock(t.data());
                    // CBC keeps the ciphertext block as feedback, while this mode XORs it into the
                    // old feedback: 0x0F with ciphertext 0xF0 becomes 0xFF, where CBC would keep
                    // 0xF0. The decrypting branch has to take the same step to stay in line.
                    if (mode_ == cmCTS)
                        XorBytes(feedback_, t.data(), b, feedback_);
                    else
                        std::memcpy(feedback_, t.data(), static_cast<size_t>(b));
                    std::memcpy(dest, t.data(), static_cast<size_t>(b));
                } else {
                    // The ciphertext is saved because dest may be source, and the feedback still
                    // needs it after dest is written.
                    std::memcpy(c.data(), source, static_cast<size_t>(b));
                    std::memcpy(t.data(), source, static_cast<size_t>(b));
                    DecodeBlock(t.data());
                    XorBytes(t.data(), feedback_, b, dest);
                    if (mode_ == cmCTS)
                        XorBytes(feedback_, c.data(), b, feedback_);
                    else
                        std::memcpy(feedback_, c.data(), static_cast<size_t>(b));
                }
            }
            SecureZero(t.data(), t.size());
        }
    }
}

// Tail of modes 0, 1 (both directions) and 4 after the whole blocks.
void TCipher::EncryptTail(const uint8_t* source, uint8_t* dest, int32_t t) {
    const int32_t b = BlockSize();
    if (mode_ == cmECB) {
        // Only t bytes are replaced and the rest keeps what the work block held, so repeating an
        // output needs the same work block as before.
        std::memmove(workBlock_, source, static_cast<size_t>(t));
        EncodeBlock(workBlock_);
        std::memcpy(dest, workBlock_, static_cast<size_t>(t));
        return;
    }
    // The encoded feedback serves as key stream for the last bytes. XOR undoes itself, so both
    // directions run this same code and neither needs DecodeBlock.
    std::memcpy(workBlock_, feedback_, static_cast<size_t>(b));
    EncodeBlock(workBlock_);
    XorBytes(source, workBlock_, t, dest);
    XorBytes(workBlock_, feedback_, b, feedback_);
}

// Modes 2 (CFB8), 3 (OFB8) and 7 (CFB8 MAC), one byte at a time.
void TCipher::ChainBytes(bool encrypt, const uint8_t* source, uint8_t* dest, int32_t size) {
    const size_t b = static_cast<size_t>(BlockSize());
    for (int32_t i = 0; i < size; ++i) {
        // Every byte costs one EncodeBlock, in decryption too. The first byte of the result is the
        // key stream; the feedback then drops its first byte and gains a new last one.
        std::memcpy(workBlock_, feedback_, b);
        EncodeBlock(workBlock_);
        uint8_t in = source[i];
        uint8_t out = in ^ workBlock_[0];
        std::memmove(feedback_, feedback_ + 1, b - 1);
        switch (mode_) {
            case cmCFB8:
                // Both directions must feed back the ciphertext byte, which is the output when
                // encrypting and the input when decrypting.
                feedback_[b - 1] = encrypt ? out : in;
                dest[i] = out;
                break;
            case cmOFB8:
                feedback_[b - 1] = workBlock_[0];
                dest[i] = out;
                break;
            default:  // cmCFB8MAC
                feedback_[b - 1] = out;
                break;
        }
    }
}

// Modes 5 (CTS MAC) and 6 (CBC MAC): only the feedback changes.
void TCipher::ChainMac(const uint8_t* source, int32_t size) {
    const int32_t b = BlockSize();
    int32_t done = 0;
    for (; done + b <= size; done += b) {
        XorBytes(source + done, feedback_, b, workBlock_);
        EncodeBlock(workBlock_);
        if (mode_ == cmCTSMAC)
            XorBytes(workBlock_, feedback_, b, feedback_);
        else
            std::memcpy(feedback_, workBlock_, static_cast<size_t>(b));
    }
    if (done < size) {
        std::memcpy(workBlock_, feedback_, static_cast<size_t>(b));
        EncodeBlock(workBlock_);
        XorBytes(workBlock_, feedback_, b, feedback_);
    }
}

void TCipher::EncryptChained(const void* source, void* dest, int32_t size) {
    Chain(true, source, dest, size);
}

// The MAC modes decrypt as they encrypt: they only accumulate the digest.
void TCipher::DecryptChained(const void* source, void* dest, int32_t size) {
    Chain(false, source, dest, size);
}

// Encrypts source into once and once into twice, both passes from the same starting feedback.
// ChainBlocksTwice has no tail handling, so it gets only whole blocks in the CTS, CBC and ECB
// modes.
void TCipher::EncryptChainedTwice(const void* source, void* once, void* twice, int32_t size) {
    CheckInitialized();
    if (size <= 0) return;
    const int32_t b = BlockSize();
    if ((mode_ == cmCTS || mode_ == cmCBC || mode_ == cmECB) && size % b == 0) {
        ChainBlocksTwice(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(once),
                         static_cast<uint8_t*>(twice), static_cast<size_t>(size / b));
        return;
    }
    RunTwice([&](bool first) {
        first ? Chain(true, source, once, size) : Chain(true, once, twice, size);
    });
}

void TCipher::ChainBlocksTwice(const uint8_t* source, uint8_t* once, uint8_t* twice, size_t count) {
    RunTwice([&](bool first) {
        first ? ChainBlocks(true, source, once, count) : ChainBlocks(true, once, twice, count);
    });
}

void TCipher::EncryptChainedEach(uint8_t* const* buffers, size_t count, int32_t size) {
    CheckInitialized();
    if (size <= 0 || count == 0) return;
    const int32_t b = BlockSize();
    if ((mode_ == cmCTS || mode_ == cmCBC || mode_ == cmECB) && size % b == 0) {
        ChainBlocksEach(buffers, count, static_cast<size_t>(size / b));
        return;
    }
    RunEach(count, [&](size_t i) { Chain(true, buffers[i], buffers[i], size); });
}

void TCipher::ChainBlocksEach(uint8_t* const* buffers, size_t count, size_t blocks) {
    RunEach(count, [&](size_t i) { ChainBlocks(true, buffers[i], buffers[i], blocks); });
}

// With three buffers, each starts from the saved state and the cipher is left as the third one
// leaves it. The first round needs no restore, since the state is still the saved one.
template <class Body>
void TCipher::RunEach(size_t count, Body body) {
    // The work block too: mode 4's tail takes the bytes it leaves.
    const auto b = static_cast<size_t>(BlockSize());
    uint8_t start[kMaxBlockSize], work[kMaxBlockSize];
    std::memcpy(start, feedback_, b);
    std::memcpy(work, workBlock_, b);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            std::memcpy(feedback_, start, b);
            std::memcpy(workBlock_, work, b);
        }
        body(i);
    }
    SecureZero(start, sizeof start);
    SecureZero(work, sizeof work);
}

// From feedback S the first pass leads to A. S is put back for the second pass and A at the end,
// so the feedback finishes as after the first pass alone.
template <class Body>
void TCipher::RunTwice(Body body) {
    const auto b = static_cast<size_t>(BlockSize());
    uint8_t start[kMaxBlockSize], end[kMaxBlockSize];
    std::memcpy(start, feedback_, b);
    body(true);
    std::memcpy(end, feedback_, b);
    std::memcpy(feedback_, start, b);
    body(false);
    std::memcpy(feedback_, end, b);
    SecureZero(start, sizeof start);
    SecureZero(end, sizeof end);
}

// Feedback carries over between calls, so a message may come in pieces. In the block modes each
// piece but the last must be a multiple of the block size, because a tail is handled differently:
// with 16-byte blocks, 20 bytes are 16 chained and 4 in EncryptTail.
void TCipher::Chain(bool encrypt, const void* source, void* dest, int32_t size) {
    CheckInitialized();
    if (size <= 0) return;
    auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(dest);
    switch (mode_) {
        case cmCTS:
        case cmCBC:
        case cmECB: {
            const int32_t b = BlockSize();
            int32_t whole = size / b * b;
            ChainBlocks(encrypt, src, dst, static_cast<size_t>(size / b));
            if (whole < size) EncryptTail(src + whole, dst + whole, size - whole);
            break;
        }
        case cmCFB8:
        case cmOFB8:
            ChainBytes(encrypt, src, dst, size);
            break;
        case cmCFB8MAC:
            ChainBytes(true, src, dst, size);
            break;
        case cmCTSMAC:
        case cmCBCMAC:
            ChainMac(src, size);
            break;
    }
}

// Calculating keeps the feedback running from one action to the next. Wiping scrambles it from the
// clock, so the overwriting data does not start from the stored vector; other actions return to
// that vector.
void TCipher::Restart(TProtectionAction action) {
    if (action == actCalculate) return;
    if (action == actWipe)
        LcgScrambleBuffer(ClockSeed(), feedback_, BlockSize());
    else
        Done();
}

void TCipher::BeginAction(TProtectionAction action) {
    CheckInitialized();
    Restart(action);
    TProtection::BeginAction(action);
}

void TCipher::EndAction(TProtectionAction action) {
    TProtection::EndAction(action);
    Restart(action);
}

// Decoding decrypts before the base class step, and the other actions encrypt after it. The order
// has to be mirrored, so that the layer applied last comes off first.
void TCipher::ProcessChunk(void* buffer, int32_t size, TProtectionAction action) {
    if (action == actDecode) {
        if (Allows(action)) DecryptChained(buffer, buffer, size);
        TProtection::ProcessChunk(buffer, size, action);
        return;
    }
    TProtection::ProcessChunk(buffer, size, action);
    if (Allows(action)) EncryptChained(buffer, buffer, size);
}

Ref<TCipher> CreateCipher(const TCipherClass& cls, std::string_view password,
                          TProtection* chained) {
    Ref<TCipher> cipher = cls.create(chained);
    // With an empty password the cipher is returned unkeyed, and chained calls throw until it has
    // been keyed.
    if (!password.empty()) cipher->InitKey(password, nullptr);
    return cipher;
}

// Encrypts the first blockSize bytes of the test input under a key from that same input, at most
// 32 bytes: a keySize of 56 uses 32, one of 16 uses 16. The result is computed once per class and
// kept, so the pointer stays valid. The lock is held throughout, so create() and Init() must not
// call this method.
const uint8_t* TCipherClass::TestVector() const {
    static std::mutex lock;
    static std::list<std::pair<const TCipherClass*, std::vector<uint8_t>>>
        vectors;  // stable addresses
    std::lock_guard guard(lock);
    for (auto& [cls, block] : vectors)
        if (cls == this) return block.data();
    Ref<TCipher> cipher = create(nullptr);
    cipher->SetMode(cmECB);
    cipher->Init(LibraryTestInput(), std::min(context.keySize, kLibraryTestInputSize), nullptr);
    std::vector<uint8_t> block(LibraryTestInput(), LibraryTestInput() + context.blockSize);
    cipher->EncryptChained(block.data(), block.data(), context.blockSize);
    vectors.emplace_back(this, std::move(block));
    return vectors.back().second.data();
}

// ---- registry

// Defined with the cipher family: the classes registered at start-up, in order.
std::vector<std::pair<const TCipherClass*, const char*>> BuiltinCipherClasses();

namespace {
// Built on first use with the built-in classes added first, so a class registered by a caller
// comes after them. The registry is never deleted and stays usable while static objects are being
// destroyed.
TClassRegistry<TCipherClass>& TheCipherRegistry() {
    static auto* registry = [] {
        auto* r = new TClassRegistry<TCipherClass>;
        for (auto& [cls, name] : BuiltinCipherClasses()) r->Add(cls, name, "");
        return r;
    }();
    return *registry;
}
}  // namespace

bool RegisterCipher(const TCipherClass* cls, std::string_view name, std::string_view description) {
    if (!cls) return false;
    TheCipherRegistry().Add(cls, name, description);
    return true;
}

std::vector<TCipherRegistryEntry> CipherList() {
    return TheCipherRegistry().List();
}

const TCipherClass* FindCipherClass(std::string_view shortName) {
    return TheCipherRegistry().Find(shortName);
}

}  // namespace qvx
