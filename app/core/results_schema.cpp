/*
 * Describes the tables of the results database as data: their fields, their indexes, the index
 * each one starts on and, for detail tables, the columns that tie them to a master. Small helpers
 * build the entries, three accessors each build their description once and keep it, and
 * ResultsTable finds one by name. Names are compared without regard to ASCII case throughout.
 * Columns are tied to fields by name alone and nothing here checks them against each other, so a
 * renamed field must also be renamed in the indexes and link lists that use it.
 */
#include "app/core/results_schema.h"

#include <initializer_list>
#include <stdexcept>

namespace qvx::app {

namespace {

using K = TSchemaFieldKind;

// Folds only A to Z, independent of the locale; other bytes must be equal as they stand. The
// spelling of names does vary here: AthletesSorted has a field "code" and an index on "Code",
// which this comparison treats as the same name.
bool SameName(std::string_view a, std::string_view b) {
    // Equal lengths are also what makes indexing b with a's positions valid below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

TSchemaField Int(const char* name, bool required = false) {
    return {name, K::Integer, 0, required};
}
// The one helper that takes a size; Int and Of leave it at 0. A field is optional unless required
// is passed as true.
TSchemaField Text(const char* name, int32_t size, bool required = false) {
    return {name, K::FixedChar, size, required};
}
TSchemaField Of(const char* name, TSchemaFieldKind kind, bool required = false) {
    return {name, kind, 0, required};
}

// The flags are, in order, primary, unique and a third one that only the two name indexes of
// AthletesSorted set.
TSchemaIndex PrimaryUnique(const char* name, std::vector<const char*> columns) {
    return {name, std::move(columns), true, true, false};
}
// With no flag set, rows may share a key, as athletes with the same last name do under "key_last".
TSchemaIndex Plain(const char* name, std::vector<const char*> columns) {
    return {name, std::move(columns), false, false, false};
}

// The fields a heat's tables begin with, the heat's key (its group number
// named groupNo), then the table's own fields.
std::vector<TSchemaField> HeatFields(const char* groupNo, std::initializer_list<TSchemaField> own) {
    // These six take field numbers 0 to 5, so a table's own fields start at 6, as Cnt does in
    // ResultsDetails. Event stands before Category here but after it in the tables' "key" index;
    // values given by key position must follow the index, not this order.
    std::vector<TSchemaField> fields = {Int("Games", true),    Int("Championship", true),
                                        Text("Event", 10, true), Int("Category", true),
                                        Int("Round", true),    Int(groupNo, true)};
    fields.insert(fields.end(), own);
    return fields;
}

// A relay member's index: the member's athlete, then the result row's key in
// the order the athlete report walks it.
TSchemaIndex RelayMemberIndex(const char* name, const char* athlete) {
    // Not unique, since an athlete may swim or run in many teams. Event comes before Category
    // here, the reverse of RelayDetails' own "key".
    return Plain(name, {athlete, "Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt"});
}

// Each entry gives the table's name, its starting index (one of those listed at its end), its link
// columns, its fields and its indexes. The link columns are empty except in the two detail tables.
// ResultsDetails links by the six columns of ResultsMaster's key, and RelayDetails by the seven of
// ResultsDetails' key, with HGNo in place of HeatGroupNo. In both, the link columns lead the
// table's own "key" in the same order, so the rows of one master lie together there and can be
// taken as a range; a change to one of these lists must be made in the others too.
std::vector<TSchemaTable> MakeResultsTables() {
    return {
        {"Games",
         "key2",
         "",
         {Int("Code", true), Text("Game", 50, true), Of("Logo", K::Graphic), Of("Comments", K::Memo)},
         {PrimaryUnique("key", {"Code"}), Plain("key2", {"Game"})}},
        {"Championship",
         "Key_games",
         "",
         {Int("Games", true), Int("No", true), Text("Title", 50), Int("Year"), Text("City", 30),
          Of("DateStart", K::Date), Of("DateEnd", K::Date), Of("Logo", K::Graphic),
          Of("Comments", K::Memo), Of("Code", K::AutoInc, true), Int("SerNo", true)},
         {PrimaryUnique("key", {"Code"}), Plain("Key_games", {"Games", "No", "SerNo"})}},
        {"Events",
         "key",
         "",
         {Text("Code", 10, true), Text("Title", 30, true), Of("IsRace", K::Boolean, true),
          Of("IsRelay", K::Boolean, true)},
         {PrimaryUnique("key", {"Code"})}},
        {"Categories",
         "key",
         "",
         {Int("Code", true), Text("Category", 25, true)},
         {PrimaryUnique("key", {"Code"})}},
        {"Rounds",
         "key",
         "",
         {Int("Code", true), Text("Round", 25, true)},
         {PrimaryUnique("key", {"Code"})}},
        // The two name help tables' keys are primary without the unique option.
        {"FirstNamesHlp",
         "Key",
         "",
         {Text("FirstName", 20, true)},
         {{"Key", {"FirstName"}, true, false, false}}},
        {"LastNamesHlp",
         "key",
         "",
         {Text("LastName", 30, true)},
         {{"key", {"LastName"}, true, false, false}}},
        {"Countries",
         "key_country",
         "",
         {Of("Code", K::AutoInc, true), Text("Country", 30, true), Text("Abbrv", 3),
          Of("Flag", K::Graphic), Of("Comments", K::Memo)},
         {PrimaryUnique("key", {"Code"}), Plain("key_country", {"Country"}),
          Plain("key_abbrv", {"Abbrv"})}},
        {"Athletes",
         "key_name",
         "",
         {Of("Code", K::AutoInc, true), Text("FirstName", 20), Int("Country"),
          Of("Comments", K::Memo), Text("LastName", 30, true), Text("LastFirst", 50),
          Text("FirstLast", 50), Of("Pic", K::Graphic), Int("Category", true)},
         {PrimaryUnique("key", {"Code"}), Plain("key_name", {"LastFirst"}),
          Plain("Key_firstLast", {"FirstLast"}), Plain("key_last", {"LastName"}),
          Plain("key_country", {"Country", "LastName"})}},
        {"ResultsMaster",
         "key",
         "",
         HeatFields("HeatGroupNo",
                    {Of("DateEvent", K::Date), Text("Wind", 10), Of("Comments", K::Memo)}),
         {PrimaryUnique("key",
                        {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"}),
          Plain("key_event", {"Games", "Event", "Category", "Round"}),
          Plain("key_date", {"Games", "Championship", "DateEvent", "Category", "Event", "Round",
                             "HeatGroupNo"})}},
        {"ResultsDetails",
         "key",
         "Games;Championship;Category;Event;Round;HeatGroupNo",
         HeatFields("HeatGroupNo", {Int("Cnt", true), Int("Position"), Int("Athlete"),
                                    Int("Country", true), Text("Score", 10), Text("Comments", 40)}),
         {PrimaryUnique("key", {"Games", "Championship", "Category", "Event", "Round",
                                "HeatGroupNo", "Cnt"}),
          Plain("key_athlete", {"Athlete", "Games", "Championship", "Event", "Category", "Round",
                                "HeatGroupNo"}),
          Plain("key_country", {"Country", "Games", "Championship", "Category", "Event", "Round",
                                "HeatGroupNo"}),
          Plain("key_position", {"Games", "Championship", "Category", "Event", "Round",
                                 "HeatGroupNo", "Position"})}},
        {"AthletesRel",
         "key",
         "",
         {Int("AthleteI", true), Int("AthleteII", true), Of("Comments", K::Memo),
          Text("PreferedName", 50)},
         {PrimaryUnique("key", {"AthleteI", "AthleteII"}),
          Plain("key_2", {"AthleteII", "AthleteI"})}},
        {"RelayDetails",
         "key",
         "Games;Championship;Category;Event;Round;HGNo;Cnt",
         HeatFields("HGNo", {Int("Cnt", true), Int("No", true), Int("Athlete1"), Int("Country1"),
                             Int("Athlete2"), Int("Country2"), Int("Athlete3"), Int("Country3"),
                             Int("Athlete4"), Int("Country4")}),
         {PrimaryUnique("key", {"Games", "Championship", "Category", "Event", "Round", "HGNo",
                                "Cnt", "No"}),
          RelayMemberIndex("key_ath1", "Athlete1"), RelayMemberIndex("key_ath2", "Athlete2"),
          RelayMemberIndex("Key_ath3", "Athlete3"), RelayMemberIndex("Key_ath4", "Athlete4")}},
    };
}

// AthleteII closes the key, so one result can stand several times for an athlete: with AthleteII 7
// and again with 9, it makes two distinct rows. Round comes before Category here, unlike in the
// "key_athlete" index of ResultsDetails.
TSchemaTable MakeAthletesResultsTemp() {
    return {"AthletesResultsTemp",
            "key",
            "",
            {Int("Athlete", true), Int("Games", true), Int("Championship", true),
             Text("Event", 10, true), Int("Category", true), Int("Round", true),
             Int("HeatGroupNo"), Int("Cnt"), Int("Position"), Int("Country"), Text("Score", 10),
             Text("Comments", 40), Int("AthleteII", true)},
            {PrimaryUnique("key", {"Athlete", "Games", "Championship", "Event", "Round",
                                   "Category", "HeatGroupNo", "Cnt", "AthleteII"})}};
}

// The names are of kind String, not the FixedChar that Text gives, so these fields are written out
// in full. Both name indexes allow duplicates, since two athletes can have the same name; only
// Code is primary.
TSchemaTable MakeAthletesSorted() {
    return {"AthletesSorted",
            "ByLastFirst",
            "",
            {Int("code"), {"firstLast", K::String, 50, false}, {"LastFirst", K::String, 50, false}},
            {{"PrimaryKey", {"Code"}, true, false, false},
             {"ByfirstLast", {"firstLast"}, false, false, true},
             {"ByLastFirst", {"LastFirst"}, false, false, true}}};
}

}  // namespace

// Joins the columns in index order with semicolons and none at the ends: "Key_games" gives
// "Games;No;SerNo". An index without columns gives an empty string.
std::string TSchemaIndex::FieldList() const {
    std::string list;
    for (const char* column : Columns) {
        if (!list.empty()) list += ';';
        list += column;
    }
    return list;
}

// Counts from 0 in the order the fields are declared: "lastname" in Athletes gives 4. A name that
// is not there gives -1, which must be tested before it is used as a position.
int32_t TSchemaTable::FieldNo(std::string_view name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (SameName(Fields[i].Name, name)) return static_cast<int32_t>(i);
    return -1;
}

// The pointer leads into this table's own Indexes, so it is good only while that table lives and
// its list is unchanged; null means there is no such index.
const TSchemaIndex* TSchemaTable::FindIndex(std::string_view name) const {
    for (const TSchemaIndex& index : Indexes)
        if (SameName(index.Name, name)) return &index;
    return nullptr;
}

// Built on the first call and kept until the program ends, so references and pointers into it may
// be held. AthletesResultsTemp and AthletesSorted are not in this list; code that goes through it
// must ask for them separately.
const std::vector<TSchemaTable>& ResultsTables() {
    static const std::vector<TSchemaTable> tables = MakeResultsTables();
    return tables;
}

const TSchemaTable& AthletesResultsTempTable() {
    static const TSchemaTable table = MakeAthletesResultsTemp();
    return table;
}

const TSchemaTable& AthletesSortedTable() {
    static const TSchemaTable table = MakeAthletesSorted();
    return table;
}

// Searches the list first, then tries AthletesResultsTemp. AthletesSorted is not looked for, so
// asking for it by name ends in the exception.
const TSchemaTable& ResultsTable(std::string_view name) {
    for (const TSchemaTable& table : ResultsTables())
        if (SameName(table.Name, name)) return table;
    if (SameName(name, kAthletesResultsTempName)) return AthletesResultsTempTable();
    // A reference cannot say "not found", so an unknown name raises an error that quotes it.
    throw std::out_of_range("no table " + std::string(name) + " in the results schema");
}

}  // namespace qvx::app
