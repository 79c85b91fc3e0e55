/*
 * Searches the remembered pairs in Recall; after a miss, a caller takes storage from Claim, fills
 * both forms and calls Publish, which lets Recall see the pair.
 */
#include "engine/foundation/recent_crypto_results.h"

#include <cstring>

namespace qvx {

bool TQVXRecentCryptoResults::Recall(bool encrypt, uint8_t* buffer, int32_t size) {
    if (!Remembers(size)) return false;
    const auto n = static_cast<size_t>(size);
    for (Entry& e : entries_) {
        const SecretBuffer& input = encrypt ? e.plain : e.cipher;
        if (!e.valid || input.size() != n || std::memcmp(input.data(), buffer, n) != 0) continue;
        std::memcpy(buffer, (encrypt ? e.cipher : e.plain).data(), n);
        e.lastUse = ++clock_;
        return true;
    }
    return false;
}

TQVXRecentCryptoResults::Slot TQVXRecentCryptoResults::Claim(int32_t size) {
    size_t oldest = 0;
    // An entry never claimed has lastUse 0 while the clock stamps from 1, so unused entries go
    // first; a tie keeps the lowest index.
    for (size_t i = 1; i < kCapacity; ++i)
        if (entries_[i].lastUse < entries_[oldest].lastUse) oldest = i;
    Entry& e = entries_[oldest];
    const auto n = static_cast<size_t>(size);
    if (e.plain.size() != n) {
        e.plain = SecretBuffer(n);
        e.cipher = SecretBuffer(n);
    }
    e.valid = false;
    e.lastUse = ++clock_;
    return {e.plain.data(), e.cipher.data(), static_cast<int>(oldest)};
}

}  // namespace qvx
