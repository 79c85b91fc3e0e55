// The record of one descent through a B-tree from the root to a leaf entry:
// one item per level (page, entry taken, the page's entry count then).
// Navigation, inserts and deletes pass their position through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvx {

constexpr int32_t kMaxKeyPathLevels = 32;

// Left unset by default: a path is made for every key insert and look-up,
// and zeroing its 32 items cost more than the descent's own bookkeeping.
struct TQVXKeyPathItem {
    int32_t PageNo;
    int32_t EntryNo;
    int32_t EntryCount;
};

// Only the first Count items are set (AddItem, Assign); the items past them
// hold nothing and are never read.
class TQVXKeyPath {
  public:
    TQVXKeyPath() { Clear(); }

    void Clear() {
        Count = 0;
        Level = 0;
    }
    // 11660 when Level is outside 0..31; the path is then unchanged.
    void AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount);
    void RemoveLastItem() {
        --Level;
        --Count;
    }
    void LevelUp() { --Level; }
    void LevelDown() { ++Level; }
    // Range error for a Level outside 0..31.
    int32_t GetLevelPageNo() const;
    bool ContainsPage(int32_t pageNo) const;
    // -1, 0, 1 in index order; 20051 for paths of different depth, 20052 for
    // paths through different pages on one level.
    static int32_t Compare(const TQVXKeyPath& path1, const TQVXKeyPath& path2);
    // The entry's relative position in the whole index (0 <= f < 1).
    double GetFraction() const;
    void Assign(const TQVXKeyPath& source);

    bool IsEmpty() const { return Count <= 0; }
    TQVXKeyPathItem& Item(int32_t level) { return Items[static_cast<size_t>(level)]; }
    const TQVXKeyPathItem& Item(int32_t level) const { return Items[static_cast<size_t>(level)]; }
    TQVXKeyPathItem& Last() { return Item(Count - 1); }
    const TQVXKeyPathItem& Last() const { return Item(Count - 1); }

    std::array<TQVXKeyPathItem, kMaxKeyPathLevels> Items;
    int32_t Count = 0;
    int32_t Level = 0;
};

}  // namespace qvx
