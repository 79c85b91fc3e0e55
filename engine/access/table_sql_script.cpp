/*
 * Writes a table's definition, indexes and rows as SQL text, appended piece by piece to one output
 * string. GetSQLScript empties that string, builds a ScriptWriter over it and calls the writer's
 * parts in the order table, indexes, data, so that each statement follows the one it depends on.
 * The writer takes definitions from the caller's lists and row contents from a
 * TQVXScriptRowSource, whose BeginRows and EndRows enclose the reading. Two further functions
 * convert the options to and from a bit mask.
 */
#include "engine/access/table_sql_script.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <string_view>

#include "engine/access/definition_lists.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/types.h"

namespace qvx {
namespace {

// Positions of the keywords in the engine's reserved-word table.
enum Word : int {
    // Each number goes to GetSQLReservedWord as it stands, so a wrong one would put a different
    // keyword into the script without a compile error.
    kAction = 1,
    kCascade = 21,
    kCreate = 45,
    kDefault = 59,
    kDelete = 62,
    kDesc = 63,
    kDrop = 71,
    kExists = 80,
    kForeign = 88,
    kFull = 91,
    kIf = 102,
    kInsert = 110,
    kInto = 115,
    kKey = 120,
    kMatch = 129,
    kMemory = 131,
    kNo = 143,
    kNot = 145,
    kNull = 146,
    kOn = 151,
    kPartial = 161,
    kPrimary = 166,
    kReferences = 173,
    kSet = 187,
    kTable = 200,
    kUnique = 216,
    kUpdate = 218,
    kValues = 224,
    kBlobBlockSize = 237,
    kBlobCompressionMode = 238,
    kBlobCompressionAlgorithm = 239,
    kIndex = 243,
    kNoCase = 244,
    kIncrement = 256,
    kMaxValue = 258,
    kMinValue = 259,
    kCycled = 260,
    kNoMaxValue = 261,
    kNoMinValue = 262,
    kNoCycled = 263,
    kInitialValue = 264,
};

// The plain auto-increment type, whose name opens a column's auto-increment settings.
constexpr uint8_t kPlainAutoIncType = 12;

std::string_view W(Word word) {
    return GetSQLReservedWord(word);
}

// The words separated by single blanks.
template <class... T>
std::string Words(const T&... words) {
    // The blank depends on whether the text so far is empty, not on the word itself. An empty
    // first word therefore adds nothing, while an empty later word leaves a blank at the end.
    std::string out;
    ((out += out.empty() ? "" : " ", out += words), ...);
    return out;
}

// Match 1 FULL, 2 PARTIAL; anything else nothing.
std::string MatchText(uint8_t match) {
    if (match == mtFull) return Words(W(kMatch), W(kFull));
    if (match == mtPartial) return Words(W(kMatch), W(kPartial));
    return {};
}

// 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION; anything else nothing.
std::string ActionText(uint8_t action) {
    switch (action) {
        case raCascade:
            return std::string(W(kCascade));
        case raSetNull:
            return Words(W(kSet), W(kNull));
        case raSetDefault:
            return Words(W(kSet), W(kDefault));
        case raNoAction:
            return Words(W(kNo), W(kAction));
        default:
            return {};
    }
}

// Holds references to the definitions, the options and the output string, so all three must
// outlive the writer.
class ScriptWriter {
  public:
    ScriptWriter(const TQVXTableScriptDefs& table, const TQVXSQLScriptOptions& options,
                 std::string& out)
        : table_(table), options_(options), out_(out) {
        // Built once for all statements. MEMORY stays outside the brackets: with brackets on, an
        // in-memory table T becomes MEMORY [T].
        tableName_ = table.InMemory ? std::string(W(kMemory)) + " " + Name(table.TableName)
                                    : Name(table.TableName);
    }

    void DropTable() { Line(Words(W(kDrop), W(kTable), tableName_, W(kCascade)) + ";"); }
    void CreateTable();
    void Indexes();
    void Data(TQVXScriptRowSource& rows);

  private:
    // A name that would not read back as one token (the generated key names
    // hold "-") is bracketed also when brackets are off.
    std::string Name(const std::string& name) const {
        // With brackets off, Order_1 stays as it is and Order-1 becomes [Order-1]. The cast to
        // unsigned char is needed because isalnum is undefined for negative values other than EOF.
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
        });
        return options_.UseBrackets || !plain ? "[" + name + "]" : name;
    }
    void Line(const std::string& text) { (out_ += text) += CRLF; }

