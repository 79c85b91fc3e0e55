// The checksum hashes: XOR-16, XOR-32, CRC-32, CRC-16 CCITT and CRC-16/ARC.
#include <array>

#include "engine/cipher/checksums.h"
#include "engine/cipher/hash_family.h"

namespace qvx {
namespace {

constexpr std::array<uint16_t, 256> MakeCcittTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Takes the byte through eight shifts from the top of a 16-bit value. Bits pushed past bit
        // 15 are never tested and the final cast drops them: for i = 1 seven shifts reach 0x8000
        // and the eighth leaves 0x1021.
        uint32_t v = i << 8;
        for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        t[i] = static_cast<uint16_t>(v);
    }
    return t;
}
constexpr auto kCcittTable = MakeCcittTable();

}  // namespace

// Each digest size is the width of value_ in bytes, since Digest() exposes that variable directly.
const THashClass THash_XOR16::kClass{"THash_XOR16", 2, &NewHashOf<THash_XOR16>};
const THashClass THash_XOR32::kClass{"THash_XOR32", 4, &NewHashOf<THash_XOR32>};
const THashClass THash_CRC32::kClass{"THash_CRC32", 4, &NewHashOf<THash_CRC32>};
const THashClass THash_CRC16_CCITT::kClass{"THash_CRC16_CCITT", 2, &NewHashOf<THash_CRC16_CCITT>};
const THashClass Thash_CRC16_Standard::kClass{"Thash_CRC16_Standard", 2,
                                              &NewHashOf<Thash_CRC16_Standard>};

void THash_XOR16::Reset() {
    value_ = 0;
    ApplyProtection(true);
}

// Rotates left by 5, then XORs one byte in: bytes 1 and 2 give 1, then 0x20 ^ 2 = 0x22.
void THash_XOR16::Update(const void* data, int32_t size) {
    if (!data) return;
    auto* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < size; ++i)
        value_ = static_cast<uint16_t>(((value_ << 5) | (value_ >> 11)) ^ p[i]);
}

void THash_XOR32::Reset() {
    value_ = 0;
    ApplyProtection(true);
}

void THash_XOR32::Update(const void* data, int32_t size) {
    if (!data || size <= 0) return;
    auto* p = static_cast<const uint8_t*>(data);
    int32_t i = 0;
    // An odd length takes its first byte alone and without a rotation; the rest goes in
    // low-byte-first pairs. Bytes 1, 2, 3 give 1, then 0x20 ^ 0x0302 = 0x0322. How data is split
    // over calls therefore affects the result.
    if (size & 1) value_ ^= p[i++];
    for (; i + 1 < size; i += 2)
        value_ = RotateLeft32(value_, 5) ^ (uint32_t(p[i]) | uint32_t(p[i + 1]) << 8);
}

void THash_CRC32::Reset() {
    value_ = 0xFFFFFFFFu;
    ApplyProtection(true);
}

void THash_CRC32::Update(const void* data, int32_t size) {
    value_ = UpdateCRC32(value_, data, size);
}

void THash_CRC32::Finish() {
    // Inverts before the protection runs, so that it works on the final checksum.
    value_ = ~value_;
    THash::Finish();
}

void THash_CRC16_CCITT::Reset() {
    value_ = 0xFFFF;
    ApplyProtection(true);
}

// The new byte enters at the low end while the outgoing high byte picks the table entry: value
// 0x0100 with byte 0x41 becomes 0x0041 ^ 0x1021 = 0x1060.
void THash_CRC16_CCITT::Update(const void* data, int32_t size) {
    if (!data) return;
    auto* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < size; ++i)
        value_ = static_cast<uint16_t>(((value_ << 8) | p[i]) ^ kCcittTable[value_ >> 8]);
}

// Reset is inherited from THash_XOR16, so this checksum starts at zero.
void Thash_CRC16_Standard::Update(const void* data, int32_t size) {
    value_ = UpdateCRC16(value_, data, size);
}

}  // namespace qvx
