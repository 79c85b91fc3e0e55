// TQVXAOJoin: construction (columns, keys, unique names) and the join's rows.
#include "engine/sql/ao_join.h"

#include <algorithm>
#include <cctype>

#include "engine/access/expr_expression.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_join_driving_side.h"
#include "engine/sql/ao_row_buffer.h"
#include "engine/sql/ao_table.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Joins the rows of two child nodes, one pair at a time. Construction lays both children's columns
// side by side and turns the keys into pairs of this node's column numbers. First picks the outer
// and inner side, then either starts an index seek or buffers the inner side; StartOuterRow finds
// the candidates of an outer row and AdvanceToMatch stops at the next one that matches. The
// position lives in candidate_ and currentInner_, or in the inner child itself while seeking, and
// GetFieldValue reads through it. First must therefore run before Next or a read of unmaterialised
// rows.
bool SameName(std::string_view a, std::string_view b) { return CollateAnsi(a, b, true) == 0; }

std::string UpperName(const std::string& name) {
    std::string up = name;
    // toupper is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

}  // namespace

TQVXAOJoin::TQVXAOJoin(std::unique_ptr<TQVXAO> left, const TQVXFields& leftKeys,
                       const TQVXFields& rightKeys, bool natural, uint8_t kind,
                       std::unique_ptr<TQVXAO> right)
    : TQVXAO(std::move(left), std::move(right)), kind_(kind), natural_(natural) {
    leftChild_ = static_cast<TQVXAO*>(LeftChild());
    rightChild_ = static_cast<TQVXAO*>(RightChild());
    // A cross join ignores the key lists and the natural flag altogether, so none of the key
    // errors below can arise for it.
    const bool cross = kind_ == jtCross;
    if (!cross && !natural_ && leftKeys.Count() != rightKeys.Count())
        throw EQVXException::CreateFmt(10330, "Error - different lists length. L1 = %d, L2 = %d",
                                       leftKeys.Count(), rightKeys.Count());
    for (TQVXAO* child : {leftChild_, rightChild_}) {
        for (int32_t c = 0; c < child->ColumnCount(); ++c) {
            TQVXFieldLink& link = MutableColumn(AddChildColumn(child, c));
            // FieldName keeps the child's name from before MakeColumnNamesUnique changes Name;
            // QualifyJoinColumnNames later needs it to show ID_1 as ID again.
            link.FieldName = link.Name;
            link.DisplayName.clear();
        }
        // A join child copies only its visible columns into its result: the
        // columns read above it are unhidden as they are resolved (select
        // list, keys, ORDER BY) or bound (conditions, aggregates), so columns
        // nobody reads (memos, pictures) are not copied at each level.
    }
    const int32_t leftCount = leftChild_->ColumnCount();
    // Every pair of equally named columns becomes a key pair. Right columns are numbered after the
    // left ones: with 3 left columns, column 1 of the right child is column 4 here.
    if (natural_ && !cross) {
        for (int32_t l = 0; l < leftCount; ++l)
            for (int32_t r = 0; r < rightChild_->ColumnCount(); ++r) {
                if (!SameName(leftChild_->Column(l).Name, rightChild_->Column(r).Name)) continue;
                leftKeyColumns_.push_back(l);
                rightKeyColumns_.push_back(leftCount + r);
                MutableColumn(l).Hidden = false;
                MutableColumn(leftCount + r).Hidden = false;
                // Called for its effect on the child, not for its result: the key column must be
                // kept there as well as in this node, or the join could not read it from a child
                // that copies only its visible columns.
                leftChild_->FindFields(leftChild_->Column(l).Name, "", false, nullptr, true);
                rightChild_->FindFields(rightChild_->Column(r).Name, "", false, nullptr, true);
            }
    } else if (!cross) {
        ResolveKeys(leftKeys, 10331, leftKeyColumns_);
        ResolveKeys(rightKeys, 10332, rightKeyColumns_);
    }
    if (!cross) {
        if (leftKeyColumns_.size() != rightKeyColumns_.size())
            throw EQVXException::CreateFmt(10332, "Error - different lists length. L1 = %d, L2 = %d",
                                           static_cast<int32_t>(leftKeyColumns_.size()),
                                           static_cast<int32_t>(rightKeyColumns_.size()));
        // A natural join reaches this when the two sides have no column name in common.
        if (leftKeyColumns_.empty())
            throw EQVXException::CreateFmt(10333, "Empty field list, item count = %d", 0);
        // a and b refer into the key lists, so the swap corrects the lists themselves. With 3 left
        // columns the pair (4, 1) becomes (1, 4), while (0, 2) lies on one side and is refused.
        for (size_t i = 0; i < leftKeyColumns_.size(); ++i) {
            int32_t& a = leftKeyColumns_[i];
            int32_t& b = rightKeyColumns_[i];
            if ((a < leftCount) == (b < leftCount))
                throw EQVXException::CreateFmt(
                    10334,
                    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = "
                    "%d, No2 = %d.",
                    Column(a).Name, Column(b).Name, a, b);
            if (a >= leftCount) std::swap(a, b);
        }
    }
    MakeColumnNamesUnique();
}

