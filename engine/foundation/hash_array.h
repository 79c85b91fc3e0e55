// A directory of 2^KeySize entries over buckets of 32-bit keys, each key
// followed by DataSize bytes of data. It answers whether a key was seen
// before: the SQL processor adds row hashes to one to find repeated rows.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXHashArray {
  public:
    // keySize (directory bits) must be 1 to 31: 11662 otherwise. A negative
    // data size is refused with 11665; a grow step below 1 counts as 1.
    TQVXHashArray(int32_t dataSize, int32_t growStep, int32_t keyShift, int32_t keySize);
    ~TQVXHashArray();
    TQVXHashArray(const TQVXHashArray&) = delete;
    TQVXHashArray& operator=(const TQVXHashArray&) = delete;

    // True when the key was new and has been stored (with DataSize bytes from
    // data, when data is given), false when it was already present.
    bool Add(uint32_t key, const void* data);

    int32_t DataSize() const { return dataSize_; }
    int32_t GrowStep() const { return growStep_; }
    int32_t KeyShift() const { return keyShift_; }
    int32_t KeySize() const { return keySize_; }
    int32_t MaxIndex() const { return maxIndex_; }
    int64_t MaxCount() const { return maxCount_; }

    // Inspection of one directory entry: items in its bucket and the items its
    // bucket has room for (both 0 when it has no bucket); the data stored with
    // a key, or nullptr when the key is absent.
    int64_t BucketCount(int32_t index) const;
    int64_t BucketCapacity(int32_t index) const;
    const uint8_t* FindData(uint32_t key) const;

  private:
    struct Entry {
        uint32_t word;    // directory index in the top KeySize bits, count - 1 below
        uint8_t* bucket;  // engine memory, items back to back, key first
    };

    int32_t DirectoryIndex(uint32_t key) const;
    int64_t ItemsIn(const Entry& e) const;
    const uint8_t* FindItem(const Entry& e, uint32_t key) const;

    int32_t dataSize_;
    int32_t growStep_;
    int32_t keyShift_;
    int32_t keySize_;
    int32_t itemSize_ = 0;
    int32_t bucketGrowth_ = 0;
    int32_t maxIndex_ = 0;
    int64_t maxCount_ = 0;
    uint32_t countMask_ = 0;
    Entry* directory_ = nullptr;
};

}  // namespace qvx
