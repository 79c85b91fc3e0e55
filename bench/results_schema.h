// The results database's schema and rows as the benchmarks use them, free of
// any engine: the thirteen tables of the data module (fields in order, the
// indexes with their columns) and generated contents, the ResultsDetails rows
// in particular. Both the engine's tables and SQLite's are built from these
// descriptions, so both sides hold the same values.
//
// QVX_BENCH_DIVIDE=N divides every dataset size by N for a quick run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace qvx::bench {

inline int Scaled(int count) {
    static const int divisor = [] {
        const char* text = std::getenv("QVX_BENCH_DIVIDE");
        const int value = text ? std::atoi(text) : 1;
        return value > 0 ? value : 1;
    }();
    return std::max(1, count / divisor);
}

enum class FieldKind { Integer, AutoInc, FixedChar, Boolean, Date, Memo, Graphic };

struct FieldSpec {
    const char* Name;
    FieldKind Kind;
    int32_t Size;  // characters of a FixedChar field
    bool Required;
};

struct IndexSpec {
    const char* Name;
    std::vector<const char*> Columns;
    bool Primary;  // primary and unique; every other index allows duplicates
};

struct TableSpec {
    const char* Name;
    const char* InitialIndex;  // the index the data module's component opens with
    std::vector<FieldSpec> Fields;
    std::vector<IndexSpec> Indexes;

    int32_t FieldNo(const char* name) const {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (std::string(Fields[i].Name) == name) return static_cast<int32_t>(i);
        return -1;
    }
};

// A field value: null, an integer (Boolean 0/1, Date as days after
// 1899-12-30) or a text.
using Value = std::variant<std::monostate, int32_t, std::string>;

// ---------------------------------------------------------------- the thirteen tables

// The fields a heat's tables begin with, the heat's key (its group number
// named groupNo), then the table's own fields.
inline std::vector<FieldSpec> HeatFields(const char* groupNo,
                                         std::initializer_list<FieldSpec> own) {
    std::vector<FieldSpec> fields = {
        {"Games", FieldKind::Integer, 0, true},    {"Championship", FieldKind::Integer, 0, true},
        {"Event", FieldKind::FixedChar, 10, true}, {"Category", FieldKind::Integer, 0, true},
        {"Round", FieldKind::Integer, 0, true},    {groupNo, FieldKind::Integer, 0, true}};
    fields.insert(fields.end(), own);
    return fields;
}

