// TQVXAO: materialisation, the copy of the node's rows into its result table
// (with DISTINCT, TOP and ORDER BY), and what is released afterwards.
#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_record_comparison.h"
#include "engine/sql/ao_result_writer.h"

namespace qvx {

namespace {

// The plain type of an auto-increment type (AUTOINC gives INTEGER, ...).
uint8_t PlainDataType(uint8_t advanced) {
    // The round trip through the base type drops the auto-increment part. When it yields 0 there
    // is no plain counterpart, and the type is kept as it came.
    if (!IsAutoIncAdvancedFieldType(advanced)) return advanced;
    const uint8_t plain = BaseToAdvancedFieldType(AdvancedToBaseFieldType(advanced));
    return plain != 0 ? plain : advanced;
}

// Joins names with ";".
std::string JoinNames(const std::vector<std::string>& names) {
    // The names a and b give "a;b", and an empty list gives an empty text, which is how
    // AddOrderByIndex says that no column is descending or case-insensitive.
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ';';
        text += name;
    }
    return text;
}

}  // namespace

// The table is only configured here. The caller still has to add the fields and then call
// CreateTable and Open, in that order.
std::unique_ptr<TQVXTable> TQVXAO::NewTemporaryTable() const {
    auto table = std::make_unique<TQVXTable>(nullptr);
    table->InternalUse = true;
    table->SetSessionName(sessionName_);
    table->SetTemporary(true);
    return table;
}

// Runs once: later calls return at once while materialized_ is set. PrepareRowBuffers decides the
// mode flags that CreateResultTable, the fill and FinishResult all read, so it has to come first.
void TQVXAO::Materialize() {
    if (materialized_) return;
    PrepareRowBuffers();
    try {
        CreateResultTable();
        if (CanKeepTopRowsOnly())
            FillTopRows();
        else
            FillResultTable();
        // The links are saved before FinishResult, because ReleaseChildren may point the columns
        // at the result table and overwrite where they read from.
        if (hasParameters_ && !fieldLinksSaved_) SaveFieldLinks();
        FinishResult();
    } catch (...) {
        // A failure before FinishResult marks the node leaves materialized_ false, so a later call
        // builds the result again from the start.
        FreeRowBuffers();
        throw;
    }
    FreeRowBuffers();
}

void TQVXAO::PrepareRowBuffers() {
    // Mode 3 gathers each row's values and compares them with the rows seen before; mode 0 writes
    // rows straight to the result.
    comparisonMode_ = distinctRequested_ ? 3 : 0;
    // Without a select list the projection is made of the columns that are not hidden, in column
    // order. An existing projection is left alone.
    if (projection_.empty())
        for (int32_t c = 0; c < ColumnCount(); ++c)
            if (!columns_[static_cast<size_t>(c)].Hidden) projection_.push_back(c);
    rowValues_.clear();
    if (comparisonMode_ != 0)
        for (size_t i = 0; i < projection_.size(); ++i)
            rowValues_.push_back(std::make_unique<TQVXVariant>());
    if (comparisonMode_ == 3) {
        // Columns past visibleCount_ are there only for sorting and must not make two rows
        // distinct. The count has to equal the one InsertResultRow uses, or SetColumnHash raises
        // for a column out of range.
        const int32_t hashed = visibleCount_ > 0 ? visibleCount_
                                                 : static_cast<int32_t>(projection_.size());
        rowComparison_ = std::make_unique<TQVXRecordComparison>(hashed, ResultRecordCount());
    }
    const bool ordered = HasOrderBy() && !orderServedBySource_;
    finalRowsWritten_ = false;
    topSet_ = HasTopLimit();
    // TOP can cut the scan short only when the rows already arrive in their final order. If they
    // still have to be sorted, every row must be stored first and the limit is applied in
    // CopyToFinalTable.
    topWhileScanning_ = topSet_ && !ordered;
    // A sorted INTO result is first collected in a temporary table and then copied to the named
    // one in sorted order.
    secondPassNeeded_ = HasIntoTable() && ordered;
}

void TQVXAO::FreeRowBuffers() noexcept {
    rowValues_.clear();
    directCopies_.clear();
    rowComparison_.reset();
    writer_.reset();
}

