/*
 * Supplies a query with the rows of one table or sub-query. The constructor opens the source and
 * makes a column of each of its fields. Materialize then either keeps the source itself as the
 * result, with an index for the order and a filter for the condition, or has the base class copy
 * the rows and lets the source go. First, Next and Eof read through scan_ while source_ exists and
 * fall back to the base class's result after that. With parameters the source outlives the copy,
 * so that ResetResult can return to it for the next run.
 */
#include "engine/sql/ao_table.h"

#include "engine/access/expr_expression.h"
#include "engine/access/expr_node.h"
#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/sql/sql_subquery.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

constexpr const char* kCannotOpen =
    "Cannot open table or sub-query. \r\nTableName = %s\r\nDatabaseName = %s\r\nSessionName = "
    "%s\r\nInMemory = %d\r\nQuery SQL: \r\n%s\r\nError: \r\n%s";

}  // namespace

// The source is opened here, not at the first read, because the columns are built from the opened
// fields. A sub-query goes by its alias as table name, hence the alias is required.
TQVXAOTable::TQVXAOTable(const TQVXAOTableSource& source)
    : TQVXAO(nullptr, nullptr), requestLive_(source.RequestLive) {
    namedLeaf_ = true;
    tableName_ = source.TableName;
    alias_ = source.Alias;
    if (!source.SubQuerySQL.empty()) {
        if (source.Alias.empty())
            throw EQVXException::CreateFmt(
                11655, "Every table in sub-query must have its own alias. Sub-query SQL: \r\n%s",
                source.SubQuerySQL);
        subQuerySQL_ = source.SubQuerySQL;
        databaseName_ = source.DatabaseName;
        sessionName_ = source.SessionName;
        inMemory_ = source.InMemory;
        params_ = source.Params;
        tableName_ = source.Alias;
        OpenSubQuery();
    } else {
        auto table = std::make_unique<TQVXTable>(nullptr);
        table->InternalUse = true;
        table->SetSessionName(source.SessionName);
        // A table of the TEMP database is found only as a temporary one.
        if (CollateAnsi(source.DatabaseName, "TEMP", true) == 0)
            table->SetTemporary(true);
        else
            table->SetDatabaseName(source.DatabaseName);
        if (source.InMemory) table->SetInMemory(true);
        table->SetTableName(source.TableName);
        // Tested ahead of Open so that a missing in-memory table gives its own error 11505 rather
        // than the general 10303.
        if (source.InMemory && !table->Exists())
            throw EQVXException::CreateFmt(11505, "Table '%s' does not exist", source.TableName);
        try {
            table->Open();
        } catch (const std::exception& failure) {
            throw EQVXException::CreateFmt(
                10303, kCannotOpen, source.TableName, source.DatabaseName, source.SessionName,
                source.InMemory ? 1 : 0, std::string(), std::string(failure.what()));
        }
        // Taken over only once open; after a failure the local pointer frees the table.
        source_ = std::move(table);
    }
    SetResultDataSet(source_.get());
    TQVXLocalCursor& cursor = *source_->Cursor();
    if (IsSubQuery()) {
        auto& query = static_cast<TQVXQuery&>(*source_);
        // One node per parameter of the sub-query, so that GetParamNodes can list them together
        // with the statement's own.
        for (int i = 0; i < query.Params().Count(); ++i) {
            auto node = std::make_unique<TQVXExprNodeConst>();
            node->IsParameter = true;
            node->ParamName = query.Params()[i].Name;
            node->ParamNameHash = GetNameHash(node->ParamName);
            subQueryParamNodes_.push_back(std::move(node));
        }
    }
    ReserveColumns(static_cast<size_t>(source_->AdvFieldDefs().GetCount()));
    for (int32_t i = 0; i < source_->AdvFieldDefs().GetCount(); ++i) {
        const TQVXAdvFieldDef& def = *source_->AdvFieldDefs().GetItem(i);
        TQVXFieldLink link;
        link.Name = def.Name;
        link.FieldName = def.Name;
        link.TableName = tableName_;
        link.TableAlias = alias_;
        link.DataType = def.DataType;
        link.Size = def.Size;
        link.BlobCompressionAlgorithm = def.BlobCompressionAlgorithm;
        link.BlobCompressionMode = def.BlobCompressionMode;
        link.BlobBlockSize = def.BlobBlockSize;
        link.DataSet = source_.get();
        link.Hidden = true;
        // The position among the visible fields may differ from the one in the table, and scan_
        // reads by the latter.
        link.FieldNo = cursor.VisibleFieldDefs.GetFieldDef(i)->TableFieldNo;
        AddColumn(std::move(link));
    }
}

