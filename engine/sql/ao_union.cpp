/*
 * Produces the rows of a set operation over two child results one at a time, giving each value in
 * the left column's base type. The constructor fixes the column pairs; First opens both children
 * and, except for a union, loads one of them into memory for lookup; Next moves on to the
 * following qualifying row, and GetFieldValue reads it from wherever it is held. Four parallel
 * lists, indexed by output column, tie these steps together. First must run before rows are read,
 * and reaching the end releases the children's cursors and the lookup data.
 */
#include "engine/sql/ao_union.h"

#include <algorithm>
#include <cstring>

#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/foundation/variant_convert.h"
#include "engine/sql/ao_cursor_scan.h"
#include "engine/sql/ao_row_buffer.h"
#include "engine/sql/ao_table.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

bool SameUnionName(std::string_view a, std::string_view b) {
    return CollateAnsi(a, b, true) == 0;
}

// The columns a child shows, in result order.
int32_t ShownCount(const TQVXAO& child) {
    return child.VisibleColumnCount() > 0 ? child.VisibleColumnCount()
                                          : static_cast<int32_t>(child.Projection().size());
}

const TQVXFieldLink& ShownColumn(const TQVXAO& child, int32_t position) {
    return child.Column(child.Projection().at(static_cast<size_t>(position)));
}

std::string ShownName(const TQVXAO& child, int32_t position) {
    const TQVXFieldLink& link = ShownColumn(child, position);
    return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

// The first match wins when a child shows a name twice: under CORRESPONDING, two left columns
// named A both pair with the right child's first A.
int32_t FindShown(const TQVXAO& child, const std::string& name) {
    for (int32_t i = 0; i < ShownCount(child); ++i)
        if (SameUnionName(ShownName(child, i), name)) return i;
    return -1;
}

// A key part for one value: equal values of the compared type give equal
// bytes; a null gives its own marker, so nulls find nulls.
void AppendSetKey(std::string& key, const TQVXVariant& value) {
    if (value.IsNull()) {
        key.push_back('z');
        return;
    }
    if (value.IsInteger()) {
        int64_t v = 0;
        if (!ReadStoredInteger(value, v)) v = value.GetAsLargeInt();
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        key.push_back('i');
        key.append(bytes, sizeof bytes);
        return;
    }
    if (value.IsNumeric()) {
        double d = value.GetAsDouble();
        if (d == 0) d = 0;  // -0 and 0 are one value
        char bytes[sizeof d];
        std::memcpy(bytes, &d, sizeof d);
        key.push_back('n');
        key.append(bytes, sizeof bytes);
        return;
    }
    const std::string_view bytes = value.HashedBytes();
    key.push_back('t');
    // The length keeps neighbouring parts apart: the bytes ab and c give t2:abt1:c, while a and bc
    // give t1:at2:bc, so different rows cannot run together into one key.
    key.append(std::to_string(bytes.size()));
    key.push_back(':');
    key.append(bytes);
}

}  // namespace

// One child as it is read: a scan over its result dataset.
struct TQVXAOUnion::TSide {
    TQVXCursorScan Scan;
    std::vector<int32_t> FieldNumbers;  // table field number of each visible field
};

TQVXAOUnion::TQVXAOUnion(std::unique_ptr<TQVXAO> left, std::unique_ptr<TQVXAO> right, uint8_t kind,
                         bool corresponding, bool distinct, bool withBy,
                         const std::vector<std::string>& byColumns)
    : TQVXAO(std::move(left), std::move(right)), kind_(kind) {
    leftChild_ = static_cast<TQVXAO*>(LeftChild());
    rightChild_ = static_cast<TQVXAO*>(RightChild());
    if (kind_ == sokExcept)
        scansLeft_ = true;
    else if (kind_ == sokIntersect)
        scansLeft_ = dynamic_cast<TQVXAOTable*>(leftChild_) != nullptr;
    // (An ORDER BY of the whole is set on this node by the statement, resolved
    // against its columns: TQVXSQLUnion.)
    if (distinct) RequestDistinct();
    // DISTINCT is requested above, before any pairing, because AddColumnPair asks for it when it
    // decides about columns that are not scalar.
    if (withBy) {
        if (byColumns.empty())
            throw EQVXException::CreateFmt(10337, "Empty field list, item count = %d", 0);
        for (const std::string& name : byColumns) {
            const int32_t l = FindShown(*leftChild_, name);
            const int32_t r = FindShown(*rightChild_, name);
            if (l >= 0 && r >= 0) AddColumnPair(l, r);
        }
    } else {
        const int32_t rightCount = ShownCount(*rightChild_);
        for (int32_t l = 0; l < ShownCount(*leftChild_); ++l) {
            const int32_t r = corresponding ? FindShown(*rightChild_, ShownName(*leftChild_, l))
                                            : (l < rightCount ? l : -1);
            if (r >= 0) AddColumnPair(l, r);
        }
    }
    if (leftColumns_.size() != rightColumns_.size())
        throw EQVXException::CreateFmt(10338, "Error - different lists length. L1 = %d, L2 = %d",
                                       static_cast<int32_t>(leftColumns_.size()),
                                       static_cast<int32_t>(rightColumns_.size()));
    if (leftColumns_.empty())
        throw EQVXException::CreateFmt(10339, "Empty field list, item count = %d", 0);
    ProjectVisibleColumns();
}

