/*
 * Runs an SQL statement for a dataset through a processor that a registered factory makes. Outside
 * loading, a change of the text closes and unprepares the query, rewrites question marks and can
 * rebuild the parameter list. SetPrepare makes the processor; ExecuteStatement then takes values
 * from the master dataset if there is one, copies the parameters over and runs the statement. The
 * cursor that comes back belongs to the processor and must be let go before it. Reason flags keep
 * the query prepared, and clearing the last one unprepares it.
 */
#include "engine/access/query_component.h"

#include <atomic>

#include "engine/access/database_component.h"
#include "engine/access/local_cursor.h"
#include "engine/access/sql_processor_factory.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/foundation/types.h"
#include "engine/storage/sql_processor.h"
#include "platform/data/db_error.h"
#include "platform/data/fields.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Atomic, so one thread may register the factory while another reads it; null means that no
// processor can be made.
std::atomic<TQVXSQLProcessorFactory> g_processorFactory{nullptr};

// Breaks at CR, LF or CRLF. A break at the very end adds no line: "a\r\n\r\nb\r\n" gives "a", ""
// and "b", and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// The parameter's value for the processor: null stays null; BLOB-like
// parameters become BLOB bytes (an empty one null); wide strings stay wide;
// anything else goes through the variant and then takes the base type of
// its field type.
void CopyParam(const TParam& from, TQVXSQLParam& to) {
    to.SetName(from.Name);
    if (from.IsNull()) {
        to.SetNull();
        return;
    }
    switch (from.DataType) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo: {
            const std::string bytes = from.AsString();
            if (bytes.empty()) {
                to.Clear(bftBlob);
            } else {
                void* buffer = nullptr;
                int32_t size = 0;
                CopyTextToNewBuffer(bytes, buffer, size);
                // The length passed is the string's own byte count, not the size that
                // CopyTextToNewBuffer reports.
                to.SetData(buffer, static_cast<int32_t>(bytes.size()), bftBlob, false, true);
            }
            return;
        }
        case ftWideString:
            to.SetAsWideString(from.Value().AsWideString());
            return;
        default:
            break;
    }
    to.SetAsVariant(from.Value());
    // The processor should see the type the parameter declares, not the one its variant happens to
    // hold. A base of 0 leaves the value as it is.
    const uint8_t base = AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(from.DataType));
    if (base != 0 && base != to.BaseType) to.CastTo(base);
}

}  // namespace

void SetSQLProcessorFactory(TQVXSQLProcessorFactory factory) {
    g_processorFactory = factory;
}

TQVXSQLProcessorFactory GetSQLProcessorFactory() {
    return g_processorFactory.load();
}

// ---------------------------------------------------------------- data link

TDataSet* TQVXQueryDataLink::GetDetailDataSet() {
    return query_;
}

// Called when the master opens or closes. After a close, RefreshParams finds the master inactive
// and leaves the query's rows alone.
void TQVXQueryDataLink::ActiveChanged() {
    if (query_->Active()) query_->RefreshParams();
}

void TQVXQueryDataLink::CheckBrowseMode() {
    if (query_->Active()) query_->CheckBrowseMode();
}

void TQVXQueryDataLink::RecordChanged(TField* field) {
    // A null field means that the record as a whole changed, such as a move to another row; an
    // edit of one field does not run the query again.
    if (field == nullptr && query_->Active()) query_->RefreshParams();
}

// ---------------------------------------------------------------- life

TQVXQuery::TQVXQuery(TComponent* owner) : TQVXDataSet(owner), dataLink_(this) {}

TQVXQuery::~TQVXQuery() {
    try {
        // If this fails part-way the processor may still exist, which the reset below covers. The
        // error goes to HandleException because it must not leave a destructor.
        Disconnect();
    } catch (...) {
        HandleException(this);
    }
    // The processor goes before the dataset's own destructor closes: nothing
    // of the dataset reads through its cursor any more.
    processor_.reset();
}

// ---------------------------------------------------------------- SQL text

std::string TQVXQuery::SQLText() const {
    return JoinLines(sql_);
}

