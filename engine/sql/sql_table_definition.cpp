/*
 * Parses the table name, columns and constraints of a table definition and turns them into
 * definitions on a table component. The parse methods share the current Token: each starts on a
 * token its caller has checked or reached, and the list, option and constraint parsers call one
 * another while filling Columns, PrimaryKeyColumns, UniqueColumns and ForeignKeys. Nothing touches
 * a table until parsing is over; then BuildTableComponent makes the component with its columns,
 * and AddPrimaryKeyIndex and AddUniqueIndexes add index definitions to a table passed in. Options
 * carry a Given flag, so that what the statement left out stays as the component has it.
 */
#include "engine/sql/sql_table_definition.h"

#include <charconv>

#include "engine/access/definition_lists.h"
#include "engine/access/expr_expression.h"
#include "engine/access/expr_types.h"
#include "engine/access/table_component.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/sql/sql_statement_table.h"
#include "engine/sql/sql_words.h"

namespace qvx {

namespace {

// The reserved words of the column grammar, by index.
struct DefinitionWords {
    // NULL_ has its underscore because NULL is a macro.
    int ACTION, ASC, BLOBBLOCKSIZE, BLOBCOMPRESSIONALGORITHM, BLOBCOMPRESSIONMODE, CASCADE, CASE,
        CYCLED, DEFAULT, DELETE, DESC, FOREIGN, FULL, INCREMENT, INITIALVALUE, KEY, MATCH,
        MAXVALUE, MEMORY, MINVALUE, NO, NOCASE, NOCYCLED, NOMAXVALUE, NOMINVALUE, NOT, NULL_, ON,
        PARTIAL, PRIMARY, REFERENCES, SET, UNIQUE, UPDATE;
};

const DefinitionWords& DW() {
    // Looked up once, on the first call, and shared afterwards. A new word needs both a field and
    // an assignment here; a field without one stays 0 from the d{} initialisation and would not
    // stand for its word.
    static const DefinitionWords words = [] {
        auto w = [](const char* text) { return FindSQLReservedWord(text); };
        DefinitionWords d{};
        d.ACTION = w("ACTION");
        d.ASC = w("ASC");
        d.BLOBBLOCKSIZE = w("BLOBBLOCKSIZE");
        d.BLOBCOMPRESSIONALGORITHM = w("BLOBCOMPRESSIONALGORITHM");
        d.BLOBCOMPRESSIONMODE = w("BLOBCOMPRESSIONMODE");
        d.CASCADE = w("CASCADE");
        d.CASE = w("CASE");
        d.CYCLED = w("CYCLED");
        d.DEFAULT = w("DEFAULT");
        d.DELETE = w("DELETE");
        d.DESC = w("DESC");
        d.FOREIGN = w("FOREIGN");
        d.FULL = w("FULL");
        d.INCREMENT = w("INCREMENT");
        d.INITIALVALUE = w("INITIALVALUE");
        d.KEY = w("KEY");
        d.MATCH = w("MATCH");
        d.MAXVALUE = w("MAXVALUE");
        d.MEMORY = w("MEMORY");
        d.MINVALUE = w("MINVALUE");
        d.NO = w("NO");
        d.NOCASE = w("NOCASE");
        d.NOCYCLED = w("NOCYCLED");
        d.NOMAXVALUE = w("NOMAXVALUE");
        d.NOMINVALUE = w("NOMINVALUE");
        d.NOT = w("NOT");
        d.NULL_ = w("NULL");
        d.ON = w("ON");
        d.PARTIAL = w("PARTIAL");
        d.PRIMARY = w("PRIMARY");
        d.REFERENCES = w("REFERENCES");
        d.SET = w("SET");
        d.UNIQUE = w("UNIQUE");
        d.UPDATE = w("UPDATE");
        return d;
    }();
    return words;
}

// "A or B" of reserved words' texts.
std::string Either(int a, int b) {
    return std::string(GetSQLReservedWord(a)) + " or " + std::string(GetSQLReservedWord(b));
}

// The places are filled with the token's text, line and column, so a changed text must keep %s,
// %d, %d in this order.
constexpr const char* kColumnNameExpected = "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kCloseOrComma = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kOpenExpected = "'(' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
constexpr const char* kTableNameExpectedText =
    "Table name expected, but '%s' found at line %d, column %d";

// Accepts reserved words too, so a type or a primary key column may be spelled like one;
// IsForeignNameToken, used for foreign key names, does not.
bool IsKeyColumnToken(const TToken& t) {
    return t.TokenType == tktString || t.TokenType == tktBracketedString ||
           t.TokenType == tktReservedWord || t.TokenType == tktBackQuotedString;
}

bool IsForeignNameToken(const TToken& t) {
    return t.TokenType == tktString || t.TokenType == tktBracketedString ||
           t.TokenType == tktBackQuotedString;
}

// The AutoInc type a plain AUTOINC becomes for a named integer type; 0 when
// the name is no integer or AutoInc type.
uint8_t AutoIncTypeFor(uint8_t named) {
    // For example, an integer type 5 gives 13, while a type that is already an AutoInc one is
    // returned as it is.
    switch (named) {
        case 5: return 13;
        case 6: return 14;
        case 7: return 12;
        case 8: return 16;
        case 9: return 17;
        case 10: return 18;
        case 11: return 19;
        default: return IsAutoIncAdvancedFieldType(named) ? named : 0;
    }
}

}  // namespace

TQVXDDLTableManipulation::TQVXDDLTableManipulation(TQVXLexer* lexer, TQVXQuery* query,
                                                   const TQVXSQLParams* params)
    : TQVXSQLCommand(lexer, query, params) {}

TQVXDDLTableManipulation::~TQVXDDLTableManipulation() = default;

// Moves to the next token where the grammar requires one. The old token is copied first because
// the error for a statement that ends early gives the position of the last token read.
void TQVXDDLTableManipulation::Advance(int32_t code) {
    const TToken last = Token;
    if (!NextToken()) throw EQVXException::CreateFmt(code, kSqlUnexpectedEnd, last.Line, last.Column);
}

// Reads an optional MEMORY and then the table name, leaving Token after the name. The two error
// codes tell a missing name at the start (30230) from one missing after MEMORY (30231).
void TQVXDDLTableManipulation::ParseTableName() {
    if (!IsWordToken()) RaiseAtToken(30230, kTableNameExpectedText);
    if (IsWord(DW().MEMORY)) {
        MemoryTable = true;
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30231, kTableNameExpectedText);
    }
    TableName = Token.Text;
    NextToken();
}

