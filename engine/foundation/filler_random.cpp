/*
 * Produces random bytes by encrypting a running counter with AES under a key that changes on every
 * call. FillFillerRandom sends a request either to the system generator or to the calling thread's
 * own generator, which therefore needs no lock. Fill reseeds when due, writes the output and then
 * replaces its key.
 */
#include "engine/foundation/filler_random.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "engine/cipher/cipher_rijndael.h"
#include "platform/os/secret.h"
#include "platform/os/system_random.h"

namespace qvx {
namespace {

constexpr int32_t kKeyBytes = 32;
constexpr size_t kBlock = 16;

// Bumped in the child of every fork, so that a child never repeats its
// parent's output.
std::atomic<uint64_t> forkGeneration{0};
[[maybe_unused]] const int kForkHandler =
    pthread_atfork(nullptr, nullptr, [] { ++forkGeneration; });

class TFillerGenerator {
  public:
    void Fill(uint8_t* out, size_t size) {
        if (!cipher_ || produced_ >= kFillerReseedBytes || generation_ != forkGeneration.load())
            Reseed();
        // For 40 bytes, two blocks go straight to the output and three more into extra: 8 bytes of
        // the first finish the output, the last two become the next key.
        const size_t whole = size / kBlock * kBlock;
        Counters(out, whole);
        Encrypt(out, whole);
        // The tail and the next key come from the blocks after the output's.
        alignas(16) uint8_t extra[kBlock + kKeyBytes];
        Counters(extra, sizeof extra);
        Encrypt(extra, sizeof extra);
        std::memcpy(out + whole, extra, size - whole);
        cipher_->Init(extra + kBlock, kKeyBytes, nullptr);
        SecureZero(extra, sizeof extra);
        produced_ += size;
    }

  private:
    void Reseed() {
        uint8_t key[kKeyBytes];
        FillSystemRandom(key, sizeof key);
        if (!cipher_) {
            cipher_ = CreateCipher(TCipher_Rijndael::kClass);
            // In ECB mode each counter block is encrypted independently, which yields the
            // counter-mode stream.
            cipher_->SetMode(cmECB);
        }
        cipher_->Init(key, kKeyBytes, nullptr);
        SecureZero(key, sizeof key);
        // Only a reseed restarts the counter; the key change at the end of Fill lets it run on.
        counter_ = 0;
        produced_ = 0;
        generation_ = forkGeneration.load();
    }

    // Consecutive counter values, one a block (a new key restarts them).
    void Counters(uint8_t* out, size_t size) {
        std::memset(out, 0, size);
        for (size_t i = 0; i < size; i += kBlock, ++counter_)
            std::memcpy(out + i, &counter_, sizeof counter_);
    }

    void Encrypt(uint8_t* data, size_t size) {
        cipher_->EncryptChained(data, data, static_cast<int32_t>(size));
    }

    Ref<TCipher> cipher_;
    uint64_t counter_ = 0;
    size_t produced_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace

void FillFillerRandom(void* buffer, size_t size) {
    if (size == 0) return;
    // The size limit also keeps the int32_t cast in Encrypt in range.
    if (!RijndaelUsesAesNi() || size > kFillerReseedBytes) {
        FillSystemRandom(buffer, size);
        return;
    }
    thread_local TFillerGenerator generator;
    generator.Fill(static_cast<uint8_t*>(buffer), size);
}

}  // namespace qvx
