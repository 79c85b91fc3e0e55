// THash_Square: a 16-byte digest chained through the Square cipher, the
// current digest keying the transformation of each 16-byte block.
#include <algorithm>
#include <cstring>

#include "engine/cipher/hash_family.h"
#include "engine/cipher/square_core.h"
#include "platform/os/little_endian.h"
#include "platform/os/secret.h"

namespace qvx {
const THashClass THash_Square::kClass{"THash_Square", 16, &NewHashOf<THash_Square>};

THash_Square::~THash_Square() {
    SecureZero(digestWords_, sizeof digestWords_);
    SecureZero(block_, sizeof block_);
}

void THash_Square::Reset() {
    std::memset(block_, 0, sizeof block_);
    digestWords_[0] = 0x67452301, digestWords_[1] = 0xEFCDAB89;
    digestWords_[2] = 0x98BADCFE, digestWords_[3] = 0x10325476;
    byteCount_ = 0;
    ApplyProtection(true);
}

// Uses the current digest as the Square key, encrypts the block under it and stores the result as
// the new digest, so the outcome depends on every earlier block and on their order.
void THash_Square::Compress(const uint8_t* block) {
    uint32_t enc[square::kScheduleWords], dec[square::kScheduleWords];
    square::ExpandKey(Digest(), enc, dec);
    // Encrypt works in place and block may point straight into the caller's const data, so a copy
    // is encrypted.
    uint8_t out[16];
    std::memcpy(out, block, 16);
    square::Encrypt(enc, out);
    std::memcpy(digestWords_, out, 16);
    SecureZero(enc, sizeof enc);
    SecureZero(dec, sizeof dec);
}

void THash_Square::Update(const void* data, int32_t size) {
    if (size <= 0 || !data) return;
    auto* p = static_cast<const uint8_t*>(data);
    // Has to be taken before byteCount_ grows. With 5 bytes held and 30 arriving, 11 fill the
    // block, 16 are compressed straight from the input and 3 stay in block_.
    int32_t used = static_cast<int32_t>(byteCount_ & 15);
    byteCount_ += static_cast<uint64_t>(size);
    if (used > 0) {
        int32_t n = std::min(16 - used, size);
        std::memcpy(block_ + used, p, static_cast<size_t>(n));
        p += n;
        size -= n;
        if (used + n < 16) return;
        Compress(block_);
    }
    for (; size >= 16; size -= 16, p += 16) Compress(p);
    std::memcpy(block_, p, static_cast<size_t>(size));
}

void THash_Square::Finish() {
    uint64_t bits = byteCount_ * 8;
    int32_t used = static_cast<int32_t>(byteCount_ & 15);
    block_[used++] = 0x80;
    std::memset(block_ + used, 0, static_cast<size_t>(16 - used));
    // The bit length takes bytes 8 to 15. With 7 bytes held, used is now 8 and one block is
    // enough; with 8 held it is 9, so this block goes out first and the length follows in a second
    // one.
    if (16 - used < 8) {
        Compress(block_);
        std::memset(block_, 0, sizeof block_);
    }
    le::PutU64(block_ + 8, bits);
    Compress(block_);
    std::memset(block_, 0, sizeof block_);
    ApplyProtection(false);
}

}  // namespace qvx
