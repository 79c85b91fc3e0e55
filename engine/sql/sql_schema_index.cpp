/*
 * Parses DROP TABLE, CREATE INDEX and DROP INDEX into public fields and later carries them out
 * through a table component. Parse has to run before Execute, which works from the stored fields
 * and reads no tokens. Where more text is required the index parsers advance with Next, which
 * turns an early end into an error; where the statement may stop they use plain NextToken. Both
 * index statements hold the table exclusively open from OpenExclusive until the local unique_ptr
 * goes out of scope.
 */
#include "engine/sql/sql_schema_index.h"

#include <memory>

#include "engine/access/table_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/sql/sql_statement_table.h"
#include "engine/sql/sql_words.h"

namespace qvx {

namespace {

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kQuotedPassword =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";

// Callers keep the result in function-local statics, so a word is looked up on the first parse and
// not on each one.
int Word(const char* text) { return FindSQLReservedWord(text); }

// Advances; at the end raises code with the last token's place.
void Next(TQVXSQLCommand& c, int32_t code) {
    // Copied before advancing, because NextToken may overwrite Token and the error needs the place
    // of the last token that was read.
    const TToken last = c.Token;
    if (!c.NextToken()) throw EQVXException::CreateFmt(code, kSqlUnexpectedEnd, last.Line, last.Column);
}

// The statement's table, opened exclusively and closed again by its owner.
std::unique_ptr<TQVXTable> OpenExclusive(TQVXQuery* query, const std::string& name, bool memory) {
    std::unique_ptr<TQVXTable> table = NewStatementTable(query, name, memory);
    // Exclusive is set before Open so that the open itself asks for sole use of the table.
    table->SetExclusive(true);
    table->Open();
    return table;
}

}  // namespace

// On entry the current token is still TABLE, so the first NextToken steps over it to MEMORY or the
// name.
void TQVXDDLDropTable::Parse() {
    const TQVXStatementWords& w = StatementWords();
    static const int kCascade = Word("CASCADE");
    static const int kRestrict = Word("RESTRICT");
    if (!NextToken()) throw EQVXException(30251, "Blank SQL command");
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        NextToken();
    }
    if (!IsWordToken()) RaiseAtToken(30251, kTableNameExpected);
    TableName = Token.Text;
    NextToken();
    if (IsWord(kCascade)) {
        Cascade = true;
        NextToken();
    } else if (IsWord(kRestrict)) {
        // RESTRICT leaves Cascade false, which is the same result as writing neither word.
        NextToken();
    }
}

void TQVXDDLDropTable::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    try {
        std::unique_ptr<TQVXTable> table = NewStatementTable(query, TableName, MemoryTable);
        table->SetExclusive(true);
        // This component is not opened here, unlike in the index statements; a missing table
        // simply falls through.
        if (table->Exists()) table->DeleteTable(Cascade);
    } catch (const std::exception& failure) {
        // Only the text of the inner exception is kept; an error code it carried is replaced by
        // 30250.
        throw EQVXException::CreateFmt(30250, "Error dropping table: '%s'",
                                       std::string(failure.what()));
    }
}

