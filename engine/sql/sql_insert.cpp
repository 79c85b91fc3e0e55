#include "engine/sql/sql_insert.h"

#include <exception>
#include <optional>

#include "engine/access/component_names.h"
#include "engine/access/dataset_row_walk.h"
#include "engine/access/expr_expression.h"
#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/access/stored_value_copy.h"
#include "engine/access/table_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "engine/sql/sql_assign_value.h"
#include "engine/sql/sql_statement_table.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/sql_words.h"

namespace qvx {

namespace {

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";

int Word(const char* text) { return FindSQLReservedWord(text); }

}  // namespace

TQVXSQLInsert::TQVXSQLInsert(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : TQVXSQLCommand(lexer, query, params) {}

TQVXSQLInsert::~TQVXSQLInsert() = default;

void TQVXSQLInsert::Parse() {
    const TQVXStatementWords& w = StatementWords();
    static const int kValues = Word("VALUES");
    static const int kDefault = Word("DEFAULT");
    if (AtEnd()) throw EQVXException(30204, "Blank SQL command");
    TToken last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(30205, kSqlUnexpectedEnd, last.Line, last.Column);
    if (!IsWord(w.INTO)) RaiseTokenExpected(30206, "INTO");
    NextToken();
    if (!IsWordToken()) RaiseAtToken(30207, kTableNameExpected);
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30208, kTableNameExpected);
    }
    TableName = Token.Text;
    last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(30209, kSqlUnexpectedEnd, last.Line, last.Column);
    if (IsWord(w.PASSWORD)) {
        NextToken();
        if (Token.TokenType != tktQuotedString)
            RaiseAtToken(30210,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                         "at line %d, column %d");
        Password = Token.Text;
        last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30211, kSqlUnexpectedEnd, last.Line, last.Column);
    }
    if (Token.TokenType == tktLeftParenthesis) ParseColumnList();
    if (IsWord(kValues)) {
        ParseValues();
        if (!ColumnNames.empty() && ColumnNames.size() != Values.size())
            throw EQVXException::CreateFmt(
                30215, "Column count %d does not match value count %d (table %s)",
                static_cast<int>(ColumnNames.size()), static_cast<int>(Values.size()), TableName);
    } else if (IsWord(w.SELECT) || Token.TokenType == tktLeftParenthesis) {
        const int32_t first = Lexer->GetTokenIndex();
        Select = std::make_unique<TQVXSQLUnion>(Lexer, Query, Params);
        Select->Parse();
        // Whether the select may read the target (a name anywhere in it, a
        // sub-query's included); such rows are read from a copy.
        const TTokens& tokens = Lexer->Command().Tokens;
        for (size_t i = static_cast<size_t>(first); i < tokens.size() && !SelectNamesTarget; ++i)
            SelectNamesTarget = SameName(tokens[i].Text, TableName);
        GetCurrentToken();
    } else if (IsWord(kDefault) && ColumnNames.empty()) {
        last = Token;
        NextToken();
        if (!IsWord(kValues)) RaiseTokenExpected(30214, "VALUES");
        DefaultValues = true;
        NextToken();
    } else {
        RaiseTokenExpected(30214, "VALUES");
    }
}

void TQVXSQLInsert::ParseColumnList() {
    for (;;) {
        TToken last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30213, kSqlUnexpectedEnd, last.Line, last.Column);
        if (!IsWordToken())
            RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
        ColumnNames.push_back(Token.Text);
        last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30213, kSqlUnexpectedEnd, last.Line, last.Column);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    const TToken last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(30213, kSqlUnexpectedEnd, last.Line, last.Column);
}