void TQVXQuery::SetSQLText(const std::string& text) {
    ReplaceText(SplitLines(text));
}

void TQVXQuery::SetSQL(const std::vector<std::string>& lines) {
    ReplaceText(lines);
}

void TQVXQuery::AddSQLLine(const std::string& line) {
    // Works on a copy: ReplaceText compares the new lines with sql_ and would see no change if
    // sql_ were edited in place.
    std::vector<std::string> lines = sql_;
    lines.push_back(line);
    ReplaceText(std::move(lines));
}

void TQVXQuery::ReplaceText(std::vector<std::string> lines) {
    // The text alone cannot tell no lines from one empty line, since both join to an empty string,
    // so the counts are compared too.
    if (JoinLines(lines) == SQLText() && lines.size() == sql_.size()) return;
    // Done before the text changes, because the processor was made from the old text.
    if (!InState(csLoading)) Disconnect();
    sql_ = std::move(lines);
    QueryChanged();
}

void TQVXQuery::QueryChanged() {
    if (InState(csLoading)) {
        RewriteQuestionMarks();
        return;
    }
    Disconnect();
    // A rewrite calls QueryChanged again from inside. Back here SQLText() is already the rewritten
    // text, so the parsing below finds named parameters.
    if (!rewriting_) RewriteQuestionMarks();
    if (ParamCheck || InState(csDesigning)) {
        // The list is built anew from the text, then takes over the values of the old parameters
        // with matching names, so editing a statement keeps what was set.
        TParams parsed;
        parsed.ParseSQL(SQLText(), true);
        parsed.AssignValues(params_);
        params_.Assign(parsed);
    }
    DataEvent(dePropertyChange, 0);
}

void TQVXQuery::RewriteQuestionMarks() {
    const std::string text = SQLText();
    if (text.find('?') == std::string::npos || rewriting_) return;
    const std::string rewritten = ReplaceQuestionMarkParams(text);
    if (rewritten == text) return;
    // Stops the nested QueryChanged from rewriting again. It is cleared on a throw as well, or
    // later texts would keep their question marks.
    rewriting_ = true;
    try {
        sql_ = SplitLines(rewritten);
        QueryChanged();
    } catch (...) {
        rewriting_ = false;
        throw;
    }
    rewriting_ = false;
}

void TQVXQuery::SetDataSource(TDataSource* value) {
    // A refresh follows the data link, so datasets linked in a ring would keep refreshing one
    // another.
    if (IsLinkedTo(value)) DatabaseError("Circular datalinks are not allowed", this);
    dataLink_.SetDataSource(value);
}

// ---------------------------------------------------------------- preparing

void TQVXQuery::Prepare() {
    // lrPrepared is a reason of its own to stay prepared: while it is set, the end of ExecSQL
    // clears lrExecuting without dropping the processor.
    SetDBFlag(lrPrepared, true);
    SetPrepare(true);
}

void TQVXQuery::UnPrepare() {
    SetPrepare(false);
    SetDBFlag(lrPrepared, false);
}

void TQVXQuery::SetPrepare(bool value) {
    // Tested before the check for no change, so Prepare() on an open query is refused even if it
    // is already prepared.
    if (value && Cursor() != nullptr)
        throw EQVXException(30141, "Cannot perform this operation on an open dataset");
    if (value == prepared_) return;
    if (value) {
        // Stays -1 after unpreparing if the last statement gave a cursor, since only a statement
        // without one stores its count.
        rowsAffectedCache_ = -1;
        noResultSet_ = true;
        const std::string text = SQLText();
        if (text.size() < 2) throw EQVXException(30142, "No SQL statement available");
        CreateProcessor(text);
    } else {
        // Kept whole: a count past 32 bits is refused when it is read, so
        // that unpreparing never fails.
        if (noResultSet_ && processor_) rowsAffectedCache_ = processor_->RowsAffected;
        // The cursor is the processor's: forgotten before the processor goes.
        BorrowedCursor = nullptr;
        SetCursor(nullptr);
        processor_.reset();
    }
    // Set last: if CreateProcessor throws, the query still counts as unprepared and the next call
    // tries again.
    prepared_ = value;
}

