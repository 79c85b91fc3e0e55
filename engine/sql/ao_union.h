// TQVXAOUnion: a UNION, INTERSECT or EXCEPT of two subtrees, each a SELECT
// block or another set operation.
//
// Columns are paired over the children's visible columns: by position, by
// name (CORRESPONDING), or by the BY list. A pair without a common type is
// dropped, and so is a pair whose left column is not scalar (bytes, BLOB)
// except in a UNION without ALL. An output column has the left column's
// name, table, type and compression, the larger size and block size.
//
// Rows:
// - UNION reads the left child's rows, then the right child's.
// - EXCEPT scans the left child and keeps the rows not found in the right.
//   INTERSECT scans the left child when it is a table read directly (and
//   looks rows up in the right), otherwise it scans the right child and
//   shows, for each row found, the left row it was found as. INTERSECT ALL
//   and EXCEPT ALL thus give one row per scanned row found (not found),
//   not the standard's counts.
// - The looked-up side is read once into a hash of its paired values, each
//   converted to the pair's common type; nulls match nulls.
// - Every value is handed on converted to its output column's type, so the
//   duplicate removal of a UNION compares what the result stores (INTEGER 1
//   and LARGEINT 1 are one row).
//
// Invariants: the pairs are column positions in the children's result
// datasets (the visible fields), found again at every run, since a child
// with parameters makes a new result table each time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/variant.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_row_buffer.h"

namespace qvx {

enum TQVXSetOperationKind : uint8_t { sokUnion = 0, sokIntersect = 1, sokExcept = 2 };

class TQVXAOUnion : public TQVXAO {
  public:
    // byColumns: the BY list's names (empty without BY; withBy tells an
    // empty list apart). 10337 for an empty BY list, 10338 for pair lists of
    // different lengths, 10339 when no pair is left.
    TQVXAOUnion(std::unique_ptr<TQVXAO> left, std::unique_ptr<TQVXAO> right, uint8_t kind,
                bool corresponding, bool distinct, bool withBy,
                const std::vector<std::string>& byColumns);
    ~TQVXAOUnion() override;

    void First() override;
    void Next() override;
    bool Eof() override;
    void GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) override;
    using TQVXAO::GetFieldValue;
    // Only the output columns are named here (the ORDER BY of the whole).
    int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool noUnhide,
                       std::vector<int32_t>* matches, bool unhide) override;
    using TQVXAO::FindFields;

    uint8_t Kind() const { return kind_; }
    bool ScansLeft() const { return scansLeft_; }

  protected:
    void ResetResult() override;

  private:
    struct TSide;
    void AddColumnPair(int32_t leftField, int32_t rightField);
    void OpenSide(TSide& side, TQVXAO& child);
    // The paired values of the side's current row as a lookup key.
    // The key stays valid until the next call.
    const std::string& RowKey(TSide& side);
    void LoadLookedUpSide();
    void SkipToQualifyingRow();
    void UpdateEof();
    void CloseSides() noexcept;

    uint8_t kind_;
    TQVXAO* leftChild_;
    TQVXAO* rightChild_;
    std::vector<int32_t> leftColumns_;   // visible field positions in the left result
    std::vector<int32_t> rightColumns_;  // ... in the right result
    std::vector<uint8_t> outputTypes_;   // base type of each output column
    std::vector<uint8_t> commonTypes_;   // base type the pair is compared in
    bool scansLeft_ = true;
    bool readingLeft_ = true;
    bool eof_ = true;
    std::unique_ptr<TSide> left_;
    std::unique_ptr<TSide> right_;
    // INTERSECT over a scanned right side: the left rows by key (their values).
    std::unordered_map<std::string, std::vector<std::unique_ptr<TQVXVariant>>> leftRows_;
    // The looked-up side's distinct keys (when the left side is scanned).
    TQVXRowKeyIndex lookedUpKeys_;
    int32_t lookedUpCount_ = 0;
    std::string rowKey_;     // RowKey's result, its capacity reused
    TQVXVariant keyValue_;   // a value RowKey read
    const std::vector<std::unique_ptr<TQVXVariant>>* foundLeftRow_ = nullptr;
};

}  // namespace qvx