void TQVXAO::CreateResultTable() {
    std::unique_ptr<TQVXTable> table;
    if (!HasIntoTable() || secondPassNeeded_) {
        table = NewTemporaryTable();
    } else {
        table = std::make_unique<TQVXTable>(nullptr);
        table->SetSessionName(sessionName_);
        table->SetDatabaseName(intoDatabaseName_);
        if (intoInMemory_) table->SetInMemory(true);
        table->SetTableName(intoTableName_);
    }
    table->AdvFieldDefs().Clear();
    table->IndexDefs().Clear();
    table->ForeignKeyDefs().Clear();
    // One field is added per projection entry, in the same order, so projection position i is
    // field i of the table. The writer calls, AddOrderByIndex and the visible-column cut in
    // FinishResult all rely on this.
    for (int32_t c : projection_) AddResultFieldDef(*table, columns_[static_cast<size_t>(c)]);
    if (HasOrderBy() && !orderServedBySource_) AddOrderByIndex(*table);
    table->CreateTable();
    table->Open();
    // The scan may still be attached to an earlier result table, which the next assignment
    // destroys, so it lets go first.
    resultScan_.Detach();
    resultTable_ = std::move(table);
    resultDataSet_ = resultTable_.get();
    writer_ = std::make_unique<TQVXResultWriter>(*resultTable_->Cursor());
}

void TQVXAO::AddResultFieldDef(TQVXTable& table, const TQVXFieldLink& link) {
    const std::string first = link.DisplayName.empty() ? link.Name : link.DisplayName;
    std::string name = first;
    // Two columns can share a shown name, but field names in a table must differ. Three columns
    // named ID become ID, ID_1 and ID_2.
    for (int32_t n = 1; table.AdvFieldDefs().Find(name) != nullptr; ++n)
        name = first + "_" + std::to_string(n);
    TQVXAdvFieldDef* def = table.AdvFieldDefs().Add();
    def->Name = name;
    def->DataType = PlainDataType(link.DataType);
    def->Size = link.Size;
    def->BlobCompressionAlgorithm = link.BlobCompressionAlgorithm;
    def->BlobCompressionMode = link.BlobCompressionMode;
    def->BlobBlockSize = link.BlobBlockSize;
}

void TQVXAO::AddOrderByIndex(TQVXTable& table) {
    // The sort columns by their names in the result table (a column shown
    // under an alias, or twice, is named there as the result names it).
    std::vector<std::string> fields, descending, caseInsensitive;
    // Position indexes the projection and therefore the field definitions, so those must all have
    // been added before this runs.
    for (const TSortColumn& sort : sortColumns_) {
        const std::string& name = table.AdvFieldDefs().GetItem(sort.Position)->Name;
        fields.push_back(name);
        if (sort.Descending) descending.push_back(name);
        if (sort.CaseInsensitive) caseInsensitive.push_back(name);
    }
    std::string indexName = MakeUniqueName("TEMPORARY_TABLE_INDEX_");
    while (table.IndexDefs().IndexOf(indexName) >= 0)
        indexName = MakeUniqueName("TEMPORARY_TABLE_INDEX_");
    TIndexDef& def = table.IndexDefs().Add(indexName, JoinNames(fields), {});
    def.DescFields = JoinNames(descending);
    def.CaseInsFields = JoinNames(caseInsensitive);
}

// Finds the columns whose stored field can be copied without going through a variant. Computed
// columns, columns without a dataset and fields the writer refuses keep an entry with no Record
// and are read by value.
void TQVXAO::PlanDirectCopies() {
    directCopies_.clear();
    // DISTINCT needs the values themselves to compare rows, so nothing is copied directly in that
    // mode.
    if (comparisonMode_ != 0 || !writer_) return;
    bool any = false;
    std::vector<TDirectCopy> copies(projection_.size());
    for (size_t i = 0; i < projection_.size(); ++i) {
        const TQVXFieldLink& link = columns_[static_cast<size_t>(projection_[i])];
        if (link.Expression != nullptr || link.DataSet == nullptr) continue;
        TDirectCopy copy;
        copy.Record = DirectColumnSource(link, copy.Def, copy.FieldNo);
        if (copy.Record == nullptr || copy.Def == nullptr ||
            !writer_->CanCopyField(static_cast<int32_t>(i), *copy.Def))
            continue;
        copies[i] = copy;
        any = true;
    }
    // The list is either empty or exactly as long as projection_, so InsertResultRow can index it
    // by projection position.
    if (any) directCopies_ = std::move(copies);
}