void TQVXQuery::CreateProcessor(const std::string& text) {
    const TQVXSQLProcessorFactory factory = GetSQLProcessorFactory();
    const bool local = Database() == nullptr || Database()->LocalDatabase || InMemory();
    if (factory == nullptr || !local) DatabaseError(kSQLProcessorSwitchedOff);
    // Set up in a local pointer first, so that a throw from SetSQL frees the new processor and
    // leaves processor_ unchanged.
    std::unique_ptr<TQVXSQLProcessor> processor = factory(this);
    processor->RequestLive = requestLive_;
    processor->InMemory = InMemory();
    processor->SetSQL(text.c_str());
    processor_ = std::move(processor);
}

int32_t TQVXQuery::RowsAffected() const {
    // Comes from the processor while prepared and from the kept count afterwards. A count of
    // 3000000000 is above INT32_MAX (2147483647) and raises ERangeError instead of being cut.
    const int64_t count = prepared_ && processor_ ? processor_->RowsAffected : rowsAffectedCache_;
    if (count < INT32_MIN || count > INT32_MAX) throw ERangeError();
    return static_cast<int32_t>(count);
}

void TQVXQuery::SetDBFlag(TQVXDBLinkReason reason, bool value) {
    if (!value) {
        // Works out what would remain without the reason. If only lrExecuting was set, nothing
        // remains, and the query is unprepared before the base class drops the flag.
        TQVXDBLinkReasons rest = DBLinkReasons();
        rest.Exclude(reason);
        if (rest.Empty()) SetPrepare(false);
    }
    TQVXDataSet::SetDBFlag(reason, value);
}

void TQVXQuery::Disconnect() {
    // Closing comes first, while the processor that owns the cursor still exists.
    Close();
    UnPrepare();
}

// ---------------------------------------------------------------- running

void TQVXQuery::ExecSQL() {
    CheckInactive();
    // Gives the query a reason to be prepared during the run. If it is the only one, clearing it
    // frees the processor and moves the affected count to the cache.
    SetDBFlag(lrExecuting, true);
    try {
        ExecuteStatement(false);
    } catch (...) {
        try {
            SetDBFlag(lrExecuting, false);
        } catch (...) {
        }
        throw;
    }
    SetDBFlag(lrExecuting, false);
}

// On success lrExecuting stays set, because the cursor lives in the processor; the caller must
// call EndCursorRun when done with it. On failure that call is made here.
TQVXLocalCursor* TQVXQuery::RunForCursor() {
    CheckInactive();
    SetDBFlag(lrExecuting, true);
    TQVXLocalCursor* cursor = nullptr;
    try {
        cursor = ExecuteStatement(true);
        if (cursor == nullptr) throw EQVXException(20001, "Error creating table handle");
    } catch (...) {
        try {
            EndCursorRun();
        } catch (...) {
        }
        throw;
    }
    return cursor;
}

void TQVXQuery::EndCursorRun() {
    // Without parameters the processor is dropped even if lrPrepared is set. With them it stays
    // for another run as long as some other reason remains.
    if (params_.Count() == 0) SetPrepare(false);
    SetDBFlag(lrExecuting, false);
}

TQVXLocalCursor* TQVXQuery::CreateHandle() {
    return ExecuteStatement(true);
}

void TQVXQuery::DestroyHandle() {
    SetCursor(nullptr);
    if (params_.Count() == 0) SetPrepare(false);
}

TQVXLocalCursor* TQVXQuery::ExecuteStatement(bool open) {
    if (sql_.empty()) throw EQVXException(20034, "No SQL statement available");
    if (Database() != nullptr) {
        bool abort = false;
        // Asked before SetPrepare, so no processor is made for a statement that the handler
        // blocks.
        Database()->DoBeforeExecuteSQL(this, abort);
        if (abort) DatabaseError("Execute SQL script is blocked by database event", this);
    }
    SetPrepare(true);
    if (DataSource() != nullptr) SetParamsFromCursor();
    TQVXLocalCursor* cursor = RunStatement(open);
    if (cursor != nullptr) cursor->DesignMode = DesignTimeMode;
    if (Database() != nullptr) Database()->DoAfterExecuteSQL(this);
    // Tells SetPrepare(false) whether the processor's row count is worth keeping.
    noResultSet_ = cursor == nullptr;
    return cursor;
}

