// TQVXAOJoin: a CROSS, INNER, LEFT, RIGHT or FULL join of two child nodes.
// The columns are the left child's, then the right child's, made unique by
// name (ID, ID_1, ID_12). A key join is driven by one side (the outer side,
// chosen at each run: ao_join_driving_side.h) and reads the other (inner)
// side once into memory, finding the inner rows of each outer row through
// a key lookup, so no per-row scan of the inner side takes place; an inner
// table many times the driving side's size with an index on a key is
// searched through that index instead (ao_join_index_seek.h). A CROSS join
// is driven by the left side.
//
// Invariants:
// - Left keys belong to the left child and right keys to the right child
//   (pairs written the other way round are swapped at construction).
// - A null key matches nothing.
// - The match condition (ON conjuncts beyond the keys) decides which pairs
//   match; a preserved row without a match is returned null-extended.
// - While not materialised, inner-side columns read the buffered inner row
//   (or null for a null-extended row); outer-side columns read the child.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao_base.h"
#include "engine/sql/ao_join_index_seek.h"
#include "engine/sql/ao_row_buffer.h"
#include "engine/sql/sql_table_reference.h"

namespace qvx {

class TQVXAOJoin : public TQVXAO {
  public:
    // 10330 for key lists of different lengths; 10331/10332 for a key that
    // does not resolve to one column; 10333 for a key join without a key
    // pair; 10334 for a pair whose columns come from one side.
    TQVXAOJoin(std::unique_ptr<TQVXAO> left, const TQVXFields& leftKeys,
               const TQVXFields& rightKeys, bool natural, uint8_t kind,
               std::unique_ptr<TQVXAO> right);
    ~TQVXAOJoin() override;

    void First() override;
    void Next() override;
    bool Eof() override;
    int64_t RecordCount() override;
    void GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) override;
    using TQVXAO::GetFieldValue;
    TQVXJoinKind JoinKind() override;
    // Then QualifyJoinColumnNames.
    void BuildProjection(TQVXSelectList& list, bool distinct) override;
    // The ON conjuncts beyond the keys: evaluated per candidate pair.
    void SetMatchCondition(std::unique_ptr<TQVXExpression> condition);

  protected:
    void ResetResult() override;

  private:
    void MakeColumnNamesUnique();
    // A shown column made unique (ID_1) is shown under its field name again
    // when no other shown column has that field name.
    void QualifyJoinColumnNames();
    void ResolveKeys(const TQVXFields& keys, int32_t code, std::vector<int32_t>& out);
    void ChooseDrivingSide();
    // The child column numbers of this node's key columns.
    std::vector<int32_t> ChildKeyColumns(const std::vector<int32_t>& columns) const;
    void LoadInnerSide();
    // The lookup key of the side's current row over the key columns (this
    // node's); hasNull when a key is null.
    const std::string& SideKey(TQVXAO& side, const std::vector<int32_t>& columns, bool& hasNull);
    bool AdvanceToMatch();  // from candidate_ on, the next matching inner row
    // The inner row tried after row for the current outer row, or -1.
    int32_t NextCandidate(int32_t row) const;
    bool PairMatches();
    bool StartOuterRow();   // candidates of the current outer row; true when a row is ready
    bool NextUnmatchedInner();
    // Ends seeking; the range goes from the inner table while it exists.
    void StopSeek() noexcept;

    uint8_t kind_;
    bool natural_;
    TQVXAO* leftChild_;
    TQVXAO* rightChild_;
    TQVXAO* outer_ = nullptr;
    TQVXAO* inner_ = nullptr;
    std::vector<int32_t> leftKeyColumns_;   // this node's columns
    std::vector<int32_t> rightKeyColumns_;
    // The driving side's and the other side's key columns (this node's),
    // and the number of this node's first column of the inner side.
    bool leftDrives_ = true;
    std::vector<int32_t> outerKeyColumns_;
    std::vector<int32_t> innerKeyColumns_;
    int32_t innerOffset_ = 0;
    std::unique_ptr<TQVXExpression> matchCondition_;
    bool matchBound_ = false;
    // The inner side's rows and a lookup from key to row numbers.
    TQVXRowBuffer innerRows_;
    TQVXRowKeyIndex innerIndex_;
    // Seeking: the inner rows of each outer row come from an index range of
    // the inner table, read through the inner child.
    TQVXJoinIndexSeek seek_;
    bool seeking_ = false;
    int32_t seekPair_ = 0;     // the key pair whose inner column leads the index
    bool innerInRange_ = false;  // the inner child stands in the outer row's range
    std::string outerKey_;
    std::string sideKey_;        // SideKey's result, its capacity reused
    TQVXVariant keyValue_;       // a key value read, reused
    int32_t candidate_ = -1;     // the inner row tried, then its chain's next; -1 none
    int32_t currentInner_ = -1;  // -1: inner side null (seeking: 0 on an inner row)
    bool outerNull_ = false;
    bool outerMatched_ = false;
    std::vector<bool> innerMatched_;  // FULL
    bool unmatchedPhase_ = false;
    int32_t unmatchedPos_ = -1;
    bool eof_ = true;
};

}  // namespace qvx