// Starts on the opening parenthesis and ends after the closing one. Each pass steps over the "("
// or "," before an element, and the element's parser must leave Token on the "," or ")" after it.
// Columns and table constraints may be mixed in any order, told apart by a leading PRIMARY or
// FOREIGN.
void TQVXDDLTableManipulation::ParseColumnList() {
    const DefinitionWords& w = DW();
    if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30226, "(");
    while (!AtEnd() && Token.TokenType != tktRightParenthesis) {
        // An element must follow, so an empty list "()" or a comma right before ")" fails with
        // 30227.
        NextToken();
        if (!IsWordToken()) RaiseAtToken(30227, kColumnNameExpected);
        if (IsWord(w.PRIMARY)) {
            ParsePrimaryKeyConstraint();
        } else if (IsWord(w.FOREIGN)) {
            ParseForeignKeyConstraint();
        } else {
            auto column = std::make_unique<TSQLFieldDef>();
            column->Name = Token.Text;
            NextToken();
            ParseColumnType(*column);
            // The reference stays valid after the move: the vector takes over the pointer, and the
            // definition itself does not change its address.
            TSQLFieldDef& parsed = *column;
            Columns.push_back(std::move(column));
            ParseColumnOptions(parsed);
        }
        if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
            RaiseAtToken(30229, kCloseOrComma);
    }
    NextToken();
}