TQVXAOJoin::~TQVXAOJoin() {
    StopSeek();
}

// Looks each key up among all columns of this node first. The error code also tells which side is
// meant: 10331 is the left child, any other code the right one. A key written with a table name
// gets no second try.
void TQVXAOJoin::ResolveKeys(const TQVXFields& keys, int32_t code, std::vector<int32_t>& out) {
    for (int32_t i = 0; i < keys.Count(); ++i) {
        std::vector<int32_t> matches;
        int32_t count = FindFields(keys[i].FieldName, keys[i].TableName, false, &matches, true);
        if (count != 1 && keys[i].TableName.empty()) {
            // USING names a column of each side: look in that side only.
            TQVXAO* side = code == 10331 ? leftChild_ : rightChild_;
            std::vector<int32_t> childMatches;
            count = side->FindFields(keys[i].FieldName, "", false, &childMatches, true);
            matches.clear();
            // The child's column number is translated back to this node's through Owner and
            // FieldNo, because the key lists hold this node's numbers.
            if (count == 1)
                for (int32_t c = 0; c < ColumnCount(); ++c)
                    if (Column(c).Owner == side && Column(c).FieldNo == childMatches.front()) {
                        MutableColumn(c).Hidden = false;
                        matches.push_back(c);
                    }
        }
        if (count != 1 || matches.size() != 1)
            throw EQVXException::CreateFmt(code,
                                           "Invalid field for join operation. Table name = '%s', "
                                           "FieldName = '%s', i = %d, FieldExists = %d",
                                           keys[i].TableName, keys[i].FieldName, i, count);
        out.push_back(matches.front());
    }
}

// Walks the columns from left to right, so the first holder of a name keeps it and later ones are
// renamed. Names that differ only in case count as the same.
void TQVXAOJoin::MakeColumnNamesUnique() {
    std::vector<std::string> seen;
    for (int32_t c = 0; c < ColumnCount(); ++c) {
        TQVXFieldLink& link = MutableColumn(c);
        if (link.Name.empty()) link.Name = MakeUniqueName("Expr");
        auto taken = [&](const std::string& name) {
            const std::string up = UpperName(name);
            for (const std::string& s : seen)
                if (s == up) return true;
            return false;
        };
        if (taken(link.Name)) {
            std::string name = link.Name + "_1";
            // Each number is appended to the name tried before, not put in its place: four columns
            // called ID become ID, ID_1, ID_12 and ID_123.
            for (int n = 2; taken(name); ++n) name += std::to_string(n);
            link.Name = name;
        }
        seen.push_back(UpperName(link.Name));
    }
}

// The base class must build the projection first, since the renaming goes by which columns are
// shown.
void TQVXAOJoin::BuildProjection(TQVXSelectList& list, bool distinct) {
    TQVXAO::BuildProjection(list, distinct);
    QualifyJoinColumnNames();
}

void TQVXAOJoin::QualifyJoinColumnNames() {
    const std::vector<int32_t>& shown = Projection();
    const size_t visible = static_cast<size_t>(VisibleColumnCount());
    for (size_t i = 0; i < visible && i < shown.size(); ++i) {
        const TQVXFieldLink& link = Column(shown[i]);
        // Only a column still displayed under its unique name, where that differs from its field
        // name, is a candidate; any other display name is left as it is.
        if (link.Hidden || link.DisplayName != link.Name || link.FieldName.empty() ||
            SameName(link.Name, link.FieldName))
            continue;
        bool shared = false;
        // Compares field names, which this loop never changes, so the outcome does not depend on
        // columns renamed earlier. If ID and ID_1 are both shown, ID_1 stays; if ID_1 is shown
        // without another ID, it becomes ID.
        for (size_t j = 0; j < visible && j < shown.size() && !shared; ++j) {
            const TQVXFieldLink& other = Column(shown[j]);
            shared = j != i && !other.Hidden && !other.DisplayName.empty() &&
                     SameName(other.FieldName, link.FieldName);
        }
        if (!shared) MutableColumn(shown[i]).DisplayName = link.FieldName;
    }
}

