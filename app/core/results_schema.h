// The results database's schema as plain data, free of any engine: the
// thirteen tables of the data module (fields in their stored order, indexes
// with their columns and options, the index each table component opens
// with), the athlete report's scratch table and the in-memory athletes
// mirror. This is the one description of the schema: the data module builds
// its table components and a new database file from it, and the benchmarks
// build the same tables in SQLite from it.
//
// Invariants: table, field and index names are unique within their scope
// (compared without regard to case, as the engine compares them); every
// index column names a field of its table; exactly one index of a stored
// table is primary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

// The dataset framework's field types the schema uses.
enum class TSchemaFieldKind {
    Integer,    // ftInteger, 32-bit signed
    AutoInc,    // ftAutoInc: the table numbers a new row as soon as it starts
    FixedChar,  // ftFixedChar: up to Size characters in a field of fixed size
    String,     // ftString: up to Size characters
    Boolean,    // ftBoolean
    Date,       // ftDate
    Memo,       // ftMemo, a text BLOB
    Graphic,    // ftGraphic, a picture BLOB
};

struct TSchemaField {
    const char* Name;
    TSchemaFieldKind Kind;
    int32_t Size;  // characters of a FixedChar or String field, else 0
    bool Required;
};

struct TSchemaIndex {
    const char* Name;
    std::vector<const char*> Columns;
    bool Primary;
    bool Unique;
    bool CaseInsensitive;

    // The columns as the framework writes a field list: "A;B;C".
    std::string FieldList() const;
};

struct TSchemaTable {
    const char* Name;
    // The index the data module's component opens with, by name.
    const char* InitialIndex;
    // When not empty, the component opens by this field list (IndexFieldNames)
    // instead; it resolves to InitialIndex.
    const char* InitialIndexFields;
    std::vector<TSchemaField> Fields;
    std::vector<TSchemaIndex> Indexes;

    // Position of the field in Fields (name compared without regard to
    // case), or -1.
    int32_t FieldNo(std::string_view name) const;
    const TSchemaIndex* FindIndex(std::string_view name) const;
};

// The thirteen tables of the data module, in the order the schema lists them.
const std::vector<TSchemaTable>& ResultsTables();
// One of the thirteen tables or the scratch table by name (case ignored);
// std::out_of_range for any other name.
const TSchemaTable& ResultsTable(std::string_view name);

// The athlete results report's scratch table. Its key is the report's five
// fields (Athlete, Games, Championship, Event, Round) followed by Category,
// HeatGroupNo, Cnt and AthleteII, so that every row the report gathers has
// a key of its own while the printed order stays that of the five.
const TSchemaTable& AthletesResultsTempTable();

// The in-memory mirror of the athletes ("AthletesSorted" in the database
// "MEMORY"), defined at every start.
const TSchemaTable& AthletesSortedTable();

inline constexpr std::string_view kAthletesResultsTempName = "AthletesResultsTemp";
inline constexpr std::string_view kAthletesSortedName = "AthletesSorted";

// The order in which the main window opens the thirteen tables.
inline constexpr std::array<std::string_view, 13> kTableOpenOrder = {
    "Games",         "Championship",   "Events",       "Categories",  "Rounds",
    "FirstNamesHlp", "LastNamesHlp",   "Countries",    "Athletes",    "ResultsMaster",
    "ResultsDetails", "RelayDetails",  "AthletesRel"};

}  // namespace qvx::app