// Reads the type name and what belongs to it in parentheses, and leaves Token on the first column
// option. String and bytes types must have a length, as in (20); an AutoInc type may have options;
// for other types a parenthesis is left to ParseColumnOptions, which rejects it.
void TQVXDDLTableManipulation::ParseColumnType(TSQLFieldDef& column) {
    if (!IsKeyColumnToken(Token))
        RaiseAtToken(30228, "Field type expected, but '%s' found at line %d, column %d");
    const uint8_t type = FindAdvancedTypeBySQLName(Token.Text);
    if (type == 0) RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
    column.TypeGiven = true;
    column.AdvancedFieldType = type;
    NextToken();
    if (IsStringAdvancedFieldType(type) || IsBytesAdvancedFieldType(type)) {
        if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30233, kOpenExpected);
        NextToken();
        int32_t length = 0;
        const std::string& text = Token.Text;
        // from_chars also fails on a number too large for 32 bits, so 2147483648 is refused with
        // 30235 and does not wrap.
        if (Token.TokenType != tktInt ||
            std::from_chars(text.data(), text.data() + text.size(), length).ec != std::errc())
            RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
        column.LengthGiven = true;
        column.Length = length;
        NextToken();
        if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30236, kCloseOrComma);
        NextToken();
    } else if (IsAutoIncAdvancedFieldType(type) && Token.TokenType == tktLeftParenthesis) {
        ParseAutoIncOptions(column);
    }
}

// Reads an integer with an optional sign and leaves Token on its digits, so the caller has to move
// on. A token that is no integer raises the caller's code; one out of the 64-bit range raises
// 30291.
int64_t TQVXDDLTableManipulation::ParseSignedInteger(int32_t code) {
    bool negative = false;
    // The lexer delivers the sign as a string token of its own, separate from the digits.
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        negative = Token.Text == "-";
        Advance(30290);
    }
    if (Token.TokenType != tktInt) RaiseAtToken(code, kIntegerExpected);
    // The magnitude is read unsigned so that the lowest value fits.
    uint64_t magnitude = 0;
    const std::string& text = Token.Text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The negative side reaches one further: 9223372036854775808 is accepted after "-" and refused
    // without it.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (error != std::errc() || end != text.data() + text.size() || magnitude > limit)
        RaiseAtToken(30291, kIntegerExpected);
    // The subtraction is done unsigned, where wrapping is defined. For the magnitude 2^63 it gives
    // 2^63 again, which the cast turns into the lowest int64_t; negating a signed value would
    // overflow there.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Reads the options in parentheses after an AutoInc type, in any order, and leaves Token after the
// closing parenthesis. Each branch ends on the last token of its option, since the Advance at the
// end of the loop steps over it. A repeated option replaces the earlier value.
void TQVXDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef& column) {
    const DefinitionWords& w = DW();
    Advance(30290);
    while (Token.TokenType != tktRightParenthesis) {
        // Steps from the option's word to its number. The flag is set after the value has been
        // read, so it stands only for a number that parsed.
        auto number = [&](bool& given, int64_t& value) {
            Advance(30290);
            value = ParseSignedInteger(30292);
            given = true;
        };
        // Commas are just skipped, so "INCREMENT 2, INITIALVALUE 10" and the same without the
        // comma give the same column.
        if (Token.TokenType == tktComma) {
        } else if (IsWord(w.INCREMENT)) {
            number(column.IncrementGiven, column.Increment);
        } else if (IsWord(w.INITIALVALUE)) {
            number(column.InitialValueGiven, column.InitialValue);
        } else if (IsWord(w.MINVALUE)) {
            number(column.SequenceMinGiven, column.SequenceMin);
        } else if (IsWord(w.MAXVALUE)) {
            number(column.SequenceMaxGiven, column.SequenceMax);
        } else if (IsWord(w.NOMINVALUE)) {
            column.SequenceMinGiven = true;
            // NOMINVALUE is stored as a given minimum of 0, not as a missing one, and NOMAXVALUE
            // likewise as the largest int64_t.
            column.SequenceMin = 0;
        } else if (IsWord(w.NOMAXVALUE)) {
            column.SequenceMaxGiven = true;
            column.SequenceMax = INT64_MAX;
        } else if (IsWord(w.CYCLED) || IsWord(w.NOCYCLED)) {
            column.CycledGiven = true;
            column.Cycled = IsWord(w.CYCLED);
        } else if (IsKeyColumnToken(Token) && column.AdvancedFieldType == 12 &&
                   FindAdvancedTypeBySQLName(Token.Text) != 0) {
            // A type name is taken only while the column still has type 12. After a name that
            // changes it, say from 12 to 13, a second type name ends in error 30294.
            const uint8_t chosen = AutoIncTypeFor(FindAdvancedTypeBySQLName(Token.Text));
            if (chosen == 0)
                RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
            column.AdvancedFieldType = chosen;
        } else {
            RaiseAtToken(30294, "Unexpected token '%s' found at line %d, column %d");
        }
        Advance(30290);
    }
    NextToken();
}