// The first call prepares the query; later ones, from ResetResult, reuse it and only copy the
// parameter values in. Either way a failure is reported as 10303 with the sub-query's SQL.
void TQVXAOTable::OpenSubQuery() {
    try {
        if (!source_)
            source_ = PrepareNestedQuery(subQuerySQL_, databaseName_, sessionName_, inMemory_,
                                         params_);
        else
            CopyNestedParams(static_cast<TQVXQuery&>(*source_), params_);
        source_->Open();
    } catch (const std::exception& failure) {
        throw EQVXException::CreateFmt(10303, kCannotOpen, tableName_, databaseName_, sessionName_,
                                       inMemory_ ? 1 : 0, subQuerySQL_, std::string(failure.what()));
    }
}

// The order matters: the scan and the filters leave the cursor while it exists, the result stops
// pointing at the source before that is freed, and the filter expression goes after the source
// that used it.
TQVXAOTable::~TQVXAOTable() {
    scan_.Detach();
    if (sourceLocked_ && source_) {
        try {
            source_->UnlockTableShared();
        } catch (...) {
        }
    }
    DetachFilters();
    FreeResultTable();
    SetResultDataSet(nullptr);
    source_.reset();
    sourceFilter_.reset();
}

void TQVXAOTable::DetachFilters() noexcept {
    if (!source_ || source_->Cursor() == nullptr) return;
    TQVXLocalCursor& cursor = *source_->Cursor();
    // Removes only a filter this node set or saved; one set by someone else stays on the cursor.
    if (cursor.EngineFilter == Condition().get() || cursor.EngineFilter == sourceFilter_.get() ||
        cursor.EngineFilter == savedSourceFilter_)
        cursor.EngineFilter = nullptr;
}

// ---------------------------------------------------------------- rows

void TQVXAOTable::First() {
    if (!source_) {
        TQVXAO::ResultFirst();
        return;
    }
    // Attaching happens here, so First must come before Next, Eof or a column read from the
    // source.
    scan_.Attach(source_->Cursor());
    scan_.First();
}

void TQVXAOTable::Next() {
    if (!source_) {
        TQVXAO::ResultNext();
        return;
    }
    scan_.Next();
}

bool TQVXAOTable::Eof() {
    return source_ ? scan_.Eof() : TQVXAO::ResultEof();
}

int64_t TQVXAOTable::RecordCount() {
    // Once copied, the count is that of the result table, even if the source is still held for
    // another run.
    if (Materialized() && copied_) return TQVXAO::RecordCount();
    return source_ ? source_->Cursor()->GetRecordCount() : 0;
}

void TQVXAOTable::ReadDataSetColumn(const TQVXFieldLink& link, TQVXVariant& value) {
    // A column of another dataset, such as the result table, is left to the base class.
    if (source_ && link.DataSet == source_.get() && scan_.Attached()) {
        scan_.Read(value, link.FieldNo);
        return;
    }
    TQVXAO::ReadDataSetColumn(link, value);
}

// Gives the scan's current record buffer with the field's definition and number, the form in which
// TQVXResultWriter::CopyField takes a field. On nullptr neither output is set and the value has to
// be read another way.
const uint8_t* TQVXAOTable::DirectColumnSource(const TQVXFieldLink& link, const TQVXFieldDef*& def,
                                               int32_t& fieldNo) {
    if (!source_ || link.DataSet != source_.get() || !scan_.Attached()) return nullptr;
    const TQVXLocalCursor& cursor = *scan_.Cursor();
    if (link.FieldNo < 0 || link.FieldNo >= cursor.TableFieldDefs.GetCount()) return nullptr;
    def = cursor.TableFieldDefs.GetFieldDef(link.FieldNo);
    fieldNo = link.FieldNo;
    return scan_.Buffer();
}

// ---------------------------------------------------------------- locks and parameters

void TQVXAOTable::LockTables() {
    // sourceLocked_ makes repeated calls take a single lock; temporary tables are not locked.
    if (sourceLocked_ || !source_ || source_->Cursor() == nullptr ||
        source_->Cursor()->IsTemporaryTable())
        return;
    source_->LockTableShared();
    sourceLocked_ = true;
}

