// The 294-byte header at the start of a disk database (offset S, the
// signature position), the lock-byte count after it and the two lock bytes.
//
// Layout, little-endian, offsets from S:
//   0 signature (4 bytes)     4 u16 HeaderSize (294)     6 f64 version (4.9)
//  14 u16 PageSize           16 u16 ExtentPageCount     18 i32 PageCount
//  22 u32 change counter     26 key-check block (268 bytes, of which the
//  algorithm is byte 286, the mode 287, the password flag 288, 289-293 zero)
// then at S + HeaderSize the u16 lock-byte count (2) and that many lock bytes.
// Page n starts at S + HeaderSize + 2 + count + n * PageSize.
//
// The free-space lock byte and the "Tables" lock byte are at absolute file
// offsets HeaderSize + 2 and HeaderSize + 3 (296, 297), counted from the file
// start also when the database is appended to another file.
#pragma once

#include <array>
#include <cstdint>

#include "engine/foundation/encryption.h"

namespace qvx {

constexpr int32_t kDatabaseHeaderSize = 294;
constexpr uint16_t kDefaultLockByteCount = 2;
constexpr double kDatabaseVersion = 4.9;
// The version range a database may carry: opening accepts the upper bound,
// the signature scan does not.
constexpr double kMinDatabaseVersion = 1.299999;
constexpr double kMaxDatabaseVersion = 100.00001;
constexpr int32_t kKeyCheckHeaderOffset = 26;
// Where the change counter lies in the header.
constexpr int32_t kHeaderChangeCounterOffset = 22;

struct TQVXDatabaseHeader {
    std::array<uint8_t, 4> Signature{};
    uint16_t HeaderSize = 0;
    double Version = 0;
    uint16_t PageSize = 0;
    uint16_t ExtentPageCount = 0;
    int32_t PageCount = 0;
    uint32_t ChangeCounter = 0;
    // Header bytes 26-293: the encryption layer's key-check block.
    std::array<uint8_t, kKeyCheckBlockSize> KeyCheck{};

    uint8_t CryptoAlgorithm() const { return KeyCheck[kKeyCheckAlgorithmOffset]; }
    uint8_t CryptoMode() const { return KeyCheck[kKeyCheckModeOffset]; }
    bool PasswordSet() const { return KeyCheck[kKeyCheckPasswordOffset] == 1; }

    // Signature, HeaderSize 294, version 4.9, PageCount 0, algorithm 0; the
    // rest zero.
    void SetDefaults();
    void Load(const uint8_t* bytes);  // kDatabaseHeaderSize bytes
    void Save(uint8_t* bytes) const;  // kDatabaseHeaderSize bytes
    bool HasFileSignature() const;
};

// Whether the stored version lies in the range the signature scan accepts.
bool IsScannableVersion(double version);

}  // namespace qvx
