// The last buffers one keyed cipher encrypted or decrypted, each beside its
// result. Under fixed settings every call starts from the IV, so the same input
// always gives the same output: a buffer seen again (a page image written again
// unchanged, or passed through the encryption a second time) is answered from
// here instead of running the chain. Plain forms are secrets: every entry is
// kept in wiped-on-release storage and overwritten in place when reused.
#pragma once

#include <array>
#include <cstdint>

#include "platform/os/secret.h"

namespace qvx {

class TQVXRecentCryptoResults {
  public:
    // Page-sized buffers are the ones repeated; tiny ones cost more to remember
    // than to process, and the bound above keeps the memory small (at most
    // kCapacity pairs of kMaxSize bytes; 128 KiB for 4 KiB pages).
    static constexpr int32_t kMinSize = 512;
    static constexpr int32_t kMaxSize = 16 * 1024;
    static constexpr size_t kCapacity = 16;

    static bool Remembers(int32_t size) { return size >= kMinSize && size <= kMaxSize; }

    // Replaces the buffer's contents with the remembered result of encrypting
    // (or decrypting) them; false, with the buffer untouched, when none is known.
    bool Recall(bool encrypt, uint8_t* buffer, int32_t size);

    // Storage for a new pair of a remembered size: the least recently used
    // entry, now the most recent, ignored by Recall until Publish.
    struct Slot {
        uint8_t* plain;
        uint8_t* cipher;
        int index;
    };
    Slot Claim(int32_t size);
    void Publish(const Slot& slot) { entries_[static_cast<size_t>(slot.index)].valid = true; }

  private:
    struct Entry {
        SecretBuffer plain;
        SecretBuffer cipher;
        uint64_t lastUse = 0;
        bool valid = false;
    };
    std::array<Entry, kCapacity> entries_;
    uint64_t clock_ = 0;
};

}  // namespace qvx
