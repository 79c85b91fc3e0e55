// TQVXDataSet: the provider-support operations and the operations the SQL
// processor and the relational operators use (engine filter, projection,
// index look-up, the shared table lock).
#include "engine/access/database_component.h"
#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/query_component.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_lexer.h"

namespace qvx {

namespace {

// The text between quote characters, each quote inside doubled.
std::string QuotedText(const std::string& text, char quote) {
    // With a double quote as the quote character, a"b becomes "a""b". An empty text gives just the
    // two quotes.
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

}  // namespace

// ---------------------------------------------------------------- provider support

void TQVXDataSet::PSStartTransaction() {
    // The reason for holding the database is set before the transaction starts and withdrawn if
    // that fails, so a failed start leaves no reason behind.
    SetDBFlag(lrProviderTransaction, true);
    try {
        if (database_ == nullptr)
            throw EQVXException::CreateFmt(11245, "Cannot open database '%s'", databaseName_);
        database_->StartTransaction();
    } catch (...) {
        SetDBFlag(lrProviderTransaction, false);
        throw;
    }
}

void TQVXDataSet::PSEndTransaction(bool commit) {
    // The reason is dropped by a destructor, so this happens after the commit or rollback and also
    // when one of them throws. Errors are caught inside, because an exception leaving a destructor
    // would end the program.
    struct Unlink {
        TQVXDataSet* self;
        ~Unlink() {
            try {
                self->SetDBFlag(lrProviderTransaction, false);
            } catch (...) {
                HandleException(self);
            }
        }
    } unlink{this};
    // With no database there is nothing to commit, yet the reason is still dropped on return.
    if (database_ == nullptr) return;
    if (commit)
        database_->Commit(true);
    else
        database_->Rollback();
}

bool TQVXDataSet::PSInTransaction() {
    // The cursor's own session knows best. Without one, the linked database is asked, and failing
    // that, the database of that name in the default session, which must be connected to count.
    if (cursor_ != nullptr && cursor_->Session != nullptr) return cursor_->Session->InTransaction();
    TQVXDatabase* database = database_;
    if (database == nullptr) {
        TQVXSession* session = Sessions().DefaultSession();
        database = session != nullptr ? session->FindDatabase(databaseName_) : nullptr;
    }
    return database != nullptr && database->Connected() && database->InTransaction();
}

bool TQVXDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) {
    if (!OnUpdateRecord) return false;
    // The action starts as a failure, so a handler that sets nothing does not report the record as
    // applied. Only uaApplied gives true.
    TUpdateAction action = uaFail;
    OnUpdateRecord(delta, updateKind, action);
    return action == uaApplied;
}

int32_t TQVXDataSet::PSExecuteStatement(const std::string& sql, TParams* params,
                                        std::unique_ptr<TDataSet>* resultSet) {
    // The provider-transaction reason is held for the call and afterwards
    // restored to what it was.
    const bool hadReason = dbLinkReasons_.Contains(lrProviderTransaction);
    SetDBFlag(lrProviderTransaction, true);
    // Restores the reason on each way out, but leaves it alone if it was already set, as when
    // PSStartTransaction had set it: that transaction still needs it.
    struct Restore {
        TQVXDataSet* self;
        bool hadReason;
        ~Restore() {
            if (hadReason) return;
            try {
                self->SetDBFlag(lrProviderTransaction, false);
            } catch (...) {
                HandleException(self);
            }
        }
    } restore{this, hadReason};
    // Declared after the restoring object, so a query that is not handed over is destroyed before
    // the reason is dropped.
    auto query = std::make_unique<TQVXQuery>(nullptr);
    query->SetDatabaseName(databaseName_);
    if (inMemory_) query->SetInMemory(true);
    query->SetSessionName(sessionName_);
    query->SetSQLText(ConvertProviderSQL(sql));
    if (params != nullptr) {
        // The parameters are read after the text is set, since the query may have found its own in
        // the text.
        TParams& own = query->Params();
        if (own.Count() > 0) {
            // By position, keeping the query's names; surplus values appended.
            for (int i = 0; i < params->Count(); ++i) {
                // Assign brings the source's name along, so the query's own is saved and put back.
                // If the query has a and b and the caller passes x, y and z, then a gets x, b gets
                // y and z is appended.
                if (i < own.Count()) {
                    const std::string name = own[i].Name;
                    own[i].Assign((*params)[i]);
                    own[i].Name = name;
                } else {
                    own.AddParam().Assign((*params)[i]);
                }
            }
        } else {
            own.Assign(*params);
        }
    }
    // A result set asked for: the query is opened and handed over, its rows
    // the result; otherwise the statements run and the query goes.
    if (resultSet != nullptr) {
        query->Open();
        // The count is read before the query is moved into resultSet, after which the local
        // pointer is empty.
        const int32_t rows = query->RowsAffected();
        *resultSet = std::move(query);
        return rows;
    }
    query->ExecSQL();
    return query->RowsAffected();
}

std::string TQVXDataSet::ConvertProviderSQL(const std::string& sql) {
    // Takes the statements apart and writes them again, with names between "@" signs turned into
    // bracketed ones. Tokens are joined by single spaces and each command ends in a semicolon and
    // a line break, so the original layout is not kept.
    TQVXLexer lexer(sql);
    std::string out;
    while (lexer.GetNextCommand()) {
        const TTokens& tokens = lexer.Command().Tokens;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const TToken& token = tokens[i];
            if (token.TokenType == tktString && token.Text == "@") {
                // A quoted name: "@", the name, the closing "@".
                out += '[';
                // The tokens "@", "Id" and "@" become "[Id] ". Adding 2 and the loop's own step
                // passes all three. The test keeps a lone "@" at the end from reading past the
                // last token.
                if (i + 1 < tokens.size()) out += tokens[i + 1].Text;
                out += "] ";
                i += 2;
                continue;
            }
            switch (token.TokenType) {
                // Quoted names and parameters get back the marks that tell them from plain words,
                // and inner quotes are doubled again; without this they would be read differently
                // the second time.
                case tktQuotedString:
                    out += QuotedText(token.Text, '"');
                    break;
                case tktBracketedString:
                    out += "[" + token.Text + "]";
                    break;
                case tktParameter:
                    out += ":" + token.Text;
                    break;
                case tktBackQuotedString:
                    out += QuotedText(token.Text, '`');
                    break;
                default:
                    out += token.Text;
                    break;
            }
            out += ' ';
        }
        out += ";\r\n";
    }
    return out;
}