    void Column(const TQVXFieldDef& field);
    // Name, then DESC and NOCASE as the column asks.
    std::string KeyColumn(const TQVXIndexColumn& column) const;
    void PrimaryKey(const TQVXIndexDef& index);
    void ForeignKey(const TQVXConstraintDefForeignKey& key);
    void CreateIndex(const TQVXIndexDef& index);
    void Insert(TQVXScriptRowSource& rows, bool& readBlob);
    // Insert asks this both for the column list and for the values, which keeps the two in step.
    bool Written(const TQVXFieldDef& field) const {
        return options_.IncludeBlobData || !IsBLOBAdvancedFieldType(field.AdvancedFieldType);
    }

    const TQVXTableScriptDefs& table_;
    const TQVXSQLScriptOptions& options_;
    std::string& out_;
    std::string tableName_;
};

void ScriptWriter::CreateTable() {
    Line(Words(W(kCreate), W(kTable), tableName_, "("));
    const TQVXFieldDefs& fields = table_.FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        // The separator goes before each column but the first, so the last column is left without
        // a line end; a key clause can then add its own comma.
        if (i > 0) (out_ += ',') += CRLF;
        out_ += TAB;
        Column(*fields.GetFieldDef(i));
    }
    for (int32_t i = 0; i < table_.IndexDefs.GetCount(); ++i)
        if (const TQVXIndexDef& index = *table_.IndexDefs.GetIndexDef(i); index.Primary)
            PrimaryKey(index);
    for (int32_t i = 0; i < table_.ConstraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& c = *table_.ConstraintDefs.GetConstraintDef(i);
        // Only foreign keys become clauses of their own here; NOT NULL and the minimum and maximum
        // checks are written by Column beside their field. ConstraintType is what makes the
        // static_cast valid.
        if (c.ConstraintType == kConstraintForeignKey)
            ForeignKey(static_cast<const TQVXConstraintDefForeignKey&>(c));
    }
    out_ += CRLF;
    Line(");");
}

// Writes one column in a fixed order: name, type with its settings or size, BLOB storage, default
// value, then the constraints that name this field.
void ScriptWriter::Column(const TQVXFieldDef& field) {
    const uint8_t type = field.AdvancedFieldType;
    out_ += Name(field.Name);
    if (IsAutoIncAdvancedFieldType(type)) {
        // The plain type name opens the settings, and the field's actual type name stands first
        // inside the parentheses.
        out_ += "  " + Words(GetAdvancedFieldTypeName(kPlainAutoIncType),
                             "(" + GetAdvancedFieldTypeName(type), W(kInitialValue),
                             std::to_string(field.AutoIncInitialValue), W(kIncrement),
                             std::to_string(field.AutoIncIncrement));
        // A minimum of 0 counts as no minimum, so it gives kNoMinValue, while 5 gives kMinValue
        // followed by 5.
        out_ += " " + (field.AutoIncMinValue == 0
                           ? std::string(W(kNoMinValue))
                           : Words(W(kMinValue), std::to_string(field.AutoIncMinValue)));
        // The largest int64_t stands for no upper limit; a smaller maximum such as 100 is written
        // out as a number.
        out_ += " " + (field.AutoIncMaxValue == std::numeric_limits<int64_t>::max()
                           ? std::string(W(kNoMaxValue))
                           : Words(W(kMaxValue), std::to_string(field.AutoIncMaxValue)));
        out_ += " " + std::string(W(field.AutoIncCycled ? kCycled : kNoCycled)) + ")";
    } else {
        out_ += " " + GetAdvancedFieldTypeName(type);
        // Only string and bytes types carry a length: a Size of 20 adds " (20)" after the type
        // name.
        if (IsStringAdvancedFieldType(type) || IsBytesAdvancedFieldType(type))
            out_ += " (" + std::to_string(field.Size) + ")";
    }
    if (IsBLOBAdvancedFieldType(type))
        out_ += " " + Words(W(kBlobBlockSize), std::to_string(field.BlobBlockSize),
                            W(kBlobCompressionAlgorithm),
                            CompressionAlgorithmToStr(
                                static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm)),
                            W(kBlobCompressionMode), std::to_string(field.BlobCompressionMode));
    if (!field.DefaultValue.IsNull())
        out_ += " " + Words(W(kDefault), SQLScriptLiteral(field.DefaultValue));
    // Constraints are kept per table, so the whole list is searched for each column and matched by
    // target name.
    for (int32_t i = 0; i < table_.ConstraintDefs.GetCount(); ++i) {
        const TQVXConstraintDef& c = *table_.ConstraintDefs.GetConstraintDef(i);
        if (c.ConstraintType == kConstraintNotNull) {
            if (SameDefinitionName(static_cast<const TQVXConstraintDefNotNull&>(c).TargetName,
                                   field.Name))
                out_ += " " + Words(W(kNot), W(kNull));
        } else if (c.ConstraintType == kConstraintCheck) {
            const auto& check = static_cast<const TQVXConstraintDefCheck&>(c);
            if (!SameDefinitionName(check.TargetName, field.Name)) continue;
            // The two limits are independent: a check may add both, one or neither, depending on
            // which are null.
            if (!check.MinValue.IsNull())
                out_ += " " + Words(W(kMinValue), SQLScriptLiteral(check.MinValue));
            if (!check.MaxValue.IsNull())
                out_ += " " + Words(W(kMaxValue), SQLScriptLiteral(check.MaxValue));
        }
    }
}