TQVXJoinKind TQVXAOJoin::JoinKind() {
    switch (kind_) {
        case jtCross: return TQVXJoinKind::Cross;
        case jtLeft: return TQVXJoinKind::Left;
        case jtRight: return TQVXJoinKind::Right;
        case jtFull: return TQVXJoinKind::Full;
        default: return TQVXJoinKind::Inner;
    }
}

void TQVXAOJoin::SetMatchCondition(std::unique_ptr<TQVXExpression> condition) {
    matchCondition_ = std::move(condition);
    // Bound now, before the children run, so that they keep what it reads.
    matchBound_ = false;
    if (matchCondition_ && !matchCondition_->IsEmpty()) {
        matchCondition_->BindToAO(this);
        matchBound_ = true;
    }
}

void TQVXAOJoin::ResetResult() {
    // Before the children run again: the inner leaf's cursor keeps only its
    // own condition.
    StopSeek();
    TQVXAO::ResetResult();
    innerRows_.Clear();
    innerIndex_.Clear();
}

// ---------------------------------------------------------------- rows

std::vector<int32_t> TQVXAOJoin::ChildKeyColumns(const std::vector<int32_t>& columns) const {
    // FieldNo is the column's number within its own child, which is what the driving side choice
    // and the index seek work with.
    std::vector<int32_t> child;
    for (int32_t column : columns) child.push_back(Column(column).FieldNo);
    return child;
}

// Sets everything that depends on which side drives. The pointers and key lists change places, but
// this node's column numbers stay left first, whichever side is outer.
void TQVXAOJoin::ChooseDrivingSide() {
    leftDrives_ = JoinLeftSideDrives(kind_, *leftChild_, ChildKeyColumns(leftKeyColumns_),
                                     *rightChild_, ChildKeyColumns(rightKeyColumns_));
    outer_ = leftDrives_ ? leftChild_ : rightChild_;
    inner_ = leftDrives_ ? rightChild_ : leftChild_;
    outerKeyColumns_ = leftDrives_ ? leftKeyColumns_ : rightKeyColumns_;
    innerKeyColumns_ = leftDrives_ ? rightKeyColumns_ : leftKeyColumns_;
    // Subtracted from a column number of this node to get the inner buffer's column. With 3 left
    // columns and the left side driving, column 4 is buffer column 1; with the right side driving,
    // nothing is subtracted.
    innerOffset_ = leftDrives_ ? leftChild_->ColumnCount() : 0;
}

void TQVXAOJoin::LoadInnerSide() {
    innerRows_.Load(*inner_);
    innerIndex_.Clear();
    if (kind_ != jtCross) {
        innerIndex_.Reset(innerRows_.Count());
        for (int32_t row = 0; row < innerRows_.Count(); ++row) {
            sideKey_.clear();
            bool complete = true;
            for (int32_t column : innerKeyColumns_) {
                innerRows_.Read(row, column - innerOffset_, keyValue_);
                // After the first null the rest of the key is no longer appended. Such a row is
                // left out of the lookup but stays in innerRows_, so a FULL join can still return
                // it as unmatched.
                complete = complete && AppendLookupKey(sideKey_, keyValue_, false);
            }
            if (complete) innerIndex_.Add(row, sideKey_);
        }
    }
    // One flag per buffered row, all cleared for this run; AdvanceToMatch sets them and
    // NextUnmatchedInner reads them.
    innerMatched_.assign(static_cast<size_t>(innerRows_.Count()), false);
}

void TQVXAOJoin::StopSeek() noexcept {
    // Children freed after materialising took their tables (and ranges) along.
    if (LeftChild() != nullptr && RightChild() != nullptr) seek_.Stop();
    seeking_ = false;
    innerInRange_ = false;
}

