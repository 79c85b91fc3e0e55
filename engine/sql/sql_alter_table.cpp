/*
 * Turns the text of a table alteration into an Action with its operands and then carries it out on
 * the table. Parsing only fills members, such as Columns, DropColumns or NewTableName, so it must
 * come before Execute, which hands the work to Run and wraps its failures. Run either edits the
 * table's restructure definitions and finishes with one rebuild, or calls a table operation that
 * needs no rebuild here. The separate rename statement fills the same kind of Action and
 * NewTableName.
 */
#include "engine/sql/sql_alter_table.h"

#include "engine/access/definition_lists.h"
#include "engine/access/table_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/sql/sql_statement_table.h"

namespace qvx {

namespace {

// Reserved-word numbers, in the order in which AW fills them. All fields are int, so reordering
// only one of the two places would swap words without a compile error.
struct AlterWords {
    int ADD, ALTER, CASCADE, COLUMN, CONSTRAINT, DROP, FOREIGN, MODIFY, PRIMARY, RENAME, RESTRICT,
        TO;
};

// The words are looked up once, on the first call rather than at program start, so the order of
// static initialisation does not matter.
const AlterWords& AW() {
    static const AlterWords words = [] {
        auto w = [](const char* text) { return FindSQLReservedWord(text); };
        return AlterWords{w("ADD"),     w("ALTER"),   w("CASCADE"), w("COLUMN"),
                          w("CONSTRAINT"), w("DROP"), w("FOREIGN"), w("MODIFY"),
                          w("PRIMARY"), w("RENAME"),  w("RESTRICT"), w("TO")};
    }();
    return words;
}

constexpr const char* kActionExpected =
    "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d";

// Advances; the end of the command raises code with the last token's place.
void AlterStep(TQVXSQLCommand& c, int32_t code) {
    // Copied before the step, so that the error can name the place of the last token read.
    const TToken last = c.Token;
    if (!c.NextToken())
        throw EQVXException::CreateFmt(code, kSqlUnexpectedEnd, last.Line, last.Column);
}

}  // namespace

void TQVXDDLAlterTable::Parse() {
    if (!NextToken()) throw EQVXException(30261, "Blank SQL command");
    ParseTableName();
    ParseAction();
}

// Expects Token on the word after the table name. That word picks the branch, and the code given
// to AlterStep tells which clause a command broke off in.
void TQVXDDLAlterTable::ParseAction() {
    const AlterWords& w = AW();
    if (Token.TokenType != tktReservedWord) RaiseAtToken(30253, kActionExpected);
    if (IsWord(w.ADD)) {
        AlterStep(*this, 30226);
        if (IsWord(w.PRIMARY)) {
            Action = kAddPrimaryKey;
            ParsePrimaryKeyConstraint();
        } else if (IsWord(w.FOREIGN)) {
            Action = kAddForeignKey;
            ParseForeignKeyConstraint();
        } else {
            // PRIMARY and FOREIGN are ruled out by now, so a column list follows; ADD COLUMN x and
            // ADD x come out the same.
            if (IsWord(w.COLUMN)) AlterStep(*this, 30226);
            Action = kAddColumns;
            ParseColumnList();
        }
    } else if (IsWord(w.ALTER) || IsWord(w.MODIFY)) {
        const bool alter = IsWord(w.ALTER);
        AlterStep(*this, 30226);
        if (alter && IsWord(w.COLUMN)) AlterStep(*this, 30226);
        Action = kModifyColumns;
        ParseColumnList();
    } else if (IsWord(w.DROP)) {
        AlterStep(*this, 10408);
        if (IsWord(w.CONSTRAINT)) {
            Action = kDropConstraint;
            AlterStep(*this, 11495);
            if (!IsNameToken())
                RaiseAtToken(11495, "Constraint name expected, but '%s' found at line %d, column %d");
            ConstraintName = Token.Text;
            if (NextToken()) {
                // RESTRICT is accepted but sets nothing, just as if no word followed; only CASCADE
                // changes Cascade, and any other word raises 11496.
                if (IsWord(w.CASCADE))
                    Cascade = true;
                else if (!IsWord(w.RESTRICT))
                    RaiseTokenExpected(11496, (std::string(GetSQLReservedWord(w.RESTRICT)) + " or " +
                                               std::string(GetSQLReservedWord(w.CASCADE)))
                                                  .c_str());
                NextToken();
            }
        } else {
            Action = kDropColumns;
            if (IsWord(w.COLUMN)) AlterStep(*this, 10408);
            // Remembered because Token moves on: a closing parenthesis is demanded only when one
            // was opened, so DROP a, b and DROP (a, b) both parse.
            const bool parenthesised = Token.TokenType == tktLeftParenthesis;
            if (parenthesised) AlterStep(*this, 10408);
            ParseNameList(DropColumns);
            if (parenthesised) {
                if (Token.TokenType != tktRightParenthesis)
                    RaiseAtToken(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
                NextToken();
            }
        }
    } else if (IsWord(w.RENAME)) {
        AlterStep(*this, 30352);
        // TO straight after RENAME means the table itself; otherwise the old column name comes
        // first, as in RENAME a TO b.
        if (IsWord(w.TO)) {
            Action = kRenameTable;
            AlterStep(*this, 30352);
            if (!IsWordToken()) RaiseAtToken(30230, "Table name expected, but '%s' found at line %d, column %d");
            NewTableName = Token.Text;
            NextToken();
        } else {
            Action = kRenameColumns;
            if (IsWord(w.COLUMN)) AlterStep(*this, 30352);
            if (!IsWordToken())
                RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
            // Old and new names go into parallel lists, which Run pairs by index.
            OldColumnNames.push_back(Token.Text);
            AlterStep(*this, 30352);
            if (!IsWord(w.TO)) RaiseTokenExpected(30352, std::string(GetSQLReservedWord(w.TO)).c_str());
            AlterStep(*this, 30352);
            if (!IsWordToken())
                RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
            NewColumnNames.push_back(Token.Text);
            NextToken();
        }
    } else {
        RaiseAtToken(30252, kActionExpected);
    }
}

void TQVXDDLRenameTable::Parse() {
    // Unlike ALTER, no step is taken first: Token must already stand on the table name.
    if (AtEnd()) throw EQVXException(30354, "Blank SQL command");
    ParseTableName();
    if (!IsWord(AW().TO)) RaiseTokenExpected(30355, std::string(GetSQLReservedWord(AW().TO)).c_str());
    AlterStep(*this, 30355);
    if (!IsWordToken()) RaiseAtToken(30230, "Table name expected, but '%s' found at line %d, column %d");
    NewTableName = Token.Text;
    NextToken();
    Action = kRenameTable;
}

void TQVXDDLAlterTable::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    try {
        Run(query);
    } catch (const std::exception& failure) {
        // Only the message is carried over; the caller sees 30265 whatever code the failure had.
        throw EQVXException::CreateFmt(30265, "Error altering teble: '%s'",
                                       std::string(failure.what()));
    }
}

void TQVXDDLAlterTable::Run(TQVXQuery* query) {
    std::unique_ptr<TQVXTable> table = NewStatementTable(query, TableName, MemoryTable);
    // Exclusive use has to be set before Open, which is the call that acquires the table.
    table->SetExclusive(true);
    // Opening loads the definitions and their restructure copies.
    table->Open();
    table->Close();
    TQVXAdvFieldDefs& fields = table->RestructureFieldDefs();
    bool rebuild = false;
    switch (Action) {
        case kAddColumns:
            for (const auto& column : Columns) {
                if (fields.Find(column->Name) != nullptr)
                    throw EQVXException::CreateFmt(30351, "Field by name '%s' already exists",
                                                   column->Name);
                ApplyColumnDef(*fields.Add(), *column);
            }
            AddUniqueIndexes(*table, true);
            AddPrimaryKeyIndex(*table, true);
            // These keys join the restructure definitions and take effect with the rebuild,
            // whereas kAddForeignKey calls AddForeignKey on the table directly.
            if (ForeignKeys)
                for (int32_t i = 0; i < ForeignKeys->GetCount(); ++i)
                    table->RestructureForeignKeyDefs().Add()->Assign(*ForeignKeys->GetItem(i));
            rebuild = true;
            break;
        case kDropColumns:
            for (const std::string& name : DropColumns) fields.Delete(name);
            rebuild = true;
            break;
        case kModifyColumns:
            for (const auto& column : Columns) {
                TQVXAdvFieldDef* definition = fields.Find(column->Name);
                if (definition == nullptr)
                    throw EQVXException::CreateFmt(30259, "Field '%s' not found", column->Name);
                ApplyColumnDef(*definition, *column);
            }
            AddUniqueIndexes(*table, true);
            AddPrimaryKeyIndex(*table, true);
            rebuild = true;
            break;
        case kRenameColumns:
            for (size_t i = 0; i < OldColumnNames.size(); ++i)
                table->RenameField(OldColumnNames[i], NewColumnNames[i]);
            break;
        case kRenameTable:
            table->RenameTable(NewTableName);
            break;
        case kDropConstraint:
            table->DropForeignKey(ConstraintName, Cascade);
            break;
        case kAddPrimaryKey:
            AddPrimaryKeyIndex(*table, true);
            rebuild = true;
            break;
        case kAddForeignKey:
            for (int32_t i = 0; i < ForeignKeys->GetCount(); ++i)
                table->AddForeignKey(*ForeignKeys->GetItem(i));
            break;
        default:
            break;
    }
    // Renames, DROP CONSTRAINT and ADD FOREIGN KEY have done their work through the table's own
    // calls; only edited restructure definitions still have to be applied.
    if (!rebuild) return;
    std::string log;
    if (!table->RestructureTable(log))
        throw EQVXException::CreateFmt(30347, "Restructure table error: '%s'", log);
}

}  // namespace qvx
