#include "engine/foundation/recent_crypto_results.h"

#include <cstring>
#include <utility>

namespace qvx {

bool TQVXRecentCryptoResults::Recall(bool encrypt, uint8_t* buffer, int32_t size) {
    if (!Remembers(size)) return false;
    const auto n = static_cast<size_t>(size);
    for (Entry& e : entries_) {
        const SecretBuffer& input = encrypt ? e.plain : e.cipher;
        if (input.size() != n || std::memcmp(input.data(), buffer, n) != 0) continue;
        std::memcpy(buffer, (encrypt ? e.cipher : e.plain).data(), n);
        e.lastUse = ++clock_;
        return true;
    }
    return false;
}

void TQVXRecentCryptoResults::Remember(bool encrypt, SecretBuffer& input, const uint8_t* output,
                                       int32_t size) {
    if (!Remembers(size) || input.size() != static_cast<size_t>(size)) return;
    Entry* oldest = &entries_[0];
    for (Entry& e : entries_)
        if (e.lastUse < oldest->lastUse) oldest = &e;
    SecretBuffer& inputSide = encrypt ? oldest->plain : oldest->cipher;
    SecretBuffer& outputSide = encrypt ? oldest->cipher : oldest->plain;
    std::swap(inputSide, input);
    input.clear();
    outputSide.assign(output, static_cast<size_t>(size));
    oldest->lastUse = ++clock_;
}

}  // namespace qvx