void TQVXSQLInsert::ParseValues() {
    TToken last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(30203, kSqlUnexpectedEnd, last.Line, last.Column);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
    for (;;) {
        last = Token;
        if (!NextToken())
            throw EQVXException::CreateFmt(30203, kSqlUnexpectedEnd, last.Line, last.Column);
        const TToken at = Token;
        std::unique_ptr<TQVXExpression> value = NewExpression();
        value->ParseValueExpression(*Lexer);
        if (value->IsEmpty())
            throw EQVXException::CreateFmt(30357, "Error parsing parameter '%s' at line %d, column %d",
                                           at.Text, at.Line, at.Column);
        value->GetParamNodes(ParamNodes);
        Values.push_back(std::move(value));
        if (!GetCurrentToken())
            throw EQVXException::CreateFmt(30203, kSqlUnexpectedEnd, at.Line, at.Column);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    NextToken();
}

void TQVXSQLInsert::BindParams(const TQVXSQLParams& params) {
    TQVXSQLCommand::BindParams(params);
    if (Select) Select->BindParams(params);
}

void TQVXSQLInsert::OpenTarget(TQVXQuery* query) {
    if (target_ && target_->Active()) return;
    std::unique_ptr<TQVXTable> table = NewStatementTable(query, TableName, MemoryTable);
    if (table->InMemory() && !table->Exists())
        throw EQVXException::CreateFmt(11505, "Table '%s' does not exist", TableName);
    table->Open();
    target_ = std::move(table);
}

int32_t TQVXSQLInsert::TargetField(const std::string& name) const {
    TField* field = target_->FindField(name);
    if (field == nullptr)
        throw EQVXException::CreateFmt(11590, "Cannot find field %s in table %s", name, TableName);
    return field->Index();
}

void TQVXSQLInsert::Execute(TQVXQuery* query, bool, bool, bool& readOnly) {
    RowsAffected = 0;
    // A fresh parse (no parameters) opens the table again; a prepared
    // command's re-run finds it open.
    if (!ReRun) target_.reset();
    OpenTarget(query);
    try {
        if (Select)
            InsertSelected(query, readOnly);
        else
            InsertValues();
    } catch (...) {
        target_.reset();
        throw;
    }
    // Without parameters the command is never run again: the table goes now.
    if (Params == nullptr || Params->GetCount() == 0) target_.reset();
}

void TQVXSQLInsert::InsertValues() {
    TQVXTable& target = *target_;
    std::vector<int32_t> fields;
    fields.reserve(Values.size());
    for (size_t i = 0; i < Values.size(); ++i) {
        if (!ColumnNames.empty()) {
            fields.push_back(TargetField(ColumnNames[i]));
        } else {
            if (static_cast<int>(i) >= target.FieldCount())
                throw EQVXException::CreateFmt(
                    30215, "Column count %d does not match value count %d (table %s)",
                    target.FieldCount(), static_cast<int>(Values.size()), TableName);
            fields.push_back(static_cast<int32_t>(i));
        }
    }
    target.Append();
    try {
        for (size_t i = 0; i < Values.size(); ++i) {
            TQVXVariant* value = Values[i]->Evaluate(true);
            if (value == nullptr) {
                TField* field = target.Fields()[fields[i]];
                throw EQVXException::CreateFmt(
                    30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                    field->FieldName(),
                    GetAdvancedFieldTypeName(target.AdvFieldDefs().GetItem(fields[i])->DataType));
            }
            AssignValueToField(value, target, fields[i]);
        }
        target.Post();
    } catch (...) {
        target.Cancel();
        throw;
    }
    RowsAffected = 1;
}

namespace {

// A source column whose stored bytes can go straight into its target field
// with the result the value read and assigned gives: the same base type, a
// number, date or time of one size, or an 8-bit text the target field holds
// whole. Nulls and empty texts take the value path.
constexpr TStoredCopyRules kInsertStoredCopy{false, false};

std::vector<TStoredValueCopy> PlanFieldCopies(TQVXDataSet& source, TQVXDataSet& target,
                                              const std::vector<int32_t>& map) {
    std::vector<TStoredValueCopy> copies(map.size());
    const TQVXLocalCursor* from = source.Cursor();
    const TQVXLocalCursor* to = target.Cursor();
    if (from == nullptr || to == nullptr) return copies;
    for (size_t i = 0; i < map.size(); ++i)
        if (map[i] >= 0)
            copies[i] = PlanStoredValueCopy(*from, static_cast<int32_t>(i), *to, map[i],
                                            kInsertStoredCopy);
    return copies;
}

// Rows built before a batch of them goes in as one insert run.
constexpr size_t kInsertBatch = 64;

// The target's inserts made in the scope's life as one run
// (TQVXCursor::BeginInsertRun).
class TQVXInsertRunScope {
  public:
    explicit TQVXInsertRunScope(TQVXCursor& cursor)
        : cursor_(cursor), held_(cursor.BeginInsertRun()) {}
    ~TQVXInsertRunScope() {
        if (held_) cursor_.EndInsertRun();
    }
    TQVXInsertRunScope(const TQVXInsertRunScope&) = delete;
    TQVXInsertRunScope& operator=(const TQVXInsertRunScope&) = delete;

  private:
    TQVXCursor& cursor_;
    bool held_;
};

// Whether every value the select gives can be written into a record image
// of the target as AssignValueToField writes it into the target's record:
// no bytes or BLOB column among the targets.
bool WritesValuesIntoImages(TQVXTable& target, const std::vector<int32_t>& map) {
    for (const int32_t field : map) {
        if (field < 0) continue;
        if (field >= target.AdvFieldDefs().GetCount()) return false;
        const uint8_t type = target.AdvFieldDefs().GetItem(field)->DataType;
        if (IsBytesAdvancedFieldType(type) || IsBLOBAdvancedFieldType(type)) return false;
    }
    return true;
}

}  // namespace

void TQVXSQLInsert::InsertSelected(TQVXQuery* query, bool& readOnly) {
    // Where the select can show its table itself, the rows are read from it
    // directly, under the shared lock the select took, kept until the last
    // row is read; a copy of them is made only when the select needs one or
    // reads the target table (the rows added would be read again).
    Select->ReRun = ReRun;
    Select->KeepTablesLocked = true;
    bool copied = true;
    struct Unlock {
        TQVXSQLUnion* select;
        ~Unlock() {
            try {
                select->UnlockTables();
            } catch (...) {
            }
        }
    } unlock{Select.get()};
    Select->Execute(query, true, true, copied);
    TQVXDataSet* source = Select->GetResultDataset();
    if (source == nullptr) return;
    if (!copied && (SelectNamesTarget || source->Cursor() == nullptr ||
                    target_->Cursor() == nullptr ||
                    source->Cursor()->TableData == target_->Cursor()->TableData)) {
        Select->UnlockTables();
        Select->ReRun = false;
        Select->Execute(query, true, false, copied);
        source = Select->GetResultDataset();
        if (source == nullptr) return;
    }
    if (copied) Select->UnlockTables();
    (void)readOnly;
    TQVXTable& target = *target_;
    // Source field i goes to target field map[i] (-1: not copied).
    std::vector<int32_t> map;
    if (!ColumnNames.empty()) {
        if (static_cast<int>(ColumnNames.size()) != source->FieldCount())
            throw EQVXException::CreateFmt(
                30215, "Column count %d does not match value count %d (table %s)",
                static_cast<int>(ColumnNames.size()), source->FieldCount(), TableName);
        for (const std::string& name : ColumnNames) map.push_back(TargetField(name));
    } else {
        for (int i = 0; i < source->FieldCount(); ++i) {
            TField* field = target.FindField(source->Fields()[i]->FieldName());
            map.push_back(field != nullptr ? field->Index() : -1);
        }
    }
    const std::vector<TStoredValueCopy> copies = PlanFieldCopies(*source, target, map);
    // Every posted row is one the target gained.
    TQVXVariant value;
    source->First();
    if (TakesRecordImages(target) && WritesValuesIntoImages(target, map)) {
        // Each row is built as a record image and inserted through the
        // target's cursor: the values, defaults, checks and errors of
        // Append and Post without the dataset's per-row buffer work.
        std::vector<std::vector<uint8_t>> images;
        TQVXDataSet::TNewRecordImage blank;
        struct Show {
            TQVXTable& target;
            const int32_t& rows;
            ~Show() {
                // The component shows the rows added past its buffers.
                try {
                    if (rows > 0 && target.Active()) target.Refresh();
                } catch (...) {
                }
            }
        } show{target, RowsAffected};
        // The rows are read past the select's dataset where nothing of its
        // own watches them; values not copied as stored are then read from
        // the walk's row by the cursor.
        TQVXRowWalk walk(*source, true, target.Cursor());
        TQVXLocalCursor* const cursor = source->Cursor();
        // Inside a transaction, an empty disk target takes the keys of its
        // indexes that refuse no key (neither primary nor unique) sorted at
        // the statement's end instead of one a row. Nothing reads those
        // indexes before then: no handler or event runs for the rows, the
        // select does not read the target (it was copied first if it named
        // it), and a foreign key's check reads only its parent's primary key.
        // Every row's keys are in before the statement returns, also when a
        // row is refused: the rows before it stay with their keys.
        const bool deferred =
            !walk.AtEnd() && !SelectNamesTarget && target.Cursor()->DeferIndexKeys();
        // The walk's row as a record image of the target.
        auto build = [&](std::vector<uint8_t>& image) {
            target.InitRecordImage(image, blank);
            const uint8_t* from = walk.Record();
            for (size_t i = 0; i < map.size(); ++i) {
                if (map[i] < 0) continue;
                if (from != nullptr && CopyStoredValue(copies[i], from, image.data())) continue;
                if (walk.Walks())
                    cursor->GetFieldValue(value, static_cast<int32_t>(i), false, false);
                else
                    source->GetFieldValue(value, static_cast<int32_t>(i), false, false);
                target.WriteImageValue(value, map[i], image.data());
            }
        };
        try {
            if (!walk.ReadsAhead()) {
                images.emplace_back();
                while (!walk.AtEnd()) {
                    build(images[0]);
                    target.InsertRecordImage(images[0].data(), blank);
                    ++RowsAffected;
                    walk.Next();
                }
            }
            while (!walk.AtEnd()) {
                // Rows the walk reads ahead are read and built a batch at a
                // time, then inserted as one run of the target (its locks and
                // view taken once). The statement ends as it would row by
                // row: a read or a value that fails is reported once the rows
                // before it are in, and a refused row ends it before any
                // later row goes in.
                size_t built = 0;
                std::exception_ptr failure;
                try {
                    while (built < kInsertBatch && !walk.AtEnd()) {
                        if (images.size() == built) images.emplace_back();
                        build(images[built]);
                        ++built;
                        walk.Next();
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    // A run costs more than it spares for one row.
                    std::optional<TQVXInsertRunScope> run;
                    if (built > 1) run.emplace(*target.Cursor());
                    for (size_t row = 0; row < built; ++row) {
                        target.InsertRecordImage(images[row].data(), blank);
                        ++RowsAffected;
                    }
                }
                if (failure) std::rethrow_exception(failure);
            }
        } catch (...) {
            // The refusal is what the statement reports, unless the kept keys
            // cannot go in: that failure, which leaves rows without their
            // keys, is the one to report then.
            if (deferred) target.Cursor()->BuildDeferredIndexKeys();
            throw;
        }
        if (deferred) target.Cursor()->BuildDeferredIndexKeys();
        // The dataset ends on its last row, as stepping it there leaves it.
        if (walk.Walks()) {
            walk.Finish();
            source->Last();
        }
        return;
    }
    while (!source->Eof()) {
        target.Append();
        try {
            const uint8_t* from = source->GetActiveRecordBuffer();
            uint8_t* to = target.GetActiveRecordBuffer();
            for (size_t i = 0; i < map.size(); ++i) {
                if (map[i] < 0) continue;
                if (from != nullptr && to != nullptr && CopyStoredValue(copies[i], from, to))
                    continue;
                source->GetFieldValue(value, static_cast<int32_t>(i), false, false);
                AssignValueToField(&value, target, map[i]);
            }
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
        ++RowsAffected;
        source->Next();
    }
}

}  // namespace qvx