// Reads the constant after DEFAULT, MINVALUE or MAXVALUE into value, converted to the column's
// base type, so the column's type must be parsed before. Starts on the keyword and leaves Token
// after the constant. endCode is raised both when the statement ends and when no expression
// follows.
void TQVXDDLTableManipulation::ParseConstantValue(const TSQLFieldDef& column, TQVXVariant& value,
                                                  int32_t endCode) {
    Advance(endCode);
    if (IsWord(DW().NULL_)) {
        // The null still carries the column's base type.
        value.SetNull(AdvancedToBaseFieldType(column.AdvancedFieldType));
        NextToken();
        return;
    }
    std::unique_ptr<TQVXExpression> expression = NewExpression();
    // The expression reads on from the same lexer, beginning at the current token, and Token is
    // not updated meanwhile.
    expression->ParseValueExpression(*Lexer);
    if (expression->IsEmpty()) RaiseAtToken(endCode, "Unexpected token '%s' found at line %d, column %d");
    expression->Prepare();
    const TQVXVariant* result = expression->Evaluate(true);
    if (result == nullptr) throw EQVXException(30359, "Value is Null");
    value.Assign(*result, true);
    // The result has the type of the expression, not of the column, hence the cast of the copy.
    value.CastTo(AdvancedToBaseFieldType(column.AdvancedFieldType));
    // Brings Token back in step with the lexer, which now stands after the expression; without it
    // the option loop would look at an old token.
    GetCurrentToken();
}

// Reads the options after a column's type, in any order, until the "," or ")" that ends the
// column, which is left for ParseColumnList. Each branch must leave Token on the token after its
// option. Here MINVALUE and MAXVALUE bound the column's values; inside the parentheses of an
// AutoInc type they bound its sequence.
void TQVXDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& column) {
    const DefinitionWords& w = DW();
    while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
        if (AtEnd()) RaiseAtToken(30229, kCloseOrComma);
        if (IsWord(w.NOT)) {
            const TToken last = Token;
            // A word that is not reserved after NOT gives the same error as the end of the
            // statement, at the position of NOT; a reserved word other than NULL gives 2011.
            if (!NextToken() || Token.TokenType != tktReservedWord)
                throw EQVXException::CreateFmt(30237, kSqlUnexpectedEnd, last.Line, last.Column);
            if (!IsWord(w.NULL_))
                RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
            column.NullabilityGiven = true;
            column.NotNull = true;
            NextToken();
        } else if (IsWord(w.NULL_)) {
            column.NullabilityGiven = true;
            column.NotNull = false;
            NextToken();
        } else if (IsWord(w.BLOBBLOCKSIZE) || IsWord(w.BLOBCOMPRESSIONMODE)) {
            // Remembered now, because Token has moved on to the number when the choice is made.
            const bool blockSize = IsWord(w.BLOBBLOCKSIZE);
            Advance(30229);
            const int64_t n = ParseSignedInteger(30292);
            if (blockSize) {
                column.BlobBlockSizeGiven = true;
                column.BlobBlockSize = static_cast<int32_t>(n);
            } else {
                column.CompressionModeGiven = true;
                column.CompressionMode = static_cast<uint8_t>(n);
            }
            NextToken();
        } else if (IsWord(w.BLOBCOMPRESSIONALGORITHM)) {
            Advance(30229);
            column.CompressionAlgorithmGiven = true;
            column.CompressionAlgorithm = static_cast<uint8_t>(StrToCompressionAlgorithm(Token.Text));
            NextToken();
        } else if (IsWord(w.DEFAULT)) {
            // Only DEFAULT is refused a second time; a repeated MINVALUE or MAXVALUE replaces the
            // first.
            if (column.DefaultGiven)
                throw EQVXException::CreateFmt(30299, "default value for column '%s' declared twice",
                                               column.Name);
            ParseConstantValue(column, column.DefaultValue, 30297);
            column.DefaultGiven = true;
        } else if (IsWord(w.MINVALUE)) {
            ParseConstantValue(column, column.CheckMin, 30300);
            column.CheckMinGiven = true;
        } else if (IsWord(w.MAXVALUE)) {
            ParseConstantValue(column, column.CheckMax, 30300);
            column.CheckMaxGiven = true;
        } else if (IsWord(w.NOMINVALUE) || IsWord(w.NOMAXVALUE)) {
            // The bound becomes null but counts as given, so ApplyColumnDef writes the null over a
            // bound the definition may hold.
            const bool minimum = IsWord(w.NOMINVALUE);
            (minimum ? column.CheckMin : column.CheckMax).SetNull(0);
            (minimum ? column.CheckMinGiven : column.CheckMaxGiven) = true;
            NextToken();
        } else if (IsWord(w.PRIMARY)) {
            // The column joins the same list that the table constraint fills, so two columns
            // marked PRIMARY KEY make one key of two columns, in the order of the columns. KEY may
            // be left out. Of ASC and DESC, or CASE and NOCASE, the last one written counts.
            TQVXIndexField key{column.Name};
            Advance(30333);
            if (IsWord(w.KEY)) Advance(30333);
            for (;;) {
                if (IsWord(w.ASC) || IsWord(w.DESC)) {
                    key.Descending = IsWord(w.DESC);
                } else if (IsWord(w.CASE) || IsWord(w.NOCASE)) {
                    key.CaseInsensitive = IsWord(w.NOCASE);
                } else {
                    break;
                }
                Advance(30333);
            }
            PrimaryKeyColumns.push_back(std::move(key));
        } else if (IsWord(w.UNIQUE)) {
            UniqueColumns.push_back(column.Name);
            NextToken();
        } else {
            // A misspelt option must not make a table without what it asked for.
            RaiseAtToken(30229, kCloseOrComma);
        }
    }
}

