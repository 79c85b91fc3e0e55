#include "engine/sql/sql_update.h"

#include "engine/access/database_component.h"
#include "engine/access/dataset_component.h"
#include "engine/access/expr_expression.h"
#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/sql/sql_assign_value.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_words.h"
#include "engine/storage/table_data.h"
#include "engine/storage/table_mode_locks.h"

namespace qvx {

namespace {

// The most the record path keeps of the matching rows' images.
constexpr size_t kKeptImageBytes = size_t{64} << 20;

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";

}  // namespace

TQVXSQLUpdate::TQVXSQLUpdate(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : TQVXSQLViewCommand(lexer, query, params) {}

TQVXSQLUpdate::~TQVXSQLUpdate() = default;

void TQVXSQLUpdate::Parse() {
    const TQVXStatementWords& w = StatementWords();
    static const int kSet = FindSQLReservedWord("SET");
    if (AtEnd()) throw EQVXException(30216, "Blank SQL command");
    TToken last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(30217, kSqlUnexpectedEnd, last.Line, last.Column);
    if (!IsWordToken()) RaiseAtToken(30217, kTableNameExpected);
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30218, kTableNameExpected);
    }
    TableName = Token.Text;
    NextToken();
    if (IsWord(w.PASSWORD)) {
        NextToken();
        if (Token.TokenType != tktQuotedString)
            RaiseAtToken(30219,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
        Password = Token.Text;
        NextToken();
    }
    if (!IsWord(kSet)) RaiseTokenExpected(30220, "SET");
    for (;;) {
        last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30223, kSqlUnexpectedEnd, last.Line, last.Column);
        if (!IsWordToken())
            RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
        ColumnNames.push_back(Token.Text);
        NextToken();
        if (Token.Text != "=") RaiseTokenExpected(30221, "=");
        last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30223, kSqlUnexpectedEnd, last.Line, last.Column);
        const TToken at = Token;
        std::unique_ptr<TQVXExpression> value = NewExpression();
        value->ParseValueExpression(*Lexer);
        if (value->IsEmpty())
            throw EQVXException::CreateFmt(30357, "Error parsing parameter '%s' at line %d, column %d",
                                           at.Text, at.Line, at.Column);
        value->GetParamNodes(ParamNodes);
        Values.push_back(std::move(value));
        if (!GetCurrentToken() || IsWord(w.WHERE)) break;
        if (Token.TokenType != tktComma) RaiseTokenExpected(30222, ",");
    }
    ParseBlockReplacing(Lexer->GetTokenIndex(),
                        MemoryTable ? "SELECT * FROM MEMORY x" : "SELECT * FROM x", TableName);
}

bool TQVXSQLUpdate::CanBatch(TQVXDataSet& view) {
    TQVXDatabase* database = view.Database();
    bool batch =
        database == nullptr || !(database->BeforeUpdateRecord || database->AfterUpdateRecord);
    for (size_t i = 0; i < Values.size(); ++i) {
        Values[i]->BindToCursor(view.Cursor());
        if (!batch) continue;
        if (!Values[i]->IsConstant()) {
            batch = false;
            continue;
        }
        const TQVXAdvFieldDef* def = view.AdvFieldDefs().Find(ColumnNames[i]);
        if (def == nullptr)
            throw EQVXException::CreateFmt(11590, "Cannot find field %s in table %s",
                                           ColumnNames[i], TableName);
        if (IsBLOBAdvancedFieldType(def->DataType) && !Values[i]->IsNullConstant()) batch = false;
    }
    return batch;
}

void TQVXSQLUpdate::Execute(TQVXQuery* query, bool, bool, bool& readOnly) {
    RowsAffected = 0;
    struct Finish {
        TQVXSQLUpdate* self;
        ~Finish() { self->FinishView(); }
    } finish{this};
    TQVXDataSet& view = RunView(query, readOnly);
    TQVXIRWLockGuard lock(view, 10677, 10678);
    view.EventSender = query;
    if (!CanBatch(view)) {
        UpdateByRecord(view);
        return;
    }
    std::vector<TQVXVariant*> values;
    for (auto& value : Values) values.push_back(value->Evaluate(true));
    const int32_t count = view.RecordCount();
    view.BatchUpdate(ColumnNames, values);
    RowsAffected = count;
}

namespace {

bool HasBLOBField(TQVXDataSet& view) {
    TQVXAdvFieldDefs& defs = view.AdvFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBAdvancedFieldType(defs.GetItem(i)->DataType)) return true;
    return false;
}

}  // namespace

