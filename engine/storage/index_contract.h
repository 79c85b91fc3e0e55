// The abstract index every table keeps its keys in, and the small seams it
// uses of the layers around it: the index definition, the table and its index
// manager (page store, field layout, record fetch), the cursor whose current
// record a key change concerns, the reader that walks a table's records when
// an index is built, and the bound of a range scan.
//
// The schema definition objects, the table data and the local cursor are not
// part of this layer yet; the structs and interfaces below carry exactly what
// the index reads of them, and their owners implement or fill them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/record_id.h"
#include "engine/storage/navigation_info.h"
#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXRecordBitmap;
class TQVXKeyPath;
struct TQVXIndexScanState;

// One key column as the index definition names it.
struct TQVXIndexColumnSpec {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// What an index keeps of its definition.
struct TQVXIndexSpec {
    std::string Name;
    int32_t ObjectID = -1;
    bool Unique = false;
    bool Primary = false;
    // Page number of the B-tree root; -1 while the index has no page.
    int32_t RootPageNo = -1;
    std::vector<TQVXIndexColumnSpec> Columns;
};

// Where a field lies in a record buffer.
struct TQVXIndexFieldInfo {
    int32_t FieldNo = 0;       // position in the field definitions = null-bitmap bit
    int32_t RecordOffset = 0;  // offset of the field's data in a record buffer
    int32_t DataSize = 0;      // bytes of the field's data in a record buffer
    uint8_t BaseType = 0;
};

// What the index uses of a cursor: its session, its current record and, for
// an update, the record as it was before the edit.
class TQVXIndexCursor {
  public:
    virtual ~TQVXIndexCursor() = default;
    virtual int32_t GetSessionID() const = 0;
    virtual TQVXRecordID GetCurrentRecordID() const = 0;
    virtual const uint8_t* GetCurrentRecordBuffer() const = 0;
    virtual const uint8_t* GetOldRecordBuffer() const = 0;
};

// A cursor over a table's records in storage order, opened for an index build
// (the local cursor opened on the table data). Closing it is its destructor's
// work and never fails.
class TQVXIndexTableReader : public TQVXIndexCursor {
  public:
    // Reads the next record into the current record buffer; 0 when one was read.
    virtual uint8_t ReadNext() = 0;
};

// What the index uses of its index manager and table.
class TQVXIndexHost {
  public:
    virtual ~TQVXIndexHost() = default;
    virtual TQVXPageManager& GetPageManager() = 0;
    // The table's test whether a cached page may have changed; empty = always check.
    virtual TQVXIsChangedSince GetChangeTest() { return {}; }
    // False when the table has no field of that name (compared case-insensitively).
    virtual bool FindIndexField(std::string_view fieldName, TQVXIndexFieldInfo& info) = 0;
    // Loads a record by ID (get mode current) through the table's record manager.
    virtual void GetRecord(TQVXNavigationInfo& info) = 0;
    // Opens a reader over the table's records for the caller's session.
    virtual std::unique_ptr<TQVXIndexTableReader> OpenTableReader(
        const TQVXIndexCursor& caller) = 0;
};

// A bound of a range scan: the comparison kind (1 =, 2 <, 3 >, 4 <=, 5 >= in
// the index's key order), a record buffer holding the bound's values and the
// number of leading key columns it covers.
struct TQVXIndexScanCondition {
    uint8_t Kind = 0;
    const uint8_t* KeyBuffer = nullptr;
    int32_t KeyFieldCount = 0;
};

class TQVXIndex {
  public:
    explicit TQVXIndex(TQVXIndexHost* indexManager) : IndexManager(indexManager) {}
    virtual ~TQVXIndex() = default;
    TQVXIndex(const TQVXIndex&) = delete;
    TQVXIndex& operator=(const TQVXIndex&) = delete;

    virtual void ClearKeyPathCache(int32_t sessionID) = 0;
    // Takes the definition and builds the index from the table's records; the
    // definition receives the root page number.
    virtual void CreateIndex(const TQVXIndexCursor& cursor, TQVXIndexSpec& indexDef) {
        IndexDef = indexDef;
    }
    virtual void EmptyIndex(int32_t sessionID) = 0;
    virtual void OpenIndex(const TQVXIndexSpec& indexDef) { IndexDef = indexDef; }
    virtual void GetRecord(int32_t sessionID, TQVXNavigationInfo& info) = 0;
    virtual TQVXKeyPath* CreateKeyPath() = 0;
    virtual void FreeKeyPath(TQVXKeyPath*& keyPath) = 0;
    virtual bool FindKey(int32_t sessionID, const TQVXRecordID& recordID,
                         const uint8_t* recordBuffer, TQVXKeyPath& keyPath) = 0;
    virtual int32_t CompareKeyPaths(const TQVXKeyPath* path1, const TQVXKeyPath* path2) = 0;
    virtual int64_t GetRecNo(int32_t sessionID, const TQVXRecordID& recordID,
                             const uint8_t* recordBuffer, TQVXRecordBitmap* bitmap) = 0;
    virtual void SetRecNo(int32_t sessionID, TQVXRecordBitmap* bitmap, int64_t recNo,
                          TQVXRecordID& recordID) = 0;
    virtual void RemoveDuplicateKeys(int32_t sessionID, TQVXRecordBitmap* bitmap) = 0;
    virtual TQVXIndexScanState* CreateScanState() = 0;
    virtual void FreeScanState(TQVXIndexScanState* state) = 0;
    virtual bool ScanNext(int32_t sessionID, bool first, bool ascending,
                          const TQVXIndexScanCondition* startCondition,
                          const TQVXIndexScanCondition* endCondition, const uint8_t* recordBuffer,
                          TQVXRecordID& recordID, TQVXIndexScanState* state) = 0;
    virtual int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                                      int32_t columnCount) = 0;
    virtual int32_t GetConditionDirection(const TQVXIndexScanCondition* condition) = 0;
    virtual int64_t EstimateRecordCount(int32_t sessionID,
                                        const TQVXIndexScanCondition* conditionA,
                                        int64_t totalCount,
                                        const TQVXIndexScanCondition* conditionB) = 0;
    virtual bool CheckUniqueInsert(int32_t sessionID, const uint8_t* recordBuffer) = 0;
    virtual bool CheckUniqueUpdate(int32_t sessionID, const uint8_t* oldBuffer,
                                   const uint8_t* newBuffer) = 0;
    virtual void InsertKey(const TQVXIndexCursor& cursor) = 0;
    virtual void DeleteKey(const TQVXIndexCursor& cursor) = 0;
    virtual void UpdateKey(const TQVXIndexCursor& cursor) = 0;

    TQVXIndexSpec IndexDef;
    TQVXIndexHost* IndexManager;
};

}  // namespace qvx
