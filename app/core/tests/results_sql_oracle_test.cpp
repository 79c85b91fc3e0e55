// The SQL processor over the application's schema against SQLite: a sample
// database of about 3,000 result rows, its tables copied into SQLite (every
// field but the pictures and memos), then joins and groupings as the
// reports would run them, compared as sorted lists of rows. Kept out, as
// the engines differ there on purpose: MIN, MAX and GROUP BY over mixed-case
// text, unqualified names that two tables share, row order. Fields named
// as reserved words (Round, Position, Year, No) are written in brackets.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "app/core/testing/sample_database.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/sql/tests/sqlite_rows.h"
#include "platform/data/field.h"

namespace qvx::app::testing {
namespace {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

class ResultsSqlOracleTest : public AppCoreTest {
  protected:
    void SetUp() override {
        AppCoreTest::SetUp();
        Paths().MakeDataDir();
        {
            TSampleOptions options;
            options.Athletes = 300;
            options.RelatedPairs = 20;
            options.Championships = 6;
            options.ResultRows = 3000;
            options.PhotoEvery = 0;
            options.Logos = false;
            TDataMDL maker;
            MakeSampleDatabase(maker, Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword),
                               options);
        }
        Start();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        for (const char* table : {"Games", "Championship", "Events", "Categories", "Rounds", "Countries",
                                  "Athletes", "ResultsMaster", "ResultsDetails", "AthletesRel",
                                  "RelayDetails"})
            CopyToSqlite(table);
    }
    void TearDown() override {
        sqlite3_close(db_);
        AppCoreTest::TearDown();
    }

    TQVXQuery& Query(const std::string& sql) {
        queries_.push_back(std::make_unique<TQVXQuery>(nullptr));
        TQVXQuery& query = *queries_.back();
        query.SetDatabaseName(std::string(kResultsDatabaseName));
        query.SetSQLText(sql);
        return query;
    }

    static bool Copied(const TField& field) { return !field.IsBlob(); }
    static bool IsNumber(const TField& field) {
        switch (field.DataType()) {
            case ftInteger: case ftSmallint: case ftWord: case ftLargeint: case ftAutoInc: return true;
            default: return false;
        }
    }