void TQVXAO::FillResultTable() {
    int64_t inserted = 0;
    int64_t candidates = 0;
    ResultFirst();
    PlanDirectCopies();
    while (!ResultEof()) {
        // The limit is tested before a row is taken, so a count of 0 writes nothing. A negative
        // topCount_ means no limit.
        if (TopAppliedWhileScanning() && topCount_ >= 0 && inserted >= topCount_) break;
        // Only written rows count towards the limit; those skipped by the filter, as duplicates or
        // before the TOP start do not.
        if (AcceptRecord() && InsertResultRow(candidates)) ++inserted;
        ResultNext();
    }
}

// Returns whether a row was written. The caller keeps candidates across the whole scan, as it
// numbers the rows that could have been written, starting at 1.
bool TQVXAO::InsertResultRow(int64_t& candidates) {
    auto passesTopStart = [&] {
        // With topStart_ 3 the first two candidates are refused and the third is written. Each
        // call advances the count, so it may be made only once per row.
        if (!TopAppliedWhileScanning() || topStart_ < 0) return true;
        ++candidates;
        return candidates >= topStart_;
    };
    TQVXVariant single;
    if (comparisonMode_ == 0) {
        if (!passesTopStart()) return false;
        writer_->BeginRow();
        for (size_t i = 0; i < projection_.size(); ++i) {
            if (!directCopies_.empty() && directCopies_[i].Record != nullptr) {
                const TDirectCopy& copy = directCopies_[i];
                writer_->CopyField(static_cast<int32_t>(i), copy.Record, *copy.Def, copy.FieldNo);
                continue;
            }
            GetFieldValue(single, projection_[i], true);
            writer_->SetValue(static_cast<int32_t>(i), single);
        }
        writer_->Post();
        return true;
    }
    // The sort-only columns are fetched as well, since they are stored with the row, but only the
    // visible ones are hashed below.
    for (size_t i = 0; i < projection_.size(); ++i)
        GetFieldValue(*rowValues_[i], projection_[i], true);
    const size_t hashed = visibleCount_ > 0 ? static_cast<size_t>(visibleCount_) : projection_.size();
    for (size_t i = 0; i < hashed; ++i)
        rowComparison_->SetColumnHash(*rowValues_[i], static_cast<int32_t>(i));
    bool inserted = false;
    // The duplicate test comes first, so repeats use up no TOP position. For rows A, A, B with
    // topStart_ 2, A is candidate 1, the second A is dropped, and B is candidate 2 and is written.
    if (IsNewRow() && passesTopStart()) {
        writer_->BeginRow();
        for (size_t i = 0; i < projection_.size(); ++i)
            writer_->SetValue(static_cast<int32_t>(i), *rowValues_[i]);
        writer_->Post();
        inserted = true;
    }
    for (auto& v : rowValues_) v->SetNull();
    return inserted;
}

void TQVXAO::FinishResult() {
    // The writer works on the result table's cursor, so it has to be gone before the table is read
    // or replaced below.
    writer_.reset();
    // When the final rows are already in place, the sort index, the column cut and the second pass
    // are all skipped.
    if (finalRowsWritten_) {
        materialized_ = true;
        ReleaseChildren(visibleCount_ == 0, false);
        return;
    }
    if (HasOrderBy() && !orderServedBySource_ && orderBySet_ && resultTable_) {
        TQVXLocalCursor& cursor = *resultTable_->Cursor();
        const int32_t count = cursor.IndexDefs.GetCount();
        // CreateResultTable gave the table the sort index and no other, so any other count means
        // there is no telling which index holds the order.
        if (count != 1) throw EQVXException::CreateFmt(11385, "Invalid index count = %d", count);
        resultTable_->SetIndexName(cursor.IndexDefs.GetIndexDef(0)->Name);
    }
    // Columns added only for ORDER BY sit behind the visible ones. For one selected column sorted
    // by another, the projection has 2 entries and visibleCount_ is 1, so only the first field
    // stays visible.
    if (resultTable_ && visibleCount_ > 0 &&
        visibleCount_ < static_cast<int32_t>(projection_.size())) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < visibleCount_; ++i)
            names.push_back(resultTable_->AdvFieldDefs().GetItem(i)->Name);
        resultScan_.Detach();
        resultTable_->SetProjection(names, names);
    }
    // Without TOP the second pass copies everything: start 1 and the full record count let each
    // row through CopyToFinalTable's limits.
    if (secondPassNeeded_ && !topSet_) {
        topStart_ = 1;
        topCount_ = resultTable_->Cursor()->GetRecordCount();
        CopyToFinalTable();
    } else if (topSet_ && !topWhileScanning_) {
        CopyToFinalTable();
    }
    materialized_ = true;
    // Columns are pointed at the result only if no select list was built, which is when
    // visibleCount_ is still 0.
    ReleaseChildren(visibleCount_ == 0, false);
}