// Used for primary keys and other indexes alike, so both write a column's order and case handling
// the same way.
std::string ScriptWriter::KeyColumn(const TQVXIndexColumn& column) const {
    std::string out = Name(column.FieldName);
    if (column.Descending) (out += " ") += W(kDesc);
    if (column.CaseInsensitive) (out += " ") += W(kNoCase);
    return out;
}

// Begins with the comma that ends the preceding column or clause, so at least one column must have
// been written before it. Columns A and B, the latter descending, give "(A, B DESC)".
void ScriptWriter::PrimaryKey(const TQVXIndexDef& index) {
    ((out_ += ',') += CRLF) += Words(W(kPrimary), W(kKey), Name(index.Name), "(");
    for (int32_t c = 0; c < index.GetColumnCount(); ++c)
        (out_ += c ? ", " : "") += KeyColumn(index.GetColumn(c));
    out_ += ")";
}

void ScriptWriter::ForeignKey(const TQVXConstraintDefForeignKey& key) {
    ((out_ += ',') += CRLF) += Words(W(kForeign), W(kKey), Name(key.Name), "(");
    for (size_t c = 0; c < key.Columns.size(); ++c)
        (out_ += c ? ", " : "") += Name(key.Columns[c].Name);
    out_ += ") " + Words(W(kReferences), Name(key.TableName)) + " " + MatchText(key.MatchType);
    // An action code without a text returns an empty string, and the whole ON DELETE clause is
    // then left out; ON UPDATE below works the same way.
    if (std::string action = ActionText(key.DeleteAction); !action.empty())
        out_ += " " + Words(W(kOn), W(kDelete), action);
    if (std::string action = ActionText(key.UpdateAction); !action.empty())
        out_ += " " + Words(W(kOn), W(kUpdate), action);
}

void ScriptWriter::Indexes() {
    for (int32_t i = 0; i < table_.IndexDefs.GetCount(); ++i) {
        const TQVXIndexDef& index = *table_.IndexDefs.GetIndexDef(i);
        // The primary key is part of the CREATE TABLE statement, so a script of indexes alone does
        // not contain it.
        if (index.Primary) continue;
        // Each drop stands directly before the creation of the same index, and IF EXISTS lets the
        // script run where the index is not there yet.
        if (options_.IncludeDropIndexes)
            Line(Words(W(kDrop), W(kIndex), W(kIf), W(kExists),
                       tableName_ + "." + Name(index.Name)) +
                 ";");
        CreateIndex(index);
    }
}

void ScriptWriter::CreateIndex(const TQVXIndexDef& index) {
    std::string head(W(kCreate));
    // UNIQUE has to stand between CREATE and INDEX, so it is joined to the head before the rest of
    // the line is put together.
    if (index.Unique) head += " " + std::string(W(kUnique));
    Line(Words(head, W(kIndex), Name(index.Name), W(kOn), tableName_, "("));
    for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
        if (c > 0) (out_ += ',') += CRLF;
        (out_ += TAB) += KeyColumn(index.GetColumn(c));
    }
    out_ += CRLF;
    Line(");");
}

void ScriptWriter::Data(TQVXScriptRowSource& rows) {
    rows.BeginRows();
    // Made only after BeginRows has returned, so EndRows does not run when BeginRows throws. From
    // here on the destructor calls it once, also when fetching or writing a row fails.
    struct EndRows {
        TQVXScriptRowSource& rows;
        ~EndRows() { rows.EndRows(); }
    } endRows{rows};
    while (rows.NextRow()) {
        bool readBlob = false;
        Insert(rows, readBlob);
        // Streams are released row by row, and only if a BLOB was read, so they do not pile up
        // over a long table.
        if (readBlob) rows.ReleaseBlobStreams();
    }
}