inline const std::vector<TableSpec>& Schema() {
    using K = FieldKind;
    static const std::vector<TableSpec> tables = {
        {"Games",
         "key2",
         {{"Code", K::Integer, 0, true},
          {"Game", K::FixedChar, 50, true},
          {"Logo", K::Graphic, 0, false},
          {"Comments", K::Memo, 0, false}},
         {{"key", {"Code"}, true}, {"key2", {"Game"}, false}}},
        {"Championship",
         "Key_games",
         {{"Games", K::Integer, 0, true},
          {"No", K::Integer, 0, true},
          {"Title", K::FixedChar, 50, false},
          {"Year", K::Integer, 0, false},
          {"City", K::FixedChar, 30, false},
          {"DateStart", K::Date, 0, false},
          {"DateEnd", K::Date, 0, false},
          {"Logo", K::Graphic, 0, false},
          {"Comments", K::Memo, 0, false},
          {"Code", K::AutoInc, 0, true},
          {"SerNo", K::Integer, 0, true}},
         {{"key", {"Code"}, true}, {"Key_games", {"Games", "No", "SerNo"}, false}}},
        {"Events",
         "key",
         {{"Code", K::FixedChar, 10, true},
          {"Title", K::FixedChar, 30, true},
          {"IsRace", K::Boolean, 0, true},
          {"IsRelay", K::Boolean, 0, true}},
         {{"key", {"Code"}, true}}},
        {"Categories",
         "key",
         {{"Code", K::Integer, 0, true}, {"Category", K::FixedChar, 25, true}},
         {{"key", {"Code"}, true}}},
        {"Rounds",
         "key",
         {{"Code", K::Integer, 0, true}, {"Round", K::FixedChar, 25, true}},
         {{"key", {"Code"}, true}}},
        {"FirstNamesHlp",
         "Key",
         {{"FirstName", K::FixedChar, 20, true}},
         {{"Key", {"FirstName"}, true}}},
        {"LastNamesHlp",
         "key",
         {{"LastName", K::FixedChar, 30, true}},
         {{"key", {"LastName"}, true}}},
        {"Countries",
         "key_country",
         {{"Code", K::AutoInc, 0, true},
          {"Country", K::FixedChar, 30, true},
          {"Abbrv", K::FixedChar, 3, false},
          {"Flag", K::Graphic, 0, false},
          {"Comments", K::Memo, 0, false}},
         {{"key", {"Code"}, true},
          {"key_country", {"Country"}, false},
          {"key_abbrv", {"Abbrv"}, false}}},
        {"Athletes",
         "key_name",
         {{"Code", K::AutoInc, 0, true},
          {"FirstName", K::FixedChar, 20, false},
          {"Country", K::Integer, 0, false},
          {"Comments", K::Memo, 0, false},
          {"LastName", K::FixedChar, 30, true},
          {"LastFirst", K::FixedChar, 50, false},
          {"FirstLast", K::FixedChar, 50, false},
          {"Pic", K::Graphic, 0, false},
          {"Category", K::Integer, 0, true}},
         {{"key", {"Code"}, true},
          {"key_name", {"LastFirst"}, false},
          {"Key_firstLast", {"FirstLast"}, false},
          {"key_last", {"LastName"}, false},
          {"key_country", {"Country", "LastName"}, false}}},
        {"ResultsMaster",
         "key",
         HeatFields("HeatGroupNo", {{"DateEvent", K::Date, 0, false},
                                    {"Wind", K::FixedChar, 10, false},
                                    {"Comments", K::Memo, 0, false}}),
         {{"key", {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"}, true},
          {"key_event", {"Games", "Event", "Category", "Round"}, false},
          {"key_date",
           {"Games", "Championship", "DateEvent", "Category", "Event", "Round", "HeatGroupNo"},
           false}}},
        {"ResultsDetails",
         "key",
         HeatFields("HeatGroupNo", {{"Cnt", K::Integer, 0, true},
                                    {"Position", K::Integer, 0, false},
                                    {"Athlete", K::Integer, 0, false},
                                    {"Country", K::Integer, 0, true},
                                    {"Score", K::FixedChar, 10, false},
                                    {"Comments", K::FixedChar, 40, false}}),
         {{"key",
           {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo", "Cnt"},
           true},
          {"key_athlete",
           {"Athlete", "Games", "Championship", "Event", "Category", "Round", "HeatGroupNo"},
           false},
          {"key_country",
           {"Country", "Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"},
           false},
          {"key_position",
           {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo", "Position"},
           false}}},
        {"AthletesRel",
         "key",
         {{"AthleteI", K::Integer, 0, true},
          {"AthleteII", K::Integer, 0, true},
          {"Comments", K::Memo, 0, false},
          {"PreferedName", K::FixedChar, 50, false}},
         {{"key", {"AthleteI", "AthleteII"}, true}, {"key_2", {"AthleteII", "AthleteI"}, false}}},
        {"RelayDetails",
         "key",
         HeatFields("HGNo", {{"Cnt", K::Integer, 0, true},
                             {"No", K::Integer, 0, true},
                             {"Athlete1", K::Integer, 0, false},
                             {"Country1", K::Integer, 0, false},
                             {"Athlete2", K::Integer, 0, false},
                             {"Country2", K::Integer, 0, false},
                             {"Athlete3", K::Integer, 0, false},
                             {"Country3", K::Integer, 0, false},
                             {"Athlete4", K::Integer, 0, false},
                             {"Country4", K::Integer, 0, false}}),
         {{"key",
           {"Games", "Championship", "Category", "Event", "Round", "HGNo", "Cnt", "No"},
           true},
          {"key_ath1",
           {"Athlete1", "Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt"},
           false},
          {"key_ath2",
           {"Athlete2", "Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt"},
           false},
          {"Key_ath3",
           {"Athlete3", "Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt"},
           false},
          {"Key_ath4",
           {"Athlete4", "Games", "Championship", "Event", "Category", "Round", "HGNo", "Cnt"},
           false}}},
    };
    return tables;
}

inline const TableSpec& FindTable(const std::string& name) {
    for (const TableSpec& table : Schema())
        if (name == table.Name) return table;
    std::abort();
}

// ---------------------------------------------------------------- ResultsDetails rows

enum ResultsDetailsField : int32_t {
    kGames, kChampionship, kEvent, kCategory, kRound, kHeatGroupNo, kCnt,
    kPosition, kAthlete, kCountry, kScore, kComments
};

constexpr int kFullRows = 100'000;
constexpr int kFullAthletes = 50'000;
constexpr int kRowsPerHeat = 8;
constexpr int kHeatsPerChampionship = 250;

inline const char* const kEventCodes[] = {"100M", "200M", "400M", "800M", "1500M", "110MH",
                                          "HJ",   "LJ",   "TJ",   "SP",   "4X100"};

struct ResultRow {
    int32_t Games, Championship;
    std::string Event;
    int32_t Category, Round, HeatGroupNo, Cnt, Position, Athlete, Country;
    std::string Score, Comments;  // Comments empty: null
};

// The heat of a row number: 250 heats per championship (3 heats × 2 rounds
// × 4 categories × 11 events), ten games series.
inline void HeatKey(int heat, ResultRow& r) {
    const int inChampionship = heat % kHeatsPerChampionship;
    r.Championship = heat / kHeatsPerChampionship + 1;
    r.Games = (r.Championship - 1) % 10 + 1;
    r.HeatGroupNo = inChampionship % 3 + 1;
    r.Round = inChampionship / 3 % 2 + 1;
    r.Category = inChampionship / 6 % 4 + 1;
    r.Event = kEventCodes[inChampionship / 24];
}

// Rows in key order: heats of eight rows, random athletes and countries.
inline std::vector<ResultRow> MakeResultRows(int count, int athletes) {
    std::mt19937 random(2024);
    std::vector<ResultRow> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ResultRow& r = rows[static_cast<size_t>(i)];
        HeatKey(i / kRowsPerHeat, r);
        r.Cnt = i % kRowsPerHeat + 1;
        r.Position = r.Cnt;
        r.Athlete = static_cast<int32_t>(random() % static_cast<unsigned>(athletes)) + 1;
        r.Country = static_cast<int32_t>(random() % 200) + 1;
        char score[16];
        std::snprintf(score, sizeof score, "%d.%02d", static_cast<int>(random() % 60) + 9,
                      static_cast<int>(random() % 100));
        r.Score = score;
        if (i % 10 == 0) r.Comments = "PB, wind +" + std::to_string(random() % 20 / 10.0).substr(0, 3);
    }
    return rows;
}

// The benchmark's rows (Scaled(100,000)), in the random order they are inserted.
inline const std::vector<ResultRow>& InsertOrderRows() {
    static const std::vector<ResultRow> rows = [] {
        std::vector<ResultRow> v = MakeResultRows(Scaled(kFullRows), Scaled(kFullAthletes));
        std::shuffle(v.begin(), v.end(), std::mt19937(7));
        return v;
    }();
    return rows;
}

// Positions into InsertOrderRows in another random order, for look-ups.
inline const std::vector<int>& LookupOrder() {
    static const std::vector<int> order = [] {
        std::vector<int> v(InsertOrderRows().size());
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i);
        std::shuffle(v.begin(), v.end(), std::mt19937(99));
        return v;
    }();
    return order;
}

inline std::vector<Value> ResultValues(const ResultRow& r) {
    return {r.Games,    r.Championship, r.Event,   r.Category, r.Round,
            r.HeatGroupNo, r.Cnt,       r.Position, r.Athlete, r.Country,
            r.Score,    r.Comments.empty() ? Value{} : Value{r.Comments}};
}

// ---------------------------------------------------------------- the other tables' contents

// Rows of each table of the data module's database: Scaled(50,000) athletes
// and Scaled(100,000) results; small master-data tables.
inline int TableRowCount(const std::string& table) {
    if (table == "Games") return 14;
    if (table == "Championship")
        return (Scaled(kFullRows) / kRowsPerHeat + kHeatsPerChampionship - 1) /
               kHeatsPerChampionship;
    if (table == "Events") return 11;
    if (table == "Categories") return 4;
    if (table == "Rounds") return 2;
    if (table == "FirstNamesHlp") return 500;
    if (table == "LastNamesHlp") return 2000;
    if (table == "Countries") return 200;
    if (table == "Athletes") return Scaled(kFullAthletes);
    if (table == "ResultsMaster") return (Scaled(kFullRows) + kRowsPerHeat - 1) / kRowsPerHeat;
    if (table == "ResultsDetails") return Scaled(kFullRows);
    if (table == "AthletesRel") return 100;
    if (table == "RelayDetails") return 500;
    return 0;
}

inline std::string FirstNameOf(int i) { return "Firstname" + std::to_string(i % 500); }
inline std::string LastNameOf(int i) { return "LASTNAME" + std::to_string(i * 7919 % 2000); }

// Row i of a table, one value per field; an auto-increment field gets i + 1.
inline std::vector<Value> TableRow(const std::string& table, int i) {
    const std::string n = std::to_string(i + 1);
    const int32_t date = 40000 + i % 5000;
    if (table == "Games") return {i + 1, "Games series " + n, {}, {}};
    if (table == "Championship")
        return {i % 10 + 1, i / 10 + 1, "Championship " + n, 1990 + i % 30, "City " + n,
                date, date + 3, {}, i % 5 == 0 ? Value{"Notes on championship " + n} : Value{},
                i + 1, 1};
    if (table == "Events")
        return {kEventCodes[i], std::string("Event ") + kEventCodes[i], i < 6 || i == 10 ? 1 : 0,
                i == 10 ? 1 : 0};
    if (table == "Categories") return {i + 1, "Category " + n};
    if (table == "Rounds") return {i + 1, "Round " + n};
    if (table == "FirstNamesHlp") return {"Firstname" + std::to_string(i)};
    if (table == "LastNamesHlp") return {"LASTNAME" + std::to_string(i)};
    if (table == "Countries") {
        const std::string abbrv = {static_cast<char>('A' + i % 26),
                                   static_cast<char>('A' + i / 26 % 26), 'X'};
        return {i + 1, "Country " + n, abbrv, {}, {}};
    }
    if (table == "Athletes") {
        const std::string first = FirstNameOf(i), last = LastNameOf(i);
        return {i + 1, first, i % 200 + 1, i % 50 == 0 ? Value{"Comment on athlete " + n} : Value{},
                last, last + ", " + first, first + ", " + last, {}, i % 4 + 1};
    }
    if (table == "ResultsMaster") {
        ResultRow r;
        HeatKey(i, r);
        return {r.Games, r.Championship, r.Event, r.Category, r.Round, r.HeatGroupNo,
                date, i % 3 == 0 ? Value{"+1.2"} : Value{}, {}};
    }
    if (table == "ResultsDetails") {
        static const std::vector<ResultRow> rows =
            MakeResultRows(Scaled(kFullRows), Scaled(kFullAthletes));
        return ResultValues(rows[static_cast<size_t>(i)]);
    }
    if (table == "AthletesRel") return {i + 1, i + 1001, {}, "Preferred " + n};
    if (table == "RelayDetails")
        return {1, 1, "4X100", i % 4 + 1, 1, i / 4 + 1, 1, 1,
                4 * i + 1, i % 200 + 1, 4 * i + 2, i % 200 + 1,
                4 * i + 3, i % 200 + 1, 4 * i + 4, i % 200 + 1};
    std::abort();
}

}  // namespace qvx::bench
