// Statement dispatch: the first token (and for ALTER, CREATE, DROP and
// RENAME the second) of a command picks the statement class; the class
// parses the command from there, and no token may be left after it.
//
// Each statement kind has one factory slot (StatementFactories in
// sql_dispatch.cpp). A kind whose statement is not built here is refused
// with 11393 "Error - operation is not supported" after the dispatch checks.
#pragma once

#include <cstdint>
#include <memory>

namespace qvx {

class TQVXLexer;
class TQVXQuery;
class TQVXSQLCommand;
class TQVXSQLParams;

enum class TQVXStatementKind : uint8_t {
    Select,  // SELECT or "("
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,  // CREATE UNIQUE INDEX, CREATE INDEX
    DropTable,
    DropIndex,
    AlterTable,
    RenameTable,
    StartTransaction,
    Commit,
    Rollback,
};

// Makes the statement object; its Parse has not run yet.
using TQVXStatementFactory = std::unique_ptr<TQVXSQLCommand> (*)(TQVXLexer* lexer,
                                                                 TQVXQuery* query,
                                                                 const TQVXSQLParams* params);

// The statement kind of the lexer's current command, the lexer left where the
// statement's parser starts. Errors: 30146 blank, 30151/30152 ALTER,
// 30147/30148 CREATE, 30149/30150 DROP, 30353 RENAME, 30153 an unknown
// reserved word, 30154 neither a reserved word nor "(".
TQVXStatementKind ChooseStatement(TQVXLexer& lexer);

// The parsed command of the lexer's current command: dispatch, Parse, and
// 30246 for a token left over.
std::unique_ptr<TQVXSQLCommand> ParseCommand(TQVXLexer& lexer, TQVXQuery* query,
                                             const TQVXSQLParams* params);

}  // namespace qvx