void TQVXAOTable::UnlockTables() {
    if (!sourceLocked_ || !source_ || source_->Cursor() == nullptr) return;
    // Cleared before the call, so that if unlocking raises, the destructor does not unlock a
    // second time.
    sourceLocked_ = false;
    source_->UnlockTableShared();
}

void TQVXAOTable::GetParamNodes(std::vector<TQVXExprNodeConst*>& list) {
    TQVXAO::GetParamNodes(list);
    for (const auto& node : subQueryParamNodes_) list.push_back(node.get());
    // Conditions moved to the source are no longer part of Condition(), so their parameters have
    // to be listed from here.
    if (sourceFilter_) sourceFilter_->GetParamNodes(list);
}

bool TQVXAOTable::TableHasField(std::string_view fieldName) {
    return source_ && source_->Cursor() != nullptr &&
           source_->Cursor()->TableFieldDefs.IndexOfName(fieldName) >= 0;
}

TQVXCursor* TQVXAOTable::TableCursor() {
    // A sub-query has no table of its own to hand conditions to.
    if (IsSubQuery()) return nullptr;
    return source_ ? source_->Cursor() : nullptr;
}

// Remembers the filter on the cursor along with the links, for ResetResult to put back. It becomes
// null when the filter is not a TQVXExpression.
void TQVXAOTable::SaveFieldLinks() {
    TQVXAO::SaveFieldLinks();
    TQVXLocalCursor* cursor = source_ ? source_->Cursor() : nullptr;
    savedSourceFilter_ =
        cursor != nullptr ? dynamic_cast<TQVXExpression*>(cursor->EngineFilter) : nullptr;
}

// Undoes either outcome of Materialize: a result table is freed and the source becomes the result
// again, with its saved filter.
void TQVXAOTable::ResetResult() {
    TQVXAO::ResetResult();
    FreeResultTable();
    copied_ = false;
    sourceKept_ = false;
    if (!source_) return;
    SetResultDataSet(source_.get());
    scan_.Detach();
    if (IsSubQuery()) {
        // A new run reads the sub-query again, with this run's values.
        source_->Close();
        OpenSubQuery();
        return;
    }
    TQVXLocalCursor& cursor = *source_->Cursor();
    cursor.EngineFilter = savedSourceFilter_;
    // The marks made under the previous filter do not hold for the restored one.
    cursor.ResetRecordBitmap();
}

// ---------------------------------------------------------------- materialising

bool TQVXAOTable::NeedsCopy() {
    // The ORDER BY is looked up first whatever else decides: an index that
    // serves it gives the order to a copy too.
    if (IsSubQuery()) return true;
    bool copy = false;
    if (HasOrderBy()) {
        std::string index;
        // Not a pure question: an index that fits the order is set on the table at once, and
        // UseSourceOrder records that the source gives the order.
        if (source_->FindIndexByColumns(OrderFields(), OrderDirections(), OrderCases(), index)) {
            static_cast<TQVXTable&>(*source_).SetIndexName(index);
            UseSourceOrder();
        } else {
            copy = true;
        }
    }
    // The table's own fields, not the dataset's: a kept source shows only
    // the projected ones after its first run.
    const int32_t fields = source_->Cursor()->TableFieldDefs.GetCount();
    // A TOP of 0 counts as a limit too, only a negative value means none. A column beyond the
    // table's own has no field to be read from: 5 fields and 6 columns force a copy.
    return copy || (MaterializeFlag() && !requestLive_) || TopCount() >= 0 ||
           fields < ColumnCount() || DistinctRequested() || HasIntoTable();
}

// Serves an index named outright, as opposed to one NeedsCopy finds by its columns. A sub-query
// has no indexes of its own and gets the same error as an unknown name.
void TQVXAOTable::ServeOrderFromSourceIndex() {
    const std::string& name = OrderIndexName();
    if (name.empty()) return;
    if (IsSubQuery() || source_->Cursor()->IndexDefs.FindIndexDef(name) == nullptr)
        throw EQVXException::CreateFmt(11667, "Error - index '%s' does not exist in table '%s'",
                                       name, tableName_);
    static_cast<TQVXTable&>(*source_).SetIndexName(name);
}