// Reads a table constraint such as PRIMARY KEY pk (a DESC, b NOCASE), where KEY and the name are
// optional, and leaves Token after the closing parenthesis. The example gives the name pk and two
// key columns, a descending and b case-insensitive.
void TQVXDDLTableManipulation::ParsePrimaryKeyConstraint() {
    const DefinitionWords& w = DW();
    Advance(30327);
    if (IsWord(w.KEY)) Advance(30327);
    // What stands before the parenthesis is taken as the name. Without one PrimaryKeyName is not
    // set here, and AddPrimaryKeyIndex makes up a name if it is empty.
    if (Token.TokenType != tktLeftParenthesis) {
        PrimaryKeyName = Token.Text;
        Advance(30327);
    }
    if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30327, kOpenExpected);
    for (;;) {
        // Steps over the "(" on the first pass and over the "," on later ones.
        Advance(30244);
        if (!IsKeyColumnToken(Token)) RaiseAtToken(30244, kColumnNameExpected);
        TQVXIndexField key{Token.Text};
        // Runs until a token that is no order or case word; that token must be the "," or ")"
        // tested below.
        for (;;) {
            Advance(30245);
            if (IsWord(w.ASC) || IsWord(w.DESC))
                key.Descending = IsWord(w.DESC);
            else if (IsWord(w.CASE) || IsWord(w.NOCASE))
                key.CaseInsensitive = IsWord(w.NOCASE);
            else
                break;
        }
        PrimaryKeyColumns.push_back(std::move(key));
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma) RaiseAtToken(30245, kCloseOrComma);
    }
    NextToken();
}

// Starts on UPDATE or DELETE and returns 1 for CASCADE, 2 for SET NULL, 3 for SET DEFAULT and 4
// for NO ACTION. Zero is never returned, because the caller reads 0 as an action not given yet.
// Token is left on the last word of the action.
uint8_t TQVXDDLTableManipulation::ParseForeignKeyAction() {
    const DefinitionWords& w = DW();
    Advance(11476);
    if (IsWord(w.CASCADE)) return 1;
    if (IsWord(w.SET)) {
        Advance(11474);
        if (IsWord(w.NULL_)) return 2;
        if (IsWord(w.DEFAULT)) return 3;
        RaiseTokenExpected(11474, Either(w.NULL_, w.DEFAULT).c_str());
    }
    if (IsWord(w.NO)) {
        Advance(11475);
        if (IsWord(w.ACTION)) return 4;
        RaiseTokenExpected(11475, std::string(GetSQLReservedWord(w.ACTION)).c_str());
    }
    const std::string expected = std::string(GetSQLReservedWord(w.CASCADE)) + " or " +
                                 std::string(GetSQLReservedWord(w.SET)) + " or " +
                                 std::string(GetSQLReservedWord(w.NO));
    // The function has no return after this, so it relies on RaiseTokenExpected always throwing.
    RaiseTokenExpected(11476, expected.c_str());
}