// The result refers to sideKey_, which the next call overwrites, so a caller that needs it longer
// must copy it. When hasNull is set the key is incomplete and must not be compared or looked up.
const std::string& TQVXAOJoin::SideKey(TQVXAO& side, const std::vector<int32_t>& columns,
                                       bool& hasNull) {
    sideKey_.clear();
    hasNull = false;
    for (int32_t column : columns) {
        side.GetFieldValue(keyValue_, Column(column).FieldNo, true);
        if (!AppendLookupKey(sideKey_, keyValue_, false)) {
            hasNull = true;
            break;
        }
    }
    return sideKey_;
}

// The condition reads its columns through this node, so currentInner_ must already stand on the
// candidate. A missing or empty condition accepts every pair.
bool TQVXAOJoin::PairMatches() {
    if (!matchCondition_ || matchCondition_->IsEmpty()) return true;
    if (!matchBound_) {
        matchCondition_->BindToAO(this);
        matchBound_ = true;
    }
    return matchCondition_->EvaluateAsBoolean();
}

// Tests the current candidate before moving on, so a caller that has already returned that pair
// must step past it first. On failure currentInner_ is -1, which makes the inner columns read as
// null.
bool TQVXAOJoin::AdvanceToMatch() {
    if (seeking_) {
        // The range holds the rows whose leading key compares equal as the
        // index sees it: each key must still equal exactly.
        for (; innerInRange_ && !inner_->ResultEof(); inner_->ResultNext()) {
            bool hasNull = false;
            // Any value from 0 up would do: it only tells GetFieldValue that there is an inner
            // row, whose values then come from the child. It must be set before PairMatches reads
            // them.
            currentInner_ = 0;
            if (SideKey(*inner_, innerKeyColumns_, hasNull) == outerKey_ && !hasNull && PairMatches()) {
                outerMatched_ = true;
                return true;
            }
        }
        currentInner_ = -1;
        return false;
    }
    for (; candidate_ >= 0; candidate_ = NextCandidate(candidate_)) {
        currentInner_ = candidate_;
        if (PairMatches()) {
            innerMatched_[static_cast<size_t>(currentInner_)] = true;
            outerMatched_ = true;
            return true;
        }
    }
    currentInner_ = -1;
    return false;
}

// For a key join this follows the rows that share the key; for a cross join it counts through the
// buffer, so 3 rows give 0, 1, 2 and then -1.
int32_t TQVXAOJoin::NextCandidate(int32_t row) const {
    if (kind_ != jtCross) return innerIndex_.NextInChain(row);
    return row + 1 < innerRows_.Count() ? row + 1 : -1;
}

bool TQVXAOJoin::StartOuterRow() {
    candidate_ = -1;
    outerMatched_ = false;
    if (seeking_) {
        bool hasNull = false;
        // Copied, because AdvanceToMatch builds each inner row's key in the same sideKey_ buffer.
        outerKey_ = SideKey(*outer_, outerKeyColumns_, hasNull);
        // With a null key no seek is made, and AdvanceToMatch fails at once without touching the
        // inner child.
        innerInRange_ = !hasNull;
        if (innerInRange_) {
            // The index is searched by one key pair only. With keys on A and B and an index led by
            // B, seekPair_ is 1, and A is compared row by row in AdvanceToMatch.
            TQVXVariant value;
            outer_->GetFieldValue(value, Column(outerKeyColumns_[static_cast<size_t>(seekPair_)]).FieldNo,
                                  true);
            seek_.Seek(value);
            inner_->ResultFirst();
        }
    } else if (kind_ == jtCross) {
        candidate_ = innerRows_.Count() > 0 ? 0 : -1;
    } else {
        bool hasNull = false;
        const std::string& key = SideKey(*outer_, outerKeyColumns_, hasNull);
        if (!hasNull) candidate_ = innerIndex_.Find(key);
    }
    if (AdvanceToMatch()) return true;
    // A preserved outer row without a match comes null-extended: LEFT and
    // RIGHT joins are driven by their preserved side.
    return kind_ == jtLeft || kind_ == jtRight || kind_ == jtFull;
}

// Moves on before it tests, which is why First sets the position to -1. With flags true, false,
// true it stops at row 1, and the next call returns false.
bool TQVXAOJoin::NextUnmatchedInner() {
    for (++unmatchedPos_; unmatchedPos_ < innerRows_.Count(); ++unmatchedPos_)
        if (!innerMatched_[static_cast<size_t>(unmatchedPos_)]) {
            currentInner_ = unmatchedPos_;
            return true;
        }
    return false;
}