void TQVXSQLUpdate::UpdateByRecord(TQVXDataSet& view) {
    std::vector<int32_t> fields;
    for (const std::string& name : ColumnNames) {
        TField* field = view.FindField(name);
        if (field == nullptr)
            throw EQVXException::CreateFmt(11590, "Cannot find field %s in table %s", name,
                                           TableName);
        fields.push_back(field->Index());
    }
    std::vector<std::unique_ptr<TQVXVariant>> row(Values.size());
    for (auto& v : row) v = std::make_unique<TQVXVariant>();
    TQVXLocalCursor& cursor = *view.Cursor();
    // The matching rows are fixed before the first change: an updated row may
    // leave the view or move within its order, so each row is reached again
    // by its record ID, and every row is changed exactly once. The IDs are
    // read through the view's cursor (its filter, range and order, as the
    // view's own First and Next would read them) into one scratch record,
    // without the view's buffers and a bookmark allocated per row.
    std::vector<TQVXRecordID> matching;
    TQVXDatabase* database = view.Database();
    const bool handlers =
        database != nullptr && (database->BeforeUpdateRecord || database->AfterUpdateRecord);
    // Without record handlers each row is reached without being read and
    // its values are evaluated on the row as Edit read it (under the record
    // lock): one read of the row instead of two. With handlers, or where
    // the edit would not read the row (a read-only view, a temporary
    // table), or where a value could read a BLOB (read through the record's
    // own stream, which the edit takes over), the row is read on the move
    // and evaluated before Edit.
    const bool readOnEdit =
        !handlers && !view.ReadOnly() && !cursor.IsTemporaryTable() && !HasBLOBField(view);
    // Under the table's IRW lock, held since before this scan (the
    // statement's own, or its transaction's on every table it has open),
    // nobody else writes the table; when this statement's posts write no
    // record but their own (no update actions), and nothing else runs
    // between the rows (readOnEdit), each row stays as the scan read it
    // until its edit. The scan's images then stand for the edit's read, as
    // many as a bounded store holds; the rows past it are read on edit.
    const TQVXConstraintDefs* constraints =
        cursor.TableData ? cursor.TableData->GetConstraintDefs() : nullptr;
    const bool keepImages = readOnEdit &&
                            dynamic_cast<IQVXTableModeLocks*>(cursor.TableData) != nullptr &&
                            !(constraints && constraints->HasUpdateActions());
    const size_t imageSize = static_cast<size_t>(cursor.RecordIDOffset);
    std::vector<uint8_t> images;
    {
        std::vector<uint8_t> scratch(static_cast<size_t>(cursor.RecordBufferSize));
        struct RestoreBuffer {
            TQVXLocalCursor& Cursor;
            uint8_t* Buffer;
            ~RestoreBuffer() { Cursor.CurrentRecordBuffer = Buffer; }
        } restore{cursor, cursor.CurrentRecordBuffer};
        cursor.SetToBegin();
        for (;;) {
            cursor.CurrentRecordBuffer = scratch.data();
            const uint8_t answer = cursor.GetRecord(kCursorGetNext);
            if (answer == kCursorAtEOF || answer == kCursorAtBOF) break;
            if (answer != kCursorRecordFound)
                throw EQVXException(10026, "Cannot retreive record");
            matching.push_back(cursor.CurrentRecordID);
            if (keepImages && images.size() + imageSize <= kKeptImageBytes)
                images.insert(images.end(), scratch.data(), scratch.data() + imageSize);
        }
    }
    const size_t keptImages = imageSize > 0 ? images.size() / imageSize : 0;
    // Without record handlers nothing but this loop runs between one row's
    // post and the next row's edit, so the record lock is handed from row to
    // row instead of being given back and taken again for each (inside a
    // transaction, which holds the table's "IRW", it is named in this process
    // only: TQVXTableLocksManager::LockRecord).
    // The last row's lock is given back when the statement ends, whichever
    // way it ends. A failure to give it back is not the statement's: every
    // row it reports changed is stored by then (outside a transaction each
    // post committed), and the lock left goes with the session's next record
    // lock on the table or its end at the latest.
    struct KeptLock {
        TQVXLocalCursor* Cursor = nullptr;
        ~KeptLock() {
            if (Cursor == nullptr) return;
            try {
                Cursor->KeepRecordLockBetweenEdits(false);
            } catch (...) {
            }
        }
    } kept;
    // Nor does anything else write the edited row between its edit and its
    // post: the texts the post leaves unchanged keep their stored items.
    struct StoredOldRecord {
        TQVXLocalCursor& Cursor;
        ~StoredOldRecord() {
            Cursor.OldRecordIsStored = false;
            Cursor.StoredEditImage = nullptr;
        }
    } storedOld{cursor};
    if (!handlers && !matching.empty()) {
        cursor.KeepRecordLockBetweenEdits(true);
        kept.Cursor = &cursor;
        cursor.OldRecordIsStored = true;
    }
    // The values read the active record buffer; they are pointed at it again
    // only when the dataset shows the row in another buffer.
    uint8_t* bound = nullptr;
    auto evaluate = [&] {
        // Every value from the row as it is, before any assignment.
        for (size_t i = 0; i < Values.size(); ++i) {
            TQVXVariant* value = Values[i]->Evaluate(true);
            if (value == nullptr) throw EQVXException(30359, "Value is Null");
            row[i]->Assign(*value, true);
        }
    };
    TBookmark bookmark(static_cast<size_t>(view.BookmarkSize()), 0);
    for (size_t at = 0; at < matching.size(); ++at) {
        WriteRecordID(bookmark.data(), matching[at]);
        if (readOnEdit)
            view.GotoBookmarkUnread(bookmark);
        else
            view.GotoBookmark(bookmark);
        uint8_t* record = view.GetActiveRecordBuffer();
        cursor.CurrentRecordBuffer = record;
        if (record != bound) {
            for (auto& value : Values) value->SetRecordBuffer(record);
            bound = record;
        }
        if (!readOnEdit) evaluate();
        if (at < keptImages) cursor.StoredEditImage = images.data() + at * imageSize;
        view.Edit();
        cursor.StoredEditImage = nullptr;
        try {
            if (readOnEdit) {
                // The buffer the values read is the one Edit filled.
                if (view.GetActiveRecordBuffer() != bound) {
                    bound = view.GetActiveRecordBuffer();
                    for (auto& value : Values) value->SetRecordBuffer(bound);
                }
                evaluate();
            }
            for (size_t i = 0; i < Values.size(); ++i)
                AssignValueToField(row[i].get(), view, fields[i]);
            view.Post();
            ++RowsAffected;
        } catch (...) {
            view.Cancel();
            throw;
        }
    }
}

}  // namespace qvx
