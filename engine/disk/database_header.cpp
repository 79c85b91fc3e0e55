/*
 * Converts the database header between its 294 stored bytes and a struct, one field at a time at
 * fixed offsets, so the struct's padding and the machine's byte order do not reach the file.
 * Loading judges nothing: the signature and version tests are separate calls on what was loaded.
 */
#include "engine/disk/database_header.h"

#include <cstring>

#include "engine/foundation/constants.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr int kHeaderSizeAt = 4;
constexpr int kVersionAt = 6;
constexpr int kPageSizeAt = 14;
constexpr int kExtentPageCountAt = 16;
constexpr int kPageCountAt = 18;

// 26 + 268 = 294: a key-check block of another size stops the build here, before it could run past
// the header.
static_assert(kKeyCheckHeaderOffset + kKeyCheckBlockSize == kDatabaseHeaderSize);

}  // namespace

// The fresh object first clears what an earlier Load left, the key-check block included.
void TQVXDatabaseHeader::SetDefaults() {
    *this = TQVXDatabaseHeader{};
    std::memcpy(Signature.data(), FileSignature(), kFileSignatureSize);
    HeaderSize = kDatabaseHeaderSize;
    Version = kDatabaseVersion;
}

void TQVXDatabaseHeader::Load(const uint8_t* bytes) {
    std::memcpy(Signature.data(), bytes, Signature.size());
    HeaderSize = le::GetU16(bytes + kHeaderSizeAt);
    Version = le::GetF64(bytes + kVersionAt);
    PageSize = le::GetU16(bytes + kPageSizeAt);
    ExtentPageCount = le::GetU16(bytes + kExtentPageCountAt);
    PageCount = le::GetI32(bytes + kPageCountAt);
    ChangeCounter = le::GetU32(bytes + kHeaderChangeCounterOffset);
    std::memcpy(KeyCheck.data(), bytes + kKeyCheckHeaderOffset, KeyCheck.size());
}

void TQVXDatabaseHeader::Save(uint8_t* bytes) const {
    std::memcpy(bytes, Signature.data(), Signature.size());
    le::PutU16(bytes + kHeaderSizeAt, HeaderSize);
    le::PutF64(bytes + kVersionAt, Version);
    le::PutU16(bytes + kPageSizeAt, PageSize);
    le::PutU16(bytes + kExtentPageCountAt, ExtentPageCount);
    le::PutI32(bytes + kPageCountAt, PageCount);
    le::PutU32(bytes + kHeaderChangeCounterOffset, ChangeCounter);
    std::memcpy(bytes + kKeyCheckHeaderOffset, KeyCheck.data(), KeyCheck.size());
}

bool TQVXDatabaseHeader::HasFileSignature() const {
    return std::memcmp(Signature.data(), FileSignature(), kFileSignatureSize) == 0;
}

// A stored NaN fails both comparisons and is refused.
bool IsScannableVersion(double version) {
    return version >= kMinDatabaseVersion && version < kMaxDatabaseVersion;
}

}  // namespace qvx
