// The table statements' common part: a table name and a parenthesised list
// of column definitions and table constraints, parsed into column
// definitions, a primary key, UNIQUE columns and foreign keys, and turned
// into the definitions of a table component.
//
//   column  := name type [options]
//   type    := typename ["(" length ")"]   (char, varchar, wide and bytes types)
//            | autoinc-type ["(" {INCREMENT n | INITIALVALUE n | MINVALUE n
//              | MAXVALUE n | NOMINVALUE | NOMAXVALUE | CYCLED | NOCYCLED
//              | integer-type-name} ")"]
//   options := NOT NULL | NULL | DEFAULT value | MINVALUE value | NOMINVALUE
//            | MAXVALUE value | NOMAXVALUE | BLOBBLOCKSIZE n
//            | BLOBCOMPRESSIONMODE n | BLOBCOMPRESSIONALGORITHM name
//            | PRIMARY [KEY] {ASC | DESC | CASE | NOCASE} | UNIQUE
//   constraint := PRIMARY [KEY] [name] "(" column [ASC|DESC] [CASE|NOCASE], ... ")"
//            | FOREIGN KEY [name] "(" columns ")" REFERENCES table
//              [MATCH FULL|PARTIAL] [ON UPDATE action] [ON DELETE action]
//
// DEFAULT, MINVALUE and MAXVALUE values are value expressions (so signed and
// fractional literals, texts, dates and TOBLOB) evaluated once while parsing
// and cast to the column's base type; the AutoInc options take signed
// integers. A word that is no option is refused (30229).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/variant.h"
#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXAdvFieldDef;
class TQVXForeignKeyDefs;
class TQVXTable;

// One column definition; an attribute applies only when given.
struct TSQLFieldDef {
    std::string Name;
    bool TypeGiven = false;
    uint8_t AdvancedFieldType = 0;
    bool LengthGiven = false;
    int32_t Length = 0;
    bool NullabilityGiven = false;
    bool NotNull = false;
    bool IncrementGiven = false;
    int64_t Increment = 0;
    bool InitialValueGiven = false;
    int64_t InitialValue = 0;
    bool SequenceMinGiven = false;
    int64_t SequenceMin = 0;
    bool SequenceMaxGiven = false;
    int64_t SequenceMax = 0;
    bool CycledGiven = false;
    bool Cycled = false;
    bool BlobBlockSizeGiven = false;
    int32_t BlobBlockSize = 0;
    bool CompressionAlgorithmGiven = false;
    uint8_t CompressionAlgorithm = 0;
    bool CompressionModeGiven = false;
    uint8_t CompressionMode = 0;
    bool DefaultGiven = false;
    TQVXVariant DefaultValue;
    bool CheckMinGiven = false;
    TQVXVariant CheckMin;
    bool CheckMaxGiven = false;
    TQVXVariant CheckMax;
};

// A key column: name, descending, case-insensitive.
struct TQVXIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TQVXDDLTableManipulation : public TQVXSQLCommand {
  public:
    TQVXDDLTableManipulation(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXDDLTableManipulation() override;

    // The current token names the table ([MEMORY] name); moves past it.
    void ParseTableName();
    // The current token must be "("; reads up to and past the closing ")".
    void ParseColumnList();
    // Table PRIMARY [KEY] [name] ( ... ), from PRIMARY; ends past ")".
    void ParsePrimaryKeyConstraint();
    // FOREIGN KEY ..., from FOREIGN; ends at the token after the definition.
    void ParseForeignKeyConstraint();

    // A table component (not opened) of the query's database and session
    // with one advanced field definition per parsed column.
    std::unique_ptr<TQVXTable> BuildTableComponent(TQVXQuery* query) const;
    static void ApplyColumnDef(TQVXAdvFieldDef& definition, const TSQLFieldDef& column);
    // Adds the primary key (named, or C_PK$col$col... made unique) and the
    // UNIQUE columns' indexes (C_Unique$col... made unique) to the table's
    // index definitions and to its restructure index definitions; with
    // restructureOnly to the latter alone (a key on a column that a
    // restructure is about to add cannot be in the open table's list).
    void AddPrimaryKeyIndex(TQVXTable& table, bool restructureOnly = false) const;
    void AddUniqueIndexes(TQVXTable& table, bool restructureOnly = false) const;
    bool HasPrimaryKey() const { return !PrimaryKeyColumns.empty(); }

    std::unique_ptr<TQVXForeignKeyDefs> ForeignKeys;
    std::string TableName;
    std::vector<std::unique_ptr<TSQLFieldDef>> Columns;
    std::string PrimaryKeyName;
    std::vector<TQVXIndexField> PrimaryKeyColumns;
    std::vector<std::string> UniqueColumns;

  private:
    void ParseColumnType(TSQLFieldDef& column);
    void ParseAutoIncOptions(TSQLFieldDef& column);
    void ParseColumnOptions(TSQLFieldDef& column);
    // A value expression evaluated now and cast to the column's base type.
    void ParseConstantValue(const TSQLFieldDef& column, TQVXVariant& value, int32_t endCode);
    // An optionally signed integer token (the sign may be its own token).
    int64_t ParseSignedInteger(int32_t code);
    uint8_t ParseForeignKeyAction();
    // Advances; the end of the command raises code with the last token's place.
    void Advance(int32_t code);
};

}  // namespace qvx