// Reads FOREIGN KEY name (columns) REFERENCES table, then MATCH and ON clauses in any order, and
// leaves Token on the first token that is none of these. The name is optional, but KEY is
// required, unlike in the primary key constraint. The list of foreign keys is created by the first
// constraint.
void TQVXDDLTableManipulation::ParseForeignKeyConstraint() {
    const DefinitionWords& w = DW();
    if (!ForeignKeys) ForeignKeys = std::make_unique<TQVXForeignKeyDefs>();
    TQVXForeignKeyDef& key = *ForeignKeys->Add();
    Advance(11467);
    if (!IsWord(w.KEY)) RaiseTokenExpected(11467, std::string(GetSQLReservedWord(w.KEY)).c_str());
    Advance(11468);
    if (Token.TokenType != tktLeftParenthesis) {
        key.Name = Token.Text;
        Advance(11468);
    }
    if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(11468, kOpenExpected);
    for (;;) {
        Advance(11469);
        if (!IsForeignNameToken(Token)) RaiseAtToken(11469, kColumnNameExpected);
        // Columns are kept as one string: a and b give "a;b".
        key.Columns += (key.Columns.empty() ? "" : ";") + Token.Text;
        Advance(11470);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma) RaiseAtToken(11470, kCloseOrComma);
    }
    Advance(11477);
    if (!IsWord(w.REFERENCES))
        RaiseTokenExpected(11477, std::string(GetSQLReservedWord(w.REFERENCES)).c_str());
    Advance(11478);
    if (!IsForeignNameToken(Token)) RaiseAtToken(11478, "Table name expected, but '%s' found at line %d, column %d");
    key.ReferencedTable = Token.Text;
    NextToken();
    bool matchGiven = false;
    for (;;) {
        // A second MATCH is not taken here; it ends the constraint, and ParseColumnList then
        // raises 30229 because no "," or ")" follows.
        if (IsWord(w.MATCH) && !matchGiven) {
            Advance(11471);
            if (IsWord(w.FULL))
                key.MatchType = 1;
            else if (IsWord(w.PARTIAL))
                key.MatchType = 2;
            else
                RaiseTokenExpected(11471, Either(w.FULL, w.PARTIAL).c_str());
            matchGiven = true;
            NextToken();
        } else if (IsWord(w.ON)) {
            // Chooses the error code only: 11472 for the first ON clause, 11473 once an action has
            // been stored.
            const bool second = key.UpdateAction != 0 || key.DeleteAction != 0;
            Advance(second ? 11473 : 11472);
            const bool update = IsWord(w.UPDATE);
            const bool remove = IsWord(w.DELETE);
            // UPDATE and DELETE may each be given once, in either order. With both stored, a third
            // ON clause fails whichever word it names.
            const bool taken = (update && key.UpdateAction != 0) || (remove && key.DeleteAction != 0);
            if ((!update && !remove) || taken)
                RaiseTokenExpected(second ? 11473 : 11472, Either(w.UPDATE, w.DELETE).c_str());
            (update ? key.UpdateAction : key.DeleteAction) = ParseForeignKeyAction();
            NextToken();
        } else {
            return;
        }
    }
}

// Makes the component for the query and adds the parsed columns in the order they were written.
// Indexes and foreign keys are not added here. The caller owns the result.
std::unique_ptr<TQVXTable> TQVXDDLTableManipulation::BuildTableComponent(TQVXQuery* query) const {
    std::unique_ptr<TQVXTable> table = NewStatementTable(query, TableName, MemoryTable);
    for (const auto& column : Columns) ApplyColumnDef(*table->AdvFieldDefs().Add(), *column);
    return table;
}