void TQVXAOJoin::First() {
    // The last run's range must be gone before the sides are chosen, because the child that was
    // inner then may drive now and has to give all its rows.
    StopSeek();
    ChooseDrivingSide();
    // A FULL join reads its unmatched inner rows at the end: it holds them.
    if (kind_ != jtCross && kind_ != jtFull)
        seeking_ = seek_.Start(*outer_, ChildKeyColumns(outerKeyColumns_), *inner_,
                               ChildKeyColumns(innerKeyColumns_), &seekPair_);
    // The buffers of an earlier run are emptied when seeking, as the inner rows then come from the
    // child.
    if (seeking_) {
        innerRows_.Clear();
        innerIndex_.Clear();
        innerMatched_.clear();
    } else {
        LoadInnerSide();
    }
    unmatchedPhase_ = false;
    unmatchedPos_ = -1;
    outerNull_ = false;
    currentInner_ = -1;
    eof_ = false;
    outer_->ResultFirst();
    // Stops at the first outer row that yields a result; outer rows without one are passed over.
    while (!outer_->ResultEof()) {
        if (StartOuterRow()) return;
        outer_->ResultNext();
    }
    // No outer row gave a result, so the outer side is at its end and Next goes straight to the
    // closing phase. A FULL join with an empty outer side thus still returns its inner rows.
    Next();
}

void TQVXAOJoin::Next() {
    if (eof_) return;
    if (unmatchedPhase_) {
        if (!NextUnmatchedInner()) eof_ = true;
        return;
    }
    if (!outer_->ResultEof()) {
        // A row with currentInner_ at -1 was null-extended and has no further candidates, so the
        // next outer row is due. Otherwise the pair just returned is stepped over first, or
        // AdvanceToMatch would find it again.
        if (currentInner_ >= 0) {
            if (seeking_)
                inner_->ResultNext();
            else
                candidate_ = NextCandidate(candidate_);
            if (AdvanceToMatch()) return;
        }
        // Also reached when a matched outer row runs out of candidates; it goes on without a
        // null-extended row, since that is only decided in StartOuterRow.
        for (outer_->ResultNext(); !outer_->ResultEof(); outer_->ResultNext())
            if (StartOuterRow()) return;
    }
    StopSeek();
    // The outer side is done: FULL returns the inner rows no outer row
    // matched, with the outer side null.
    if (kind_ == jtFull) {
        // From here on each Next only looks for another unmatched inner row and no longer touches
        // the outer child.
        unmatchedPhase_ = true;
        outerNull_ = true;
        if (NextUnmatchedInner()) return;
    }
    eof_ = true;
}

bool TQVXAOJoin::Eof() { return eof_; }

// Before materialising, the answer comes from the children's counts without matching any rows:
// sides of 10 and 4 rows give 40 for a cross join and 10 for a key join.
int64_t TQVXAOJoin::RecordCount() {
    if (Materialized()) return TQVXAO::RecordCount();
    const int64_t l = leftChild_->ResultRecordCount();
    const int64_t r = rightChild_->ResultRecordCount();
    if (kind_ == jtCross) return l * r;
    return std::max(l, r);
}

void TQVXAOJoin::GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) {
    if (Materialized() || column < 0 || column >= ColumnCount()) {
        TQVXAO::GetFieldValue(value, column, allowHidden);
        return;
    }
    const TQVXFieldLink& link = Column(column);
    // Before the first run inner_ is null, so without the second test a column that has no owner
    // would be taken for an inner one.
    if (link.Owner == inner_ && link.Owner != nullptr) {
        // This test comes before both ways of reading, because at -1 there is no buffered row to
        // read and the child does not stand on a matching one.
        if (currentInner_ < 0) {
            value.SetNull();
            return;
        }
        if (seeking_) {
            TQVXAO::GetFieldValue(value, column, allowHidden);
            return;
        }
        innerRows_.Read(currentInner_, link.FieldNo, value);
        return;
    }
    // While the unmatched inner rows are returned the outer child is past its last row, so its
    // columns are answered here and not read from it.
    if (link.Owner == outer_ && link.Owner != nullptr && outerNull_) {
        value.SetNull();
        return;
    }
    TQVXAO::GetFieldValue(value, column, allowHidden);
}

}  // namespace qvx
