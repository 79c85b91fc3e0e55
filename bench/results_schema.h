// The results database's schema and rows as the benchmarks use them, free of
// any engine: the thirteen tables of the data module (the data module's own
// schema) and generated contents, the ResultsDetails rows in particular. Both
// the engine's tables and SQLite's are built from these descriptions, so both
// sides hold the same values.
//
// QVX_BENCH_DIVIDE=N divides every dataset size by N for a quick run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "app/core/results_schema.h"

namespace qvx::bench {

inline int Scaled(int count) {
    static const int divisor = [] {
        const char* text = std::getenv("QVX_BENCH_DIVIDE");
        const int value = text ? std::atoi(text) : 1;
        return value > 0 ? value : 1;
    }();
    return std::max(1, count / divisor);
}

// The schema is the data module's (app/core/results_schema.h), under the
// benchmarks' short names.
using FieldKind = app::TSchemaFieldKind;
using FieldSpec = app::TSchemaField;
using IndexSpec = app::TSchemaIndex;
using TableSpec = app::TSchemaTable;

// A field value: null, an integer (Boolean 0/1, Date as days after
// 1899-12-30) or a text.
using Value = std::variant<std::monostate, int32_t, std::string>;

// The thirteen tables of the data module.
inline const std::vector<TableSpec>& Schema() { return app::ResultsTables(); }
inline const TableSpec& FindTable(const std::string& name) { return app::ResultsTable(name); }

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