// Copies only what the statement gave, so the other properties of d keep their values. For a
// column with just a type, only the name and data type are written.
void TQVXDDLTableManipulation::ApplyColumnDef(TQVXAdvFieldDef& d, const TSQLFieldDef& c) {
    d.Name = c.Name;
    if (c.TypeGiven) d.DataType = c.AdvancedFieldType;
    if (c.LengthGiven) d.Size = c.Length;
    if (c.NullabilityGiven) d.Required = c.NotNull;
    if (c.IncrementGiven) d.AutoincIncrement = c.Increment;
    if (c.InitialValueGiven) d.AutoincInitialValue = c.InitialValue;
    if (c.SequenceMinGiven) d.AutoincMinValue = c.SequenceMin;
    if (c.SequenceMaxGiven) d.AutoincMaxValue = c.SequenceMax;
    if (c.CycledGiven) d.AutoincCycled = c.Cycled;
    if (c.BlobBlockSizeGiven) d.BlobBlockSize = c.BlobBlockSize;
    if (c.CompressionAlgorithmGiven) d.BlobCompressionAlgorithm = c.CompressionAlgorithm;
    if (c.CompressionModeGiven) d.BlobCompressionMode = c.CompressionMode;
    if (c.DefaultGiven) d.DefaultValue.Assign(c.DefaultValue, true);
    if (c.CheckMinGiven) d.MinValue.Assign(c.CheckMin, true);
    if (c.CheckMaxGiven) d.MaxValue.Assign(c.CheckMax, true);
}

namespace {

// A name made of prefix and a unique suffix that no index of the table has.
std::string UniqueIndexName(TQVXTable& table, const std::string& prefix) {
    std::string name;
    do {
        // Tries new names until neither list has the name. Both are searched because AddIndexDef
        // may add to both.
        name = MakeUniqueName(prefix);
    } while (table.IndexDefs().IndexOf(name) >= 0 || table.RestructureIndexDefs().IndexOf(name) >= 0);
    return name;
}

void AddIndexDef(TQVXTable& table, bool restructureOnly, const std::string& name,
                 const std::string& fields, TIndexOptions options, const std::string& descending,
                 const std::string& caseless) {
    // The restructure list comes first in this order, so the break below leaves out only the
    // table's own index list. Swapping the two would make restructureOnly add nothing.
    for (TIndexDefs* defs : {&table.RestructureIndexDefs(), &table.IndexDefs()}) {
        if (restructureOnly && defs == &table.IndexDefs()) break;
        TIndexDef& def = defs->Add(name, fields, options);
        def.DescFields = descending;
        def.CaseInsFields = caseless;
    }
}

}  // namespace

// Adds one primary index over all collected key columns, whether they came from column options or
// from a constraint; without key columns it adds nothing. The columns keep their order in the
// list.
void TQVXDDLTableManipulation::AddPrimaryKeyIndex(TQVXTable& table, bool restructureOnly) const {
    if (PrimaryKeyColumns.empty()) return;
    std::string name = PrimaryKeyName;
    if (name.empty()) {
        // An unnamed key on a and b gets the prefix "C_PK$a$b", to which a unique suffix is added.
        // A name given in the statement is used as it is, with no search for duplicates.
        std::string prefix = "C_PK";
        for (const TQVXIndexField& key : PrimaryKeyColumns) prefix += "$" + key.Name;
        name = UniqueIndexName(table, prefix);
    }
    std::string fields, descending, caseless;
    auto append = [](std::string& list, const std::string& field) {
        list += (list.empty() ? "" : ";") + field;
    };
    // The columns' DESC and NOCASE reach the index, as a script writes them.
    for (const TQVXIndexField& key : PrimaryKeyColumns) {
        // For a DESC, b NOCASE the three lists become "a;b", "a" and "b": the last two name the
        // subset of the fields they apply to.
        append(fields, key.Name);
        if (key.Descending) append(descending, key.Name);
        if (key.CaseInsensitive) append(caseless, key.Name);
    }
    TIndexOptions options;
    options.Include(ixPrimary);
    AddIndexDef(table, restructureOnly, name, fields, options, descending, caseless);
}

// Gives each UNIQUE column an index of its own, ascending and case-sensitive. A name is made only
// after the previous index has been added, so the search in UniqueIndexName already sees it.
void TQVXDDLTableManipulation::AddUniqueIndexes(TQVXTable& table, bool restructureOnly) const {
    for (const std::string& column : UniqueColumns) {
        TIndexOptions options;
        options.Include(ixUnique);
        AddIndexDef(table, restructureOnly, UniqueIndexName(table, "C_Unique$" + column), column,
                    options, {}, {});
    }
}

}  // namespace qvx
