/*
 * Turns the start of a command into a parsed statement object. ChooseStatement reads one to three
 * tokens to pick the kind, ParseCommand looks up the matching factory, and the new command then
 * parses the rest through the same lexer. Where ChooseStatement leaves the lexer matters, because
 * the command's constructor copies the current token and its Parse goes on from there.
 */
#include "engine/sql/sql_dispatch.h"

#include <array>

#include "engine/foundation/exception.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_alter_table.h"
#include "engine/sql/sql_commit.h"
#include "engine/sql/sql_create_table.h"
#include "engine/sql/sql_delete.h"
#include "engine/sql/sql_insert.h"
#include "engine/sql/sql_rollback.h"
#include "engine/sql/sql_schema_index.h"
#include "engine/sql/sql_start_transaction.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/sql_update.h"
#include "engine/sql/sql_words.h"

namespace qvx {

namespace {

// Gives the constructors of all statement classes one function signature, so that they fit in a
// single table of pointers.
template <class T>
std::unique_ptr<TQVXSQLCommand> Make(TQVXLexer* lexer, TQVXQuery* query,
                                     const TQVXSQLParams* params) {
    return std::make_unique<T>(lexer, query, params);
}

// One slot per TQVXStatementKind, in its order.
constexpr std::array<TQVXStatementFactory, 13> kStatementFactories = {
    Make<TQVXSQLUnion>,          // Select
    Make<TQVXSQLInsert>,         // Insert
    Make<TQVXSQLUpdate>,         // Update
    Make<TQVXSQLDelete>,         // Delete
    Make<TQVXDDLCreateTable>,    // CreateTable
    Make<TQVXDDLCreateIndex>,    // CreateIndex
    Make<TQVXDDLDropTable>,      // DropTable
    Make<TQVXDDLDropIndex>,      // DropIndex
    Make<TQVXDDLAlterTable>,     // AlterTable
    Make<TQVXDDLRenameTable>,    // RenameTable
    Make<TQVXStartTransaction>,  // StartTransaction
    Make<TQVXCommit>,            // Commit
    Make<TQVXRollback>,          // Rollback
};

// Shared by ALTER, CREATE and DROP, which raise it with 30151, 30147 and 30149, so the code tells
// which of them failed.
constexpr const char* kObjectTypeExpected =
    "Object type keyword expected, but '%s' found at line %d, column %d";

[[noreturn]] void RaiseAt(int32_t code, const char* message, const TToken& token) {
    throw EQVXException::CreateFmt(code, message, token.Text, token.Line, token.Column);
}

// Moves to the second token; the end of the command raises endCode at the first.
void SecondToken(TQVXLexer& lexer, TToken& token, int32_t endCode) {
    // Saved because GetNextToken writes into token, while the error has to point at the last word
    // that was there.
    const TToken first = token;
    if (!lexer.GetNextToken(token))
        throw EQVXException::CreateFmt(endCode, kSqlUnexpectedEnd, first.Line, first.Column);
}

}  // namespace

TQVXStatementKind ChooseStatement(TQVXLexer& lexer) {
    const TQVXStatementWords& w = StatementWords();
    TToken token;
    if (!lexer.GetCurrentToken(token)) throw EQVXException(30146, "Blank SQL command");
    // A command may open with a parenthesis around a query block, as in "(SELECT ...", so this is
    // tested before a reserved word is demanded.
    if (token.TokenType == tktLeftParenthesis) return TQVXStatementKind::Select;
    // 30154 is for a first token that is no reserved word at all; 30153 at the end is for a
    // reserved word that starts no statement.
    if (token.TokenType != tktReservedWord)
        RaiseAt(30154, "SQL token expected, but '%s' found at line %d, column %d", token);
    auto is = [&](int word) { return TQVXLexer::TokenIsReservedWord(token, word); };
    if (is(w.SELECT)) return TQVXStatementKind::Select;
    if (is(w.INSERT)) return TQVXStatementKind::Insert;
    if (is(w.UPDATE)) return TQVXStatementKind::Update;
    if (is(w.DELETE)) return TQVXStatementKind::Delete;
    if (is(w.START)) return TQVXStatementKind::StartTransaction;
    if (is(w.COMMIT)) return TQVXStatementKind::Commit;
    if (is(w.ROLLBACK)) return TQVXStatementKind::Rollback;
    if (is(w.ALTER)) {
        SecondToken(lexer, token, 30152);
        if (!is(w.TABLE)) RaiseAt(30151, kObjectTypeExpected, token);
        return TQVXStatementKind::AlterTable;
    }
    if (is(w.CREATE)) {
        SecondToken(lexer, token, 30148);
        if (is(w.TABLE)) return TQVXStatementKind::CreateTable;
        // The lexer stays on UNIQUE or INDEX, so the index parser can still see which of the two
        // was written.
        if (is(w.UNIQUE) || is(w.INDEX)) return TQVXStatementKind::CreateIndex;
        RaiseAt(30147, kObjectTypeExpected, token);
    }
    if (is(w.DROP)) {
        SecondToken(lexer, token, 30150);
        if (is(w.TABLE)) return TQVXStatementKind::DropTable;
        if (is(w.INDEX)) return TQVXStatementKind::DropIndex;
        RaiseAt(30149, kObjectTypeExpected, token);
    }
    if (is(w.RENAME)) {
        SecondToken(lexer, token, 30353);
        // TABLE is optional here: "RENAME t" and "RENAME TABLE t" both leave the lexer on t, where
        // the rename parser starts. A missing name gives 30353 in either form.
        if (is(w.TABLE)) SecondToken(lexer, token, 30353);
        return TQVXStatementKind::RenameTable;
    }
    RaiseAt(30153, "SQL token expected, but '%s' found at line %d, column %d", token);
}

std::unique_ptr<TQVXSQLCommand> ParseCommand(TQVXLexer& lexer, TQVXQuery* query,
                                             const TQVXSQLParams* params) {
    const TQVXStatementKind kind = ChooseStatement(lexer);
    const TQVXStatementFactory factory = kStatementFactories[static_cast<size_t>(kind)];
    // The array has a fixed size of 13, so a slot left out of its initialiser would be null and
    // end here instead of in a call through a null pointer.
    if (factory == nullptr) throw EQVXException(11393, "Error - operation is not supported");
    std::unique_ptr<TQVXSQLCommand> command = factory(&lexer, query, params);
    command->Parse();
    // Must come before the lexer is detached: with a null lexer the check would judge the last
    // copied token without reading the current one afresh.
    command->CheckEndOfCommand();
    // The command can outlive the lexer, which belongs to the caller, so the pointer is dropped
    // once parsing is over.
    command->Lexer = nullptr;
    return command;
}

}  // namespace qvx
