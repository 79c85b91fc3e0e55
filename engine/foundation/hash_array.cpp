/*
 * Stores distinct 32-bit keys in buckets that are chosen by a key's low bits and searched from
 * front to back. Add and FindData both go through DirectoryIndex and FindItem, so a key is looked
 * for only in the bucket it would be stored in. Each directory word packs the entry's index above
 * its item count, and KeySize sets the split between them.
 */
#include "engine/foundation/hash_array.h"

#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/checked_arith.h"
#include "platform/os/little_endian.h"

namespace qvx {

TQVXHashArray::TQVXHashArray(int32_t dataSize, int32_t growStep, int32_t keyShift, int32_t keySize)
    : dataSize_(dataSize),
      growStep_(growStep < 1 ? 1 : growStep),
      keyShift_(keyShift),
      keySize_(keySize) {
    if (keySize < 1 || keySize > 31) {
        throw EQVXException::CreateFmt(
            11662, "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d",
            keySize, 32);
    }
    if (dataSize < 0) throw EQVXException::CreateFmt(11665, "Invalid data size = %d", dataSize);
    // An item is the 4-byte key plus its data: 8 data bytes make 12, and a grow step of 10 makes
    // buckets grow by 120 bytes.
    itemSize_ = CheckedAdd<int32_t>(4, dataSize);
    bucketGrowth_ = CheckedMul<int32_t>(growStep_, itemSize_);
    // With keySize 8 the highest index is 255, a bucket holds at most 2^24 items and the mask is
    // 0x00FFFFFF. The 64-bit shift keeps keySize 31 from overflowing.
    maxIndex_ = static_cast<int32_t>((int64_t{1} << keySize) - 1);
    maxCount_ = int64_t{1} << (32 - keySize);
    countMask_ = static_cast<uint32_t>(maxCount_ - 1);
    const int64_t entries = int64_t{maxIndex_} + 1;
    directory_ = MemoryManager().AllocMemAs<Entry>(CheckedMul<int64_t>(entries, sizeof(Entry)));
    for (int64_t i = 0; i < entries; ++i) {
        directory_[i].word = static_cast<uint32_t>(i) << (32 - keySize);
        directory_[i].bucket = nullptr;
    }
}

TQVXHashArray::~TQVXHashArray() {
    try {
        // Buckets go first, since the directory holds the only pointers to them.
        for (int64_t i = 0; i <= maxIndex_; ++i) {
            if (directory_[i].bucket) MemoryManager().FreeAndNillMem(directory_[i].bucket);
        }
        MemoryManager().FreeAndNillMem(directory_);
    } catch (...) {
        // A guard fault found while freeing cannot be reported from a destructor.
    }
}

// The engine always passes key shift 0; another shift is applied to the key
// before its low KeySize bits are taken.
int32_t TQVXHashArray::DirectoryIndex(uint32_t key) const {
    // Shifts outside 1 to 31 are ignored, as shifting a 32-bit value by 32 or more is undefined.
    // With keySize 8, key 0x12345678 lands in entry 0x78.
    const uint32_t shifted = (keyShift_ > 0 && keyShift_ < 32) ? key >> keyShift_ : key;
    return static_cast<int32_t>(shifted & static_cast<uint32_t>(maxIndex_));
}

int64_t TQVXHashArray::ItemsIn(const Entry& e) const {
    // The count is stored less one so that a full bucket still fits the mask; an empty entry is
    // known only by its null bucket.
    return e.bucket ? int64_t{e.word & countMask_} + 1 : 0;
}

const uint8_t* TQVXHashArray::FindItem(const Entry& e, uint32_t key) const {
    const int64_t n = ItemsIn(e);
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* item = e.bucket + i * itemSize_;
        if (le::GetU32(item) == key) return item;
    }
    return nullptr;
}

bool TQVXHashArray::Add(uint32_t key, const void* data) {
    if (data && dataSize_ < 1) {
        throw EQVXException::CreateFmt(11665, "Invalid data size = %d", dataSize_);
    }
    const int32_t index = DirectoryIndex(key);
    Entry& e = directory_[index];
    int64_t n = 0;
    if (!e.bucket) {
        e.bucket = MemoryManager().AllocMemAs<uint8_t>(bucketGrowth_);
        // Low bits of zero already mean one item, so the count needs no further update on this
        // path.
        e.word = static_cast<uint32_t>(index) << (32 - keySize_);
    } else {
        // A repeated key leaves the data stored with it unchanged.
        if (FindItem(e, key)) return false;
        n = ItemsIn(e);
        if (n >= maxCount_) {
            throw EQVXException::CreateFmt(11664, "Invalid count = %d, max count = %d", n,
                                           maxCount_);
        }
        // Room is judged by the block's size in bytes: with 12-byte items, the 11th needs 132, so
        // a block of 120 grows to 240.
        const int64_t needed = (n + 1) * itemSize_;
        if (MemoryManager().GetMemSize(e.bucket) < needed) {
            MemoryManager().ReallocMem(e.bucket, true,
                                       MemoryManager().GetMemSize(e.bucket) + bucketGrowth_);
        }
        // n is the old count, which is the new count less one. It is written after the
        // reallocation, so an exception there leaves the count as it was.
        e.word = (e.word & ~countMask_) | static_cast<uint32_t>(n);
    }
    uint8_t* item = e.bucket + n * itemSize_;
    le::PutU32(item, key);
    if (data) std::memcpy(item + 4, data, static_cast<size_t>(dataSize_));
    return true;
}

int64_t TQVXHashArray::BucketCount(int32_t index) const {
    if (index < 0 || index > maxIndex_) return 0;
    return ItemsIn(directory_[index]);
}

int64_t TQVXHashArray::BucketCapacity(int32_t index) const {
    if (index < 0 || index > maxIndex_ || !directory_[index].bucket) return 0;
    return MemoryManager().GetMemSize(directory_[index].bucket) / itemSize_;
}

const uint8_t* TQVXHashArray::FindData(uint32_t key) const {
    const uint8_t* item = FindItem(directory_[DirectoryIndex(key)], key);
    // The pointer leads into the bucket itself, so a later Add that reallocates this bucket can
    // invalidate it.
    return item ? item + 4 : nullptr;
}

}  // namespace qvx