void TQVXDDLCreateIndex::Parse() {
    const TQVXStatementWords& w = StatementWords();
    static const int kIf = Word("IF");
    static const int kNot = Word("NOT");
    static const int kExists = Word("EXISTS");
    static const int kOn = Word("ON");
    if (AtEnd()) throw EQVXException(30266, "Blank SQL command");
    if (IsWord(w.UNIQUE)) {
        Unique = true;
        Next(*this, 30267);
        // Two codes tell the cases apart: a token that is no reserved word gives 30267, a reserved
        // word other than INDEX gives 30268.
        if (Token.TokenType != tktReservedWord)
            RaiseAtToken(30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
        if (!IsWord(w.INDEX))
            RaiseAtToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    }
    // Without UNIQUE the current token is stepped over unchecked, so the caller must enter with
    // INDEX as the current token.
    Next(*this, 30269);
    if (IsWord(kIf)) {
        Next(*this, 11236);
        if (!IsWord(kNot))
            RaiseAtToken(11237, "'NOT' keyword expected, but '%s' found at line %d, column %d");
        Next(*this, 11238);
        if (!IsWord(kExists))
            RaiseAtToken(11239, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
        IfNotExists = true;
        Next(*this, 30269);
    }
    if (!IsWordToken())
        RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    Next(*this, 30270);
    if (!IsWord(kOn))
        RaiseAtToken(30271, "'ON' keyword expected, but '%s' found at line %d, column %d");
    Next(*this, 30272);
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        Next(*this, 11301);
        if (!IsWordToken()) RaiseAtToken(11301, kTableNameExpected);
    }
    if (!IsWordToken()) RaiseAtToken(30272, kTableNameExpected);
    TableName = Token.Text;
    Next(*this, 30273);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
    ParseColumns();
}

// Enters on the opening parenthesis and leaves on the token after the closing one. Each outer
// round begins by stepping over the parenthesis or comma before an entry. For (a DESC, b NOCASE)
// it stores a with Descending set and b with CaseInsensitive set.
void TQVXDDLCreateIndex::ParseColumns() {
    const TQVXStatementWords& w = StatementWords();
    static const int kCase = Word("CASE");
    for (;;) {
        Next(*this, 30277);
        if (!IsWordToken())
            RaiseAtToken(30274, "Field name expected, but '%s' found at line %d, column %d");
        if (IsWord(w.PASSWORD)) {
            Next(*this, 30275);
            if (Token.TokenType != tktQuotedString) RaiseAtToken(30275, kQuotedPassword);
            Password = Token.Text;
            Next(*this, 30276);
            if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
                RaiseAtToken(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        } else {
            Column column{Token.Text};
            // Modifiers may come in any order and the last of a pair wins: a DESC ASC ends up
            // ascending. The loop stops on the comma or parenthesis, which the outer loop then
            // examines.
            for (;;) {
                Next(*this, 30277);
                if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) break;
                if (IsWord(w.DESC)) column.Descending = true;
                if (IsWord(w.ASC)) column.Descending = false;
                if (IsWord(w.NOCASE)) column.CaseInsensitive = true;
                if (IsWord(kCase)) column.CaseInsensitive = false;
            }
            Columns.push_back(std::move(column));
        }
        if (Token.TokenType == tktRightParenthesis) break;
    }
    // Plain NextToken, since the statement may end right after the parenthesis.
    NextToken();
}

void TQVXDDLCreateIndex::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    std::string fields, descending, caseless;
    auto append = [](std::string& list, const std::string& name) {
        list += (list.empty() ? "" : ";") + name;
    };
    // The component takes semicolon-separated name lists: (a DESC, b NOCASE) becomes fields "a;b",
    // descending "a" and caseless "b". Fields keeps the order in which the columns were written.
    for (const Column& c : Columns) {
        append(fields, c.Name);
        if (c.Descending) append(descending, c.Name);
        if (c.CaseInsensitive) append(caseless, c.Name);
    }
    std::unique_ptr<TQVXTable> table = OpenExclusive(query, TableName, MemoryTable);
    // Only the name is compared, so an index of that name on other columns also counts as
    // existing.
    if (IfNotExists && table->IndexDefs().IndexOf(IndexName) >= 0) return;
    TIndexOptions options;
    if (Unique) options.Include(ixUnique);
    table->AddIndex(IndexName, fields, options, descending, caseless);
}

// Enters on INDEX. The name before the dot is the table and the one after it the index, so both
// parts are required.
void TQVXDDLDropIndex::Parse() {
    const TQVXStatementWords& w = StatementWords();
    static const int kIf = Word("IF");
    static const int kExists = Word("EXISTS");
    Next(*this, 30278);
    if (IsWord(kIf)) {
        Next(*this, 11241);
        if (Token.TokenType != tktReservedWord)
            RaiseAtToken(11241, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
        if (!IsWord(kExists))
            RaiseAtToken(11242, "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
        IfExists = true;
        Next(*this, 11243);
    }
    if (IsWord(w.MEMORY)) {
        MemoryTable = true;
        Next(*this, 11302);
        if (!IsWordToken()) RaiseAtToken(11302, kTableNameExpected);
    }
    if (!IsWordToken()) RaiseAtToken(30279, kTableNameExpected);
    TableName = Token.Text;
    Next(*this, 30279);
    if (Token.TokenType != tktDot) RaiseTokenExpected(30280, ".");
    Next(*this, 30281);
    if (!IsWordToken())
        RaiseAtToken(30281, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    // Plain NextToken, because the PASSWORD part is optional and the text may end after the index
    // name.
    NextToken();
    if (IsWord(w.PASSWORD)) {
        Next(*this, 30282);
        if (Token.TokenType != tktQuotedString) RaiseAtToken(30282, kQuotedPassword);
        Password = Token.Text;
        NextToken();
    }
}

void TQVXDDLDropIndex::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    std::unique_ptr<TQVXTable> table = OpenExclusive(query, TableName, MemoryTable);
    // IF EXISTS covers the index only: the table has already been opened above, so a failure to
    // open it is still raised.
    if (IfExists && table->IndexDefs().IndexOf(IndexName) < 0) return;
    table->DeleteIndex(IndexName);
}

}  // namespace qvx