TQVXAOUnion::~TQVXAOUnion() {
    CloseSides();
}

// Appends one output column and, in step with it, one entry to each of the four lists, so that
// index i means the same pair everywhere. A pair is refused before anything is appended, and the
// next accepted one takes its index.
void TQVXAOUnion::AddColumnPair(int32_t leftField, int32_t rightField) {
    const TQVXFieldLink& l = ShownColumn(*leftChild_, leftField);
    const TQVXFieldLink& r = ShownColumn(*rightChild_, rightField);
    const uint8_t common = GetCommonBaseType(AdvancedToBaseFieldType(l.DataType),
                                             AdvancedToBaseFieldType(r.DataType));
    if (common == 0) return;
    const bool distinctUnion = kind_ == sokUnion && DistinctRequested();
    if (!distinctUnion && !IsScalarAdvancedFieldType(l.DataType)) return;
    TQVXFieldLink link;
    link.Name = ShownName(*leftChild_, leftField);
    link.DisplayName = link.Name;
    link.FieldName = link.Name;
    link.TableName = l.TableName;
    link.TableAlias = l.TableAlias;
    link.DataType = l.DataType;
    link.Size = std::max(l.Size, r.Size);
    link.Precision = l.Precision;
    link.BlobCompressionAlgorithm = l.BlobCompressionAlgorithm;
    link.BlobCompressionMode = l.BlobCompressionMode;
    link.BlobBlockSize = std::max(l.BlobBlockSize, r.BlobBlockSize);
    link.Owner = this;
    AddColumn(std::move(link));
    leftColumns_.push_back(leftField);
    rightColumns_.push_back(rightField);
    outputTypes_.push_back(AdvancedToBaseFieldType(l.DataType));
    commonTypes_.push_back(common);
}

// ---------------------------------------------------------------- reading the children

void TQVXAOUnion::OpenSide(TSide& side, TQVXAO& child) {
    TQVXLocalCursor* cursor = child.ResultCursor();
    if (cursor == nullptr)
        throw EQVXException::CreateFmt(11701, "Dataset is not TQVXTable. ClassName = %s",
                                       std::string("nil"));
    side.Scan.Detach();
    side.FieldNumbers.clear();
    // Pairs hold visible positions, but the scan reads by table field number: if the second
    // visible field is table field 4, FieldNumbers[1] is 4.
    for (int32_t i = 0; i < cursor->VisibleFieldDefs.GetCount(); ++i)
        side.FieldNumbers.push_back(cursor->VisibleFieldDefs.GetFieldDef(i)->TableFieldNo);
    side.Scan.Attach(cursor);
    side.Scan.First();
}

void TQVXAOUnion::UpdateEof() {
    if (!left_ || !right_) {
        eof_ = true;
        return;
    }
    eof_ = kind_ == sokUnion ? left_->Scan.Eof() && right_->Scan.Eof()
                             : (scansLeft_ ? left_ : right_)->Scan.Eof();
    // At the end the children's cursors are let go: a child without
    // parameters is freed right after this node's rows are copied.
    if (eof_) CloseSides();
}

void TQVXAOUnion::CloseSides() noexcept {
    if (left_) left_->Scan.Detach();
    if (right_) right_->Scan.Detach();
    leftRows_.clear();
    lookedUpKeys_.Clear();
    // This points into leftRows_, so it must not outlive the clear.
    foundLeftRow_ = nullptr;
}

// Casts each paired value to the common type and appends its key part. The side is recognised by
// its address, so it must be *left_ or *right_. An integer 7 followed by a null gives 'i', eight
// bytes and 'z', ten bytes in all.
const std::string& TQVXAOUnion::RowKey(TSide& side) {
    const std::vector<int32_t>& columns = &side == left_.get() ? leftColumns_ : rightColumns_;
    rowKey_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        side.Scan.Read(keyValue_, side.FieldNumbers.at(static_cast<size_t>(columns[i])));
        if (!keyValue_.IsNull() && commonTypes_[i] != 0) keyValue_.CastTo(commonTypes_[i]);
        AppendSetKey(rowKey_, keyValue_);
    }
    return rowKey_;
}

// Reads the looked-up side from its current row to its end, so OpenSide must have placed it on the
// first row. Memory grows with the number of distinct keys, not of rows.
void TQVXAOUnion::LoadLookedUpSide() {
    TSide& side = scansLeft_ ? *right_ : *left_;
    lookedUpKeys_.Reset(0);
    lookedUpCount_ = 0;
    leftRows_.clear();
    for (; !side.Scan.Eof(); side.Scan.Next()) {
        const std::string& key = RowKey(side);
        if (scansLeft_) {
            // Only whether a key is there matters: its first row stands for it.
            if (lookedUpKeys_.Find(key) < 0) lookedUpKeys_.Add(lookedUpCount_++, key);
            continue;
        }
        if (leftRows_.count(key) != 0) continue;
        // The first left row of a key is the one the lookup positions on.
        std::vector<std::unique_ptr<TQVXVariant>> row;
        TQVXVariant value;
        // The values are stored in the order of leftColumns_, which lets GetFieldValue index the
        // row by output column.
        for (int32_t column : leftColumns_) {
            side.Scan.Read(value, side.FieldNumbers.at(static_cast<size_t>(column)));
            auto copy = std::make_unique<TQVXVariant>();
            copy->Assign(value, true);
            row.push_back(std::move(copy));
        }
        leftRows_.emplace(key, std::move(row));
    }
}

