// The set of record IDs a cursor sees when it has restrictions, a filter or a
// range: a record-ID array plus flags saying whether the set is filled for the
// current restrictions and whether it follows the cursor's index order.
//
// A record ID is in the set at most once, in either order: navigation finds an
// ID by lookup and moves from there, so a repeated ID would send it in circles.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "engine/foundation/record_id.h"
#include "engine/storage/navigation_info.h"

namespace qvx {

// What a bitmap needs of its table; the table data implements it.
class TQVXRecordBitmapTable {
  public:
    virtual ~TQVXRecordBitmapTable() = default;
    virtual bool IsInMemoryTable() const = 0;
    virtual bool IsTemporaryTable() const = 0;
    virtual int64_t GetTableRecordCount() = 0;
};

class TQVXRecordBitmap {
  public:
    // 10425 for a nil table. The array compares by page number alone for an
    // in-memory table and as one 48-bit number for a temporary table.
    explicit TQVXRecordBitmap(TQVXRecordBitmapTable* tableData);

    // Clears Collecting; false also empties the set and marks it sorted.
    void SetValid(bool value);
    bool IsValid() const { return Valid; }
    void SetOrdered(bool value) { Ordered = value; }
    bool IsOrdered() const { return Ordered; }
    // Every record the cursor visits joins the set (see AcceptRecord).
    bool Collecting = false;

    int64_t GetRecordCount() const { return RecordIDs->Count(); }
    // 1-based position, -1 when absent.
    int64_t GetRecNo(const TQVXRecordID& recordID) const;
    // 11326 outside 1..count.
    void GetRecordID(int64_t recNo, TQVXRecordID& recordID) const;
    // While collecting: adds the ID unless present, true. Else whether the set holds it.
    bool AcceptRecord(const TQVXRecordID& recordID);
    // Whether the set holds the ID.
    bool Holds(const TQVXRecordID& recordID) const { return Contains(recordID); }
    // Appends; 11328 when the ID is already in the set.
    void AddRecord(const TQVXRecordID& recordID);
    // Inserts at the end, at the start, or right after afterRecordID (11332
    // when that is absent); the set is no longer sorted. 11328 for an ID
    // already in the set.
    void InsertRecord(const TQVXRecordID& recordID, const TQVXRecordID& afterRecordID, bool atStart,
                      bool atEnd);
    // 11327 when absent.
    void DeleteRecord(const TQVXRecordID& recordID);
    // Fetch through the set: sets only info.RecordID and info.Result.
    void GetRecord(TQVXNavigationInfo& info) const;
    // Sizes the array's growth from the table's record count.
    void SetCapacityForTable();

    const TQVXRecordIDArray& GetRecordIDs() const { return *RecordIDs; }

  private:
    uint64_t MemberKey(const TQVXRecordID& id) const;
    bool Contains(const TQVXRecordID& id) const;
    void RaiseDuplicate(const TQVXRecordID& id) const;
    // Appends an ID known to be absent, keeping the sorted mark honest.
    void AppendNew(const TQVXRecordID& id);
    // Switches to an unsorted set, whose members are then kept in a hash set.
    void MarkUnsorted();
    // The place of an ID in the array (as IndexOf finds it), looked for first
    // where the last fetch through the set answered: a walk asks for the
    // neighbour of the record it was just given.
    int32_t PositionOf(const TQVXRecordID& id) const;

    std::unique_ptr<TQVXRecordIDArray> RecordIDs;
    TQVXRecordBitmapTable* TableData;
    bool Valid = false;
    bool Ordered = false;
    // The IDs by their compare key, kept while the array is not sorted.
    std::unordered_set<uint64_t> Members;
    // The array position GetRecord answered with last (only a hint: it is
    // checked against the array before it is used).
    mutable int32_t LastAnswer = -1;
};

}  // namespace qvx