// ---------------------------------------------------------------- SQL processor

void TQVXDataSet::SetFilterExpression(IQVXExpression* expression) {
    CheckCursor(10300).SetFilterExpression(expression);
}

void TQVXDataSet::SetProjection(const std::vector<std::string>& names,
                                const std::vector<std::string>& aliases) {
    TQVXLocalCursor& cursor = CheckCursor(10320);
    cursor.KeepVisibleFieldDefs = false;
    // If the aliases already are the names the dataset shows, in the same order, the costly
    // closing and reopening is spared.
    if (static_cast<int32_t>(names.size()) == advFieldDefs_.GetCount() &&
        aliases.size() == names.size()) {
        bool same = true;
        for (size_t i = 0; i < names.size() && same; ++i)
            same = advFieldDefs_.GetItem(static_cast<int32_t>(i))->Name == aliases[i];
        if (same) return;
    }
    cursor.SetProjection(names, aliases);
    // The dataset must be reopened to build its fields from the new definitions, but on the same
    // cursor. The cursor is lent through BorrowedCursor and told to keep its visible definitions
    // meanwhile. Both settings are undone on success and on failure, so that a later ordinary open
    // is not affected.
    cursor.KeepVisibleFieldDefs = true;
    BorrowedCursor = &cursor;
    try {
        Close();
        Open();
    } catch (...) {
        BorrowedCursor = nullptr;
        cursor.KeepVisibleFieldDefs = false;
        throw;
    }
    BorrowedCursor = nullptr;
    cursor.KeepVisibleFieldDefs = false;
    // Set only after the reopening has succeeded.
    cursor.HasProjection = true;
}

bool TQVXDataSet::FindIndexByColumns(const std::vector<std::string>& fieldNames,
                                     const std::vector<std::string>& descendingFields,
                                     const std::vector<std::string>& caseInsensitiveFields,
                                     std::string& indexName) {
    return CheckCursor(11382).FindIndexByColumns(fieldNames, descendingFields,
                                                 caseInsensitiveFields, indexName);
}

void TQVXDataSet::LockTableShared() {
    // Makes sure the dataset is open before cursor_ is used, which is not tested for null here.
    CheckActive();
    cursor_->LockTable();
}

void TQVXDataSet::UnlockTableShared() {
    CheckActive();
    cursor_->UnlockTable();
}

}  // namespace qvx