// Goes through the fields twice: first to see whether columns are left out and to collect the
// names, then to write the values. With fields Id, Photo and Name, where Photo is a BLOB and BLOB
// data is off, the statement names (Id, Name) and lists two values.
void ScriptWriter::Insert(TQVXScriptRowSource& rows, bool& readBlob) {
    const TQVXFieldDefs& fields = table_.FieldDefs;
    bool leftOut = false;
    std::string columns;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& f = *fields.GetFieldDef(i);
        if (Written(f))
            (columns += columns.empty() ? "" : ", ") += Name(f.Name);
        else
            leftOut = true;
    }
    // Only a statement that leaves BLOB columns out names its columns.
    columns = leftOut ? "(" + columns + ") " : "";
    Line(Words(W(kInsert), W(kInto), tableName_) + " " + columns + Words(W(kValues), "("));
    // The field number cannot decide about the comma, because the first fields may be BLOBs that
    // are skipped.
    bool first = true;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& field = *fields.GetFieldDef(i);
        if (!Written(field)) continue;
        if (!first) (out_ += ',') += CRLF;
        first = false;
        out_ += TAB;
        if (IsBLOBAdvancedFieldType(field.AdvancedFieldType)) {
            // The row source counts all fields of the table, so i is passed on unchanged even when
            // earlier fields were skipped.
            const std::string content = rows.ReadBlob(i);
            readBlob = true;
            // ReadBlob returns an empty string for a null and for an empty BLOB, so both are
            // written as NULL.
            out_ += content.empty() ? std::string(W(kNull)) : SQLScriptBytesLiteral(content);
        } else {
            TQVXVariant value;
            rows.GetFieldValue(i, value);
            out_ += SQLScriptLiteral(value);
        }
    }
    out_ += CRLF;
    Line(");");
}

}  // namespace

// Sets every option from its bit, replacing the defaults of the structure: 0 turns everything off,
// and 17 (1 + 16) asks for the table definition and the data only. Bits without a flag are
// ignored.
TQVXSQLScriptOptions SQLScriptOptionsFromBits(int32_t bits) {
    TQVXSQLScriptOptions options;
    options.IncludeTableDefinition = bits & kSQLScriptTableDefinition;
    options.IncludeDropTable = bits & kSQLScriptDropTable;
    options.IncludeIndexes = bits & kSQLScriptIndexes;
    options.IncludeDropIndexes = bits & kSQLScriptDropIndexes;
    options.IncludeData = bits & kSQLScriptData;
    options.IncludeBlobData = bits & kSQLScriptBlobData;
    options.UseBrackets = bits & kSQLScriptBrackets;
    return options;
}

// The reverse of SQLScriptOptionsFromBits. Default options give 53, that is 1 + 4 + 16 + 32 for
// definition, indexes, data and BLOB data. A new option needs a line in both functions, or it is
// lost on the way through the mask.
int32_t SQLScriptOptionsToBits(const TQVXSQLScriptOptions& options) {
    return (options.IncludeTableDefinition ? kSQLScriptTableDefinition : 0) |
           (options.IncludeDropTable ? kSQLScriptDropTable : 0) |
           (options.IncludeIndexes ? kSQLScriptIndexes : 0) |
           (options.IncludeDropIndexes ? kSQLScriptDropIndexes : 0) |
           (options.IncludeData ? kSQLScriptData : 0) |
           (options.IncludeBlobData ? kSQLScriptBlobData : 0) |
           (options.UseBrackets ? kSQLScriptBrackets : 0);
}

void GetSQLScript(const TQVXTableScriptDefs& table, TQVXScriptRowSource* rows,
                  const TQVXSQLScriptOptions& options, std::string& script) {
    // Happens before anything can fail, so the caller's former text is gone even if an error
    // follows; the string then holds what was written up to that point.
    script.clear();
    ScriptWriter writer(table, options, script);
    if (options.IncludeTableDefinition) {
        // Dropping the table is tied to defining it: IncludeDropTable has no effect while
        // IncludeTableDefinition is off.
        if (options.IncludeDropTable) writer.DropTable();
        writer.CreateTable();
    }
    if (options.IncludeIndexes) writer.Indexes();
    // Without a row source the data part is skipped, even when IncludeData is on.
    if (options.IncludeData && rows) writer.Data(*rows);
}

}  // namespace qvx
