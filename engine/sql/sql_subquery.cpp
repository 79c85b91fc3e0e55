/*
 * Prepares and runs a nested statement, then answers questions about its result for the condition
 * around it. PrepareNestedQuery returns a query component, and TQVXSQLSubQuery owns the one it is
 * given. Open must come before the row questions, which read through the cursor of that run. The
 * value set behind LocateFirstField is filled on first use and stays until the next Open, even
 * after Close.
 */
#include "engine/sql/sql_subquery.h"

#include <cstring>

#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_cursor_scan.h"

namespace qvx {

namespace {

// Equal values of one base type give equal keys.
std::string FirstColumnKey(const TQVXVariant& value) {
    // Integers are keyed by their own eight bytes, because as doubles 2^53 and 2^53 + 1 would
    // share a key.
    if (value.IsInteger()) {
        const int64_t v = value.GetAsLargeInt();
        return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    if (value.IsNumeric()) {
        double d = value.GetAsDouble();
        if (d == 0) d = 0;  // -0 and 0 are one value
        return std::string(reinterpret_cast<const char*>(&d), sizeof d);
    }
    return std::string(value.HashedBytes());
}

void CopyParamValue(const TQVXSQLParam& from, TParam& to) {
    const TFieldType type = AdvancedFieldTypeToFieldType(BaseToAdvancedFieldType(from.BaseType));
    // A null does not go through SetValue, so the type, when known, and the Bound mark are set
    // directly.
    if (from.IsNull()) {
        to.Clear();
        if (type != ftUnknown) to.DataType = type;
        to.Bound = true;
        return;
    }
    if (type != ftUnknown) to.DataType = type;
    to.SetValue(from.GetAsVariant());
}

}  // namespace

void CopyNestedParams(TQVXQuery& query, const TQVXSQLParams* params) {
    if (params == nullptr) return;
    for (int i = 0; i < query.Params().Count(); ++i) {
        TParam& param = query.Params()[i];
        if (const TQVXSQLParam* outer = params->FindParam(param.Name)) CopyParamValue(*outer, param);
    }
}

std::unique_ptr<TQVXQuery> PrepareNestedQuery(const std::string& sql,
                                              const std::string& databaseName,
                                              const std::string& sessionName, bool inMemory,
                                              const TQVXSQLParams* params) {
    auto query = std::make_unique<TQVXQuery>(nullptr);
    query->SetDatabaseName(databaseName);
    query->SetSessionName(sessionName);
    if (inMemory) query->SetInMemory(true);
    query->SetSQLText(sql);
    // The copy walks the query's own parameters, so it comes after the text is set; it comes
    // before Prepare so that the values are already there.
    CopyNestedParams(*query, params);
    query->Prepare();
    return query;
}

TQVXSQLSubQuery::TQVXSQLSubQuery(std::unique_ptr<TQVXQuery> query) : query_(std::move(query)) {}

TQVXSQLSubQuery::~TQVXSQLSubQuery() {
    // A destructor is noexcept by default, so an exception from Close leaving it would end the
    // program.
    try {
        Close();
    } catch (...) {
    }
}

// The nested statement's rows are read from its result cursor alone: the
// query component is never opened as a dataset.
void TQVXSQLSubQuery::Open() {
    // The old set is dropped first, or LocateFirstField would answer from the previous run's rows.
    loaded_ = false;
    values_.clear();
    hasNull_ = false;
    Close();
    cursor_ = query_->RunForCursor();
}

void TQVXSQLSubQuery::Close() {
    if (cursor_ == nullptr) return;
    // Cleared before the run is ended, so that a second Close does nothing even if EndCursorRun
    // throws.
    cursor_ = nullptr;
    query_->EndCursorRun();
}

TQVXLocalCursor& TQVXSQLSubQuery::Cursor() const {
    if (cursor_ == nullptr) throw EQVXException(20001, "Error creating table handle");
    return *cursor_;
}

bool TQVXSQLSubQuery::HasRows() {
    TQVXCursorScan scan;
    scan.Attach(&Cursor());
    scan.First();
    return !scan.Eof();
}

bool TQVXSQLSubQuery::HasMoreThanOneRow() {
    TQVXCursorScan scan;
    scan.Attach(&Cursor());
    scan.First();
    if (scan.Eof()) return false;
    // One step past the first row decides the answer, so a large result is not counted.
    scan.Next();
    return !scan.Eof();
}

void TQVXSQLSubQuery::GetFirstFieldValue(TQVXVariant& value) {
    TQVXLocalCursor& cursor = Cursor();
    TQVXCursorScan scan;
    scan.Attach(&cursor);
    scan.First();
    // An empty result therefore gives null.
    value.SetNull();
    if (scan.Eof()) return;
    TQVXVariant read;
    scan.Read(read, cursor.VisibleFieldDefs.GetFieldDef(0)->TableFieldNo);
    value.Assign(read, true);
}

void TQVXSQLSubQuery::LoadFirstColumn() {
    TQVXLocalCursor* cursor = &Cursor();
    const TQVXFieldDef* first = cursor->VisibleFieldDefs.GetFieldDef(0);
    firstType_ = AdvancedToBaseFieldType(first->AdvancedFieldType);
    TQVXCursorScan scan;
    scan.Attach(cursor);
    TQVXVariant value;
    for (scan.First(); !scan.Eof(); scan.Next()) {
        scan.Read(value, first->TableFieldNo);
        // Nulls get a flag and no key, so they cannot match a real value.
        if (value.IsNull())
            hasNull_ = true;
        else
            values_.insert(FirstColumnKey(value));
    }
    // Set last, so a read that throws is repeated by the next call; keys already inserted do no
    // harm in a set.
    loaded_ = true;
}

bool TQVXSQLSubQuery::LocateFirstField(const TQVXVariant& value) {
    if (!loaded_) LoadFirstColumn();
    if (value.IsNull()) return hasNull_;
    if (values_.empty()) return false;
    if (value.BaseType == firstType_ || firstType_ == 0) return values_.count(FirstColumnKey(value)) != 0;
    // Keys compare only within one base type: integer 1 and floating 1.0 have different bytes. A
    // copy is cast to the column's type first, as the caller's value is const.
    TQVXVariant converted;
    converted.Assign(value, true);
    converted.CastTo(firstType_);
    return values_.count(FirstColumnKey(converted)) != 0;
}

}  // namespace qvx