    // Every field but BLOBs, numbers as INTEGER and the rest as the text the
    // engine shows.
    void CopyToSqlite(const std::string& table) {
        TQVXQuery& source = Query("SELECT * FROM " + table);
        source.Open();
        std::string ddl = "CREATE TABLE " + table + "(";
        std::string insert = "INSERT INTO " + table + " VALUES(";
        std::vector<TField*> fields;
        for (int i = 0; i < source.FieldCount(); ++i) {
            TField* field = source.Fields()[i];
            if (!Copied(*field)) continue;
            ddl += std::string(fields.empty() ? "" : ", ") + field->FieldName() +
                   (IsNumber(*field) ? " INTEGER" : " TEXT");
            insert += fields.empty() ? "?" : ", ?";
            fields.push_back(field);
        }
        ASSERT_EQ(sqlite3_exec(db_, (ddl + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << ddl;
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (source.First(); !source.Eof(); source.Next()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const int at = static_cast<int>(i) + 1;
                if (fields[i]->IsNull())
                    sqlite3_bind_null(stmt, at);
                else if (IsNumber(*fields[i]))
                    sqlite3_bind_int64(stmt, at, fields[i]->AsLargeInt());
                else
                    sqlite3_bind_text(stmt, at, fields[i]->AsString().c_str(), -1, SQLITE_TRANSIENT);
            }
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_reset(stmt);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(stmt);
        source.Close();
    }

    std::vector<Row> Ours(const std::string& sql) {
        TQVXQuery& query = Query(sql);
        query.Open();
        std::vector<Row> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            Row row;
            for (int i = 0; i < query.FieldCount(); ++i) {
                TField* field = query.Fields()[i];
                row.push_back(field->IsNull() ? Cell() : Cell(field->AsString()));
            }
            rows.push_back(std::move(row));
        }
        query.Close();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<Row> Theirs(const std::string& sql) {
        std::vector<Row> rows = qvx::testing::sql::SqliteRows(db_, sql);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Each statement (ours, and SQLite's where written differently) gives
    // the same rows in both, and some rows.
    void ExpectSameRows(const std::vector<std::pair<std::string, std::string>>& statements) {
        for (const auto& [ours, theirs] : statements) {
            SCOPED_TRACE(ours);
            const std::vector<Row> expected = Theirs(theirs.empty() ? ours : theirs);
            EXPECT_FALSE(expected.empty());
            try {
                EXPECT_EQ(Ours(ours), expected);
            } catch (const EQVXException& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }

    sqlite3* db_ = nullptr;
    std::vector<std::unique_ptr<TQVXQuery>> queries_;
};

const std::string kHeatKey = "M.Games = D.Games AND M.Championship = D.Championship AND "
                             "M.Category = D.Category AND M.Event = D.Event AND M.[Round] = D.[Round] AND "
                             "M.HeatGroupNo = D.HeatGroupNo";

TEST_F(ResultsSqlOracleTest, ReportJoinsAgreeWithSqlite) {
    ExpectSameRows({
        // A heat's result list with names and countries (a relay row has no athlete).
        {"SELECT D.Games, D.Championship, D.Event, D.Category, D.[Round], D.HeatGroupNo, D.Cnt, D.[Position], "
         "A.LastName, A.FirstName, C.Country, C.Abbrv, D.Score FROM ResultsDetails D "
         "LEFT JOIN Athletes A ON D.Athlete = A.Code JOIN Countries C ON D.Country = C.Code", ""},
        // Heat headers with their event, round and category.
        {"SELECT M.Games, M.Championship, M.HeatGroupNo, E.Title, R.[Round], K.Category, M.Wind "
         "FROM ResultsMaster M JOIN Events E ON M.Event = E.Code JOIN Rounds R ON R.Code = M.[Round] "
         "JOIN Categories K ON M.Category = K.Code", ""},
        // Medallists of every heat, the heat's key written out in full.
        {"SELECT M.Games, M.Event, M.[Round], M.HeatGroupNo, D.[Position], D.Athlete FROM ResultsMaster M "
         "JOIN ResultsDetails D ON " + kHeatKey + " WHERE D.[Position] <= 3", ""},
        // The athlete results report: one country's athletes with championship and mark.
        {"SELECT A.Code, A.LastFirst, D.Event, D.Score, D.[Position], CH.Title, CH.[Year] "
         "FROM Athletes A JOIN ResultsDetails D ON D.Athlete = A.Code "
         "JOIN Championship CH ON CH.Code = D.Championship WHERE A.Country = 3", ""},
        // Winners through a FROM list, keys in WHERE.
        {"SELECT D.Event, A.LastName, C.Abbrv FROM ResultsDetails D, Athletes A, Countries C "
         "WHERE D.Athlete = A.Code AND A.Country = C.Code AND D.[Position] = 1", ""},
        // Relay teams with their first and last runners.
        {"SELECT R.Games, R.Event, R.HGNo, R.Cnt, A1.LastName, A4.LastName, C.Abbrv FROM RelayDetails R "
         "JOIN Athletes A1 ON R.Athlete1 = A1.Code LEFT JOIN Athletes A4 ON A4.Code = R.Athlete4 "
         "JOIN Countries C ON C.Code = R.Country1", ""},
        // Countries without athletes, and athletes of every country.
        {"SELECT C.Code, C.Country, A.Code FROM Countries C LEFT JOIN Athletes A ON A.Country = C.Code", ""},
        {"SELECT C.Code, A.Code, A.LastName FROM Athletes A RIGHT JOIN Countries C ON A.Country = C.Code "
         "AND A.Category = 1", ""},
        // Related names on both sides.
        {"SELECT A.Code, R.AthleteI, R.PreferedName FROM Athletes A FULL JOIN AthletesRel R "
         "ON A.Code = R.AthleteII", ""},
        // Championship editions with their games series and results counted by heat.
        {"SELECT G.Game, CH.[No], CH.SerNo, M.Event, M.HeatGroupNo FROM Games G JOIN Championship CH "
         "ON CH.Games = G.Code JOIN ResultsMaster M ON M.Championship = CH.Code AND M.Games = G.Code", ""},
        // Two keys, the second one in the other order, and the placings past fifth.
        {"SELECT D.Athlete, D.Country, A.Category FROM ResultsDetails D JOIN Athletes A "
         "ON D.Athlete = A.Code AND A.Country = D.Country WHERE D.[Position] > 5", ""},
    });
}

TEST_F(ResultsSqlOracleTest, ReportGroupingsAgreeWithSqlite) {
    auto sum = [](const std::string& x) {
        return "CASE WHEN COUNT(*) = 0 THEN NULL ELSE COALESCE(SUM(" + x + "), 0) END";
    };
    ExpectSameRows({
        {"SELECT D.Country, COUNT(*), MIN(D.[Position]), MAX(D.[Position]) FROM ResultsDetails D "
         "GROUP BY D.Country", ""},
        {"SELECT C.Code, C.Country, COUNT(*) FROM ResultsDetails D JOIN Countries C ON D.Country = C.Code "
         "WHERE D.[Position] = 1 GROUP BY C.Code, C.Country", ""},
        {"SELECT D.Athlete, COUNT(*), SUM(D.[Position]), AVG(D.[Position]) FROM ResultsDetails D "
         "WHERE D.Athlete IS NOT NULL GROUP BY D.Athlete HAVING COUNT(*) > 5",
         "SELECT D.Athlete, COUNT(*), " + sum("D.[Position]") + ", SUM(D.[Position]) / COUNT(D.[Position]) "
         "FROM ResultsDetails D WHERE D.Athlete IS NOT NULL GROUP BY D.Athlete HAVING COUNT(*) > 5"},
        {"SELECT D.Games, D.Championship, COUNT(*), MAX(D.Cnt) FROM ResultsDetails D "
         "GROUP BY D.Games, D.Championship", ""},
        {"SELECT A.Country, A.Category, COUNT(*) FROM Athletes A GROUP BY A.Country, A.Category", ""},
        {"SELECT M.Category, M.[Round], COUNT(*), MIN(D.[Position]) FROM ResultsMaster M "
         "JOIN ResultsDetails D ON " + kHeatKey + " GROUP BY M.Category, M.[Round]", ""},
        {"SELECT CH.[Year], COUNT(*), MAX(D.[Position]) FROM Championship CH JOIN ResultsDetails D "
         "ON D.Championship = CH.Code GROUP BY CH.[Year] HAVING MAX(D.[Position]) > 2", ""},
        {"SELECT COUNT(*), MIN([Position]), MAX(Cnt) FROM ResultsDetails", ""},
        {"SELECT COUNT(*) FROM ResultsDetails D JOIN Athletes A ON D.Athlete = A.Code", ""},
    });
}

}  // namespace
}  // namespace qvx::app::testing