void TQVXQuery::SetParamsFromCursor() {
    TDataSet* master = DataSource()->DataSet();
    if (master == nullptr) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_.Count(); ++i) {
        TParam& param = params_[i];
        // A bound parameter has a value of its own, which the master row must not replace.
        if (param.Bound) continue;
        param.AssignField(master->FieldByName(param.Name));
        // Kept unbound, or the test above would skip the parameter on the next refresh and leave
        // it with an earlier master row's value.
        param.Bound = false;
    }
}

void TQVXQuery::CopyParamsToProcessor() {
    TQVXSQLParams& target = *processor_->Params;
    // The processor's parameters of the last run are reused when there are
    // as many.
    if (target.GetCount() == params_.Count()) {
        for (int i = 0; i < params_.Count(); ++i) {
            TQVXSQLParam& param = target.GetParam(i);
            // A value set replaces the old one whole; a null keeps no type.
            if (params_[i].IsNull()) param.Clear(0);
            CopyParam(params_[i], param);
        }
        return;
    }
    target.Clear();
    for (int i = 0; i < params_.Count(); ++i) CopyParam(params_[i], target.AddParam());
}

TQVXLocalCursor* TQVXQuery::RunStatement(bool open) {
    if (params_.Count() > 0) CopyParamsToProcessor();
    if (!open) {
        processor_->Execute();
        return nullptr;
    }
    // The cast is not checked at run time: the processor must hand back a TQVXLocalCursor or null.
    auto* cursor = static_cast<TQVXLocalCursor*>(processor_->ExecSQL());
    // Read after the run: requestLive_ only asked for an editable result, and ReadOnly tells what
    // was given.
    SetReadOnly(processor_->ReadOnly);
    return cursor;
}

void TQVXQuery::RefreshParams() {
    // Keeps linked controls from showing the closed state between Close and Open; EnableControls
    // must follow on each path to balance it.
    DisableControls();
    try {
        TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
        // In dsSetKey the master's fields hold search values being entered, not a row, so they
        // must not drive the query.
        if (master != nullptr && master->Active() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// ---------------------------------------------------------------- framework

void TQVXQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                    std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
    if (master == nullptr) return;
    for (int i = 0; i < params_.Count(); ++i) {
        TField* masterField = master->FindField(params_[i].Name);
        // A parameter takes part in the link only if the master has a field of the same name.
        if (masterField == nullptr) continue;
        masterFields.push_back(masterField);
        if (TField* own = FindField(params_[i].Name)) detailFields.push_back(own);
    }
}

std::string TQVXQuery::PSGetTableName() {
    TQVXLexer lexer(SQLText());
    if (!lexer.GetNextCommand()) return {};
    const int from = FindSQLReservedWord("FROM");
    TToken token;
    // Set once FROM has been passed, so the next token is returned: "SELECT * FROM orders o" gives
    // "orders". A text without FROM gives an empty string.
    bool afterFrom = false;
    while (lexer.GetCurrentToken(token)) {
        if (afterFrom) return token.Text;
        afterFrom = TQVXLexer::TokenIsReservedWord(token, from);
        lexer.GetNextToken(token);
    }
    return {};
}

void TQVXQuery::PSSetParams(TParams& params) {
    // An empty list leaves the present parameters alone, but the query is closed either way, so
    // new values take effect at the next open.
    if (params.Count() > 0) params_.Assign(params);
    Close();
}

void TQVXQuery::PSSetCommandText(const std::string& commandText) {
    // An empty text keeps the present statement instead of clearing it.
    if (!commandText.empty()) SetSQLText(commandText);
}

}  // namespace qvx