// Tests the row the scan stands on before moving, so a caller that is done with that row must step
// past it first, as Next does.
void TQVXAOUnion::SkipToQualifyingRow() {
    TSide& scanned = scansLeft_ ? *left_ : *right_;
    foundLeftRow_ = nullptr;
    for (; !scanned.Scan.Eof(); scanned.Scan.Next()) {
        const std::string& key = RowKey(scanned);
        if (scansLeft_) {
            const bool found = lookedUpKeys_.Find(key) >= 0;
            // INTERSECT stops at a key that is found, EXCEPT at one that is not. With left rows 1,
            // 2, 2, 3 and a right row 2, the first gives 2, 2 and the second 1, 3.
            if (found == (kind_ == sokIntersect)) return;
            continue;
        }
        auto at = leftRows_.find(key);
        if (at != leftRows_.end()) {
            // The pointer stays good during the scan, since nothing changes leftRows_ between
            // loading and CloseSides. Right rows 5, 5 show the left row 5 twice.
            foundLeftRow_ = &at->second;
            return;
        }
    }
}

// ---------------------------------------------------------------- rows

void TQVXAOUnion::First() {
    if (!left_) left_ = std::make_unique<TSide>();
    if (!right_) right_ = std::make_unique<TSide>();
    OpenSide(*left_, *leftChild_);
    OpenSide(*right_, *rightChild_);
    if (kind_ == sokUnion) {
        readingLeft_ = !left_->Scan.Eof();
    } else {
        LoadLookedUpSide();
        SkipToQualifyingRow();
    }
    UpdateEof();
}

void TQVXAOUnion::Next() {
    // At the end the scans are detached, so there is nothing left to advance.
    if (eof_) return;
    if (kind_ == sokUnion) {
        if (readingLeft_) {
            left_->Scan.Next();
            // OpenSide left the right scan on its first row, so the switch needs no step of its
            // own: with left rows A, B and right row C, the step past B makes C current.
            if (left_->Scan.Eof()) readingLeft_ = false;
        } else {
            right_->Scan.Next();
        }
    } else {
        TSide& scanned = scansLeft_ ? *left_ : *right_;
        scanned.Scan.Next();
        SkipToQualifyingRow();
    }
    UpdateEof();
}

bool TQVXAOUnion::Eof() {
    return eof_;
}

void TQVXAOUnion::GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) {
    if (Materialized() || column < 0 || column >= ColumnCount()) {
        TQVXAO::GetFieldValue(value, column, allowHidden);
        return;
    }
    const auto i = static_cast<size_t>(column);
    value.SetNull();
    if (eof_) return;
    if (foundLeftRow_ != nullptr) {
        value.Assign(*(*foundLeftRow_)[i], false);
    } else {
        // An INTERSECT that scans the right child has foundLeftRow_ set for its current row, so
        // apart from a union only scans of the left child come here.
        const bool fromLeft = kind_ != sokUnion || readingLeft_;
        TSide& side = fromLeft ? *left_ : *right_;
        const int32_t field = (fromLeft ? leftColumns_ : rightColumns_)[i];
        side.Scan.Read(value, side.FieldNumbers.at(static_cast<size_t>(field)));
    }
    if (!value.IsNull() && outputTypes_[i] != 0) value.CastTo(outputTypes_[i]);
}

int32_t TQVXAOUnion::FindFields(std::string_view fieldName, std::string_view tableName, bool,
                                std::vector<int32_t>* matches, bool) {
    // A column already in matches is passed over without being counted, and the search goes on.
    // With two columns named A, repeated calls on one list find the first, then the second, then
    // return 0. A name stops at its first new match, while "*" takes every column the table name
    // allows.
    int32_t count = 0;
    for (int32_t c = 0; c < ColumnCount(); ++c) {
        const TQVXFieldLink& link = Column(c);
        if (fieldName != "*" && !SameUnionName(link.Name, fieldName)) continue;
        if (!tableName.empty() && !SameUnionName(tableName, link.TableName) &&
            !SameUnionName(tableName, link.TableAlias))
            continue;
        if (matches != nullptr) {
            if (std::find(matches->begin(), matches->end(), c) != matches->end()) continue;
            matches->push_back(c);
        }
        ++count;
        if (fieldName != "*") break;
    }
    return count;
}

// Marks the node as ended, so that until First runs again Next does nothing and GetFieldValue does
// not touch the detached scans.
void TQVXAOUnion::ResetResult() {
    CloseSides();
    eof_ = true;
    TQVXAO::ResetResult();
}

}  // namespace qvx