// Does nothing once materialized; ResetResult comes before another run. The named index is set
// first, so both a kept source and a copy are read in its order.
void TQVXAOTable::Materialize() {
    if (Materialized()) return;
    ServeOrderFromSourceIndex();
    if (!NeedsCopy()) {
        KeepSourceAsResult();
        return;
    }
    copied_ = true;
    // A copied sub-query read by a join or a grouping (which read every
    // column of a leaf, hidden ones too) copies every column.
    if (IsSubQuery() && VisibleColumnCount() == 0)
        for (int32_t c = 0; c < ColumnCount(); ++c) MutableColumn(c).Hidden = false;
    TQVXAO::Materialize();
    // Only after the base class has copied the rows, which it reads from the source.
    ReleaseSource();
}

void TQVXAOTable::CreateResultTable() {
    // A repeated run with parameters skips this, since the first run already took the table's part
    // out of Condition(). A sub-query's condition stays whole and is checked on its rows.
    if (!(HasParameters() && ReExecution()) && !IsSubQuery()) HandConditionToSource();
    TQVXAO::CreateResultTable();
}

// Splits the condition: what the table can decide alone becomes the source's filter, and the rest
// stays in Condition(), which is dropped when nothing remains.
void TQVXAOTable::HandConditionToSource() {
    if (!Condition() || Condition()->IsEmpty()) return;
    // A condition that reads no field of the table (EXISTS, a sub-query's
    // value against a constant) is checked per row while copying, between
    // fetches: as the source's filter the engine would read every record to
    // mark it and the copy would read the marked ones again.
    if (!Condition()->Root->RefersTo(this)) return;
    std::unique_ptr<TQVXExpression> filter = Condition()->ExtractTableCondition(this);
    if (Condition()->IsEmpty()) Condition().reset();
    if (!filter) return;
    TQVXLocalCursor& cursor = *source_->Cursor();
    // The assignment below frees the old expression, so the cursor must let go of it first.
    if (cursor.EngineFilter == sourceFilter_.get()) cursor.EngineFilter = nullptr;
    sourceFilter_ = std::move(filter);
    // The source gets a plain pointer; sourceFilter_ keeps ownership and has to last as long as
    // the filter is set.
    source_->SetFilterExpression(sourceFilter_.get());
    cursor.ResetRecordBitmap();
}

// No rows are copied: the projection limits the source's fields, the whole condition becomes its
// filter, and the source is named as the result.
void TQVXAOTable::KeepSourceAsResult() {
    std::vector<std::string> names, shown;
    const std::vector<int32_t>& projection = Projection();
    // Columns past the visible ones only serve an ORDER BY, which the
    // source's index gives here: they are not shown.
    const size_t visible =
        VisibleColumnCount() > 0 ? static_cast<size_t>(VisibleColumnCount()) : projection.size();
    for (size_t i = 0; i < visible && i < projection.size(); ++i) {
        const TQVXFieldLink& link = Column(projection[i]);
        if (link.Hidden)
            throw EQVXException::CreateFmt(
                11498,
                "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
                "FieldNo = %d",
                link.TableName, link.FieldName, link.DisplayName, projection[i]);
        if (link.DisplayName.empty())
            throw EQVXException::CreateFmt(
                11500, "Error - empty field display name, table name = %s, field name = %s, field no = %d",
                link.TableName, link.FieldName, projection[i]);
        names.push_back(link.Name);
        shown.push_back(link.DisplayName);
    }
    // Must precede the changes below, so that what is saved is the state before this run altered
    // the source.
    if (HasParameters() && !FieldLinksSaved()) SaveFieldLinks();
    scan_.Detach();
    if (!names.empty()) source_->SetProjection(names, shown);
    if (Condition() && !Condition()->IsEmpty()) {
        source_->SetFilterExpression(Condition().get());
        source_->Cursor()->ResetRecordBitmap();
        // Replaces the filter saved above, so that ResetResult brings the condition back for the
        // next run.
        if (HasParameters()) savedSourceFilter_ = Condition().get();
    }
    SetResultDataSet(source_.get());
    sourceKept_ = true;
    SetMaterialized(true);
}

// With parameters only the lock is given up, as the next run needs the source and its filters.
// Otherwise the filters leave the cursor before their expressions are freed, and the empty source_
// sends later reads to the result table.
void TQVXAOTable::ReleaseSource() {
    UnlockTables();
    if (HasParameters()) return;
    scan_.Detach();
    DetachFilters();
    source_.reset();
    Condition().reset();
    sourceFilter_.reset();
    savedSourceFilter_ = nullptr;
}

}  // namespace qvx