// Only the field definitions are carried over. The sort index is not, as the rows are written
// already in its order.
std::unique_ptr<TQVXTable> TQVXAO::NewFinalTable(int32_t fieldCount) {
    std::unique_ptr<TQVXTable> target;
    if (secondPassNeeded_) {
        target = std::make_unique<TQVXTable>(nullptr);
        target->SetSessionName(sessionName_);
        target->SetDatabaseName(intoDatabaseName_);
        if (intoInMemory_) target->SetInMemory(true);
        target->SetTableName(intoTableName_);
    } else {
        target = NewTemporaryTable();
    }
    target->AdvFieldDefs().Clear();
    for (int32_t i = 0; i < fieldCount; ++i)
        target->AdvFieldDefs().Add()->Assign(*resultTable_->AdvFieldDefs().GetItem(i));
    target->CreateTable();
    target->Open();
    return target;
}

void TQVXAO::CopyToFinalTable() {
    TQVXLocalCursor& source = *resultTable_->Cursor();
    std::unique_ptr<TQVXTable> target = NewFinalTable(source.VisibleFieldDefs.GetCount());
    {
        TQVXResultWriter writer(*target->Cursor());
        std::vector<int32_t> sourceFields;
        // Hidden sort columns leave gaps between the visible field numbers and those of the table,
        // so the table's own numbers are gathered for reading.
        for (int32_t i = 0; i < source.VisibleFieldDefs.GetCount(); ++i)
            sourceFields.push_back(source.VisibleFieldDefs.GetFieldDef(i)->TableFieldNo);
        resultScan_.Detach();
        TQVXCursorScan scan;
        scan.Attach(&source);
        TQVXVariant value;
        int64_t copied = 0;
        int64_t position = 0;
        for (scan.First(); !scan.Eof(); scan.Next()) {
            if (topCount_ >= 0 && copied >= topCount_) break;
            // Positions count from 1. With topStart_ 3 and topCount_ 2, rows 1 and 2 are passed
            // over, rows 3 and 4 are copied, and the loop ends at row 5.
            if (++position < topStart_) continue;
            writer.BeginRow();
            for (size_t i = 0; i < sourceFields.size(); ++i) {
                scan.Read(value, sourceFields[i]);
                writer.SetValue(static_cast<int32_t>(i), value);
            }
            writer.Post();
            ++copied;
        }
    }
    // This destroys the table just read. The scan and the writer ended with the block above, so
    // neither outlives the cursor it used.
    resultTable_ = std::move(target);
    resultDataSet_ = resultTable_.get();
}

void TQVXAO::ReleaseChildren(bool relink, bool destroying) {
    // A node with parameters keeps its children and expressions after materialising; they go only
    // when the node itself is destroyed.
    const bool release = !hasParameters_ || destroying;
    if (release) {
        for (TQVXFieldLink& link : columns_) {
            // The links hold plain pointers into ownedExpressions_, so they are cleared before the
            // list frees the expressions.
            if (link.Owner != this || link.Expression == nullptr) continue;
            link.Expression = nullptr;
            link.Owner = nullptr;
        }
        ownedExpressions_.clear();
    }
    if (relink) {
        int32_t i = 0;
        for (TQVXFieldLink& link : columns_) {
            if (link.Hidden) continue;
            link.DataSet = resultDataSet_;
            // Field numbers run over the shown columns only: with the middle one of three hidden,
            // the others get 0 and 1. This matches the projection PrepareRowBuffers builds from
            // the same columns.
            link.FieldNo = i++;
            link.Owner = nullptr;
            link.Expression = nullptr;
        }
    }
    if (release) {
        left_.reset();
        right_.reset();
    }
}

}  // namespace qvx
