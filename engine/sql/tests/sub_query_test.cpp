// Sub-queries: random predicates with IN, NOT IN, EXISTS and NOT EXISTS
// sub-queries and FROM sub-queries, run by this engine and by SQLite on the
// same rows, with parameters and prepared re-runs. x IN (SELECT y ...) is
// written for SQLite as EXISTS over the sub-query's rows with "c IS x", since
// here a null operand finds a null row (and NOT IN likewise). Scalar
// sub-queries are compared by value when SQLite counts one row, else this
// engine must refuse with 10848 or 10849. Then the rebuilt text (quotes,
// bracketed and back-quoted names, parameters), re-runs, and errors.
// QVX_SQL_SUBQUERY_COUNT statements, QVX_SQL_ORACLE_SEED.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <random>

#include "engine/access/tests/raised_error_test_support.h"
#include "engine/sql/tests/sql_two_table_oracle.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;

struct SubQueryStatement {
    OracleStatement Statement;
    // For a scalar sub-query: SQLite's count of its rows (per run).
    std::string CountSql;
};

class SubQueryGenerator {
  public:
    explicit SubQueryGenerator(uint64_t seed) : rng_(seed) {}

    SubQueryStatement Next() {
        SubQueryStatement out;
        OracleStatement& s = out.Statement;
        params_.clear();
        const int form = Pick(0, 9);
        if (form >= 8) {
            FromSubQuery(s);
        } else {
            std::string ours, theirs;
            Predicate(form, ours, theirs, out.CountSql);
            if (out.CountSql.empty() && Pick(0, 2) == 0) {
                // A second predicate joined by AND or OR.
                std::string ours2, theirs2, count2;
                Predicate(Pick(0, 5), ours2, theirs2, count2);
                const std::string op = Pick(0, 1) ? " AND " : " OR ";
                ours = "(" + ours + ")" + op + "(" + ours2 + ")";
                theirs = "(" + theirs + ")" + op + "(" + theirs2 + ")";
            }
            s.Ours = "SELECT ID, I, S FROM A WHERE " + ours;
            s.Theirs = "SELECT ID, I, S FROM A WHERE " + theirs;
        }
        for (auto& [name, values] : params_) s.Params.push_back({name, false, values});
        s.Runs = s.Params.empty() ? 1 : 2;
        return out;
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string Condition() {
        switch (Pick(0, 6)) {
            case 0: return " WHERE I > " + std::to_string(Pick(-4, 6));
            case 1: return " WHERE S = 'abc' OR S IS NULL";
            case 2: return " WHERE W < " + std::to_string(Pick(-3, 8));
            case 3: return " WHERE I IS NULL";
            case 4: {
                const std::string name = "p" + std::to_string(params_.size());
                params_[name] = {std::to_string(Pick(-3, 6)), std::to_string(Pick(-3, 6))};
                return " WHERE W >= :" + name;
            }
            default: return "";
        }
    }

    void Predicate(int form, std::string& ours, std::string& theirs, std::string& countSql) {
        switch (form) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // [NOT] IN over an integer or a text column.
                const bool text = Pick(0, 2) == 0;
                const std::string operand = text ? "S" : (Pick(0, 1) ? "I" : "W");
                const std::string column = text ? "S" : (Pick(0, 1) ? "I" : "W");
                const std::string sub = "SELECT " + column + " FROM B" + Condition();
                const bool negated = form % 2 == 1;
                ours = operand + (negated ? " NOT IN (" : " IN (") + sub + ")";
                theirs = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM (SELECT " + column +
                         " AS c FROM B" + sub.substr(sub.find(" FROM B") + 7) + ") WHERE c IS A." +
                         operand + ")";
                break;
            }
            case 4:
            case 5: {
                const std::string sub = "SELECT ID FROM B" + Condition();
                ours = theirs = std::string(form == 5 ? "NOT " : "") + "EXISTS (" + sub + ")";
                break;
            }
            default: {
                // Scalar: an aggregate (always one row) or a column (none, one or many).
                const std::string condition = Pick(0, 1) ? " WHERE ID = " + std::to_string(Pick(1, 45))
                                                         : Condition();
                const std::string value = form == 6 ? "MAX(I)" : "W";
                const std::string sub = "SELECT " + value + " FROM B" + condition;
                const std::string op = Pick(0, 1) ? " = " : " < ";
                ours = theirs = "I" + op + "(" + sub + ")";
                if (form != 6) countSql = "SELECT COUNT(*) FROM B" + condition;
                break;
            }
        }
    }

    void FromSubQuery(OracleStatement& s) {
        const int form = Pick(0, 4);
        // (A parameter the condition adds must stand in the text.)
        const std::string inner = form == 4 ? "" : "SELECT I AS c, S FROM B" + Condition();
        switch (form) {
            case 0:
                s.Ours = s.Theirs = "SELECT x.c, x.S FROM (" + inner + ") x WHERE x.c > " +
                                    std::to_string(Pick(-3, 5));
                break;
            case 3:
                s.Ours = s.Theirs = "SELECT c, COUNT(*) FROM (" + inner + ") x GROUP BY c";
                break;
            case 4:
                // A set operation inside.
                s.Ours = s.Theirs = "SELECT c FROM (SELECT I AS c FROM A UNION SELECT W FROM B" +
                                    Condition() + ") x WHERE c > " + std::to_string(Pick(-3, 5));
                break;
            case 1:
                s.Ours = s.Theirs = "SELECT A.ID, x.c FROM A JOIN (" + inner + ") AS x ON A.I = x.c";
                break;
            default:
                s.Ours = s.Theirs = "SELECT DISTINCT c FROM (" + inner + ") x ORDER BY c";
                s.Match = RowMatch::Ordered;
                break;
        }
    }

    std::mt19937_64 rng_;
    std::map<std::string, std::vector<std::string>> params_;
};

class SubQueryOracleTest : public TwoTableOracleTest {
  protected:
    // A.I indexed: a scalar sub-query compared with I bounds the index
    // search, checked here against SQLite's rows.
    std::vector<OracleIndex> IndexesOf(const std::string& table) const override {
        if (table == "A") return {{"BY_I", "I"}};
        return {};
    }
    int64_t SqliteCount(const std::string& sql, const OracleStatement& s, int run) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        for (const OracleParam& p : s.Params) {
            const int at = sqlite3_bind_parameter_index(stmt, (":" + p.Name).c_str());
            if (at > 0) sqlite3_bind_int64(stmt, at, std::stoll(p.Values[static_cast<size_t>(run)]));
        }
        const int64_t count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return count;
    }
};

TEST_P(SubQueryOracleTest, RandomSubQueriesAgreeWithSqlite) {
    const uint64_t seed = OracleEnvNumber("QVX_SQL_ORACLE_SEED", 20260401) + 11 * static_cast<uint64_t>(GetParam());
    const uint64_t count = OracleEnvNumber("QVX_SQL_SUBQUERY_COUNT", 150);
    SCOPED_TRACE("QVX_SQL_ORACLE_SEED=" + std::to_string(seed));
    SubQueryGenerator generator(seed);
    TQVXQuery& query = NewQuery(database_, "");
    OracleComparer comparer(db_, query);
    int failures = 0;
    for (uint64_t n = 0; n < count && failures < 10; ++n) {
        const SubQueryStatement next = generator.Next();
        const OracleStatement& s = next.Statement;
        std::string differences;
        if (!next.CountSql.empty()) {
            // A scalar sub-query of no or several rows is refused here.
            for (int run = 0; run < s.Runs && differences.empty(); ++run) {
                const int64_t rows = SqliteCount(next.CountSql, s, run);
                if (rows == 1) continue;
                query.Close();
                query.SetSQLText(s.Ours);
                for (const OracleParam& p : s.Params)
                    query.ParamByName(p.Name).SetAsInteger(std::stoi(p.Values[static_cast<size_t>(run)]));
                const int32_t code = EngineErrorOf([&] { query.Open(); });
                query.Close();
                if (code != (rows == 0 ? 10848 : 10849))
                    differences = "run " + std::to_string(run) + ": " + std::to_string(rows) +
                                  " rows in SQLite, code " + std::to_string(code) + " here";
            }
            if (differences.empty()) {
                bool allOne = true;
                for (int run = 0; run < s.Runs; ++run) allOne = allOne && SqliteCount(next.CountSql, s, run) == 1;
                if (allOne) differences = comparer.Compare(s);
            }
        } else {
            differences = comparer.Compare(s);
        }
        if (differences.empty()) continue;
        ++failures;
        ADD_FAILURE() << "statement " << n << "\n  ours:   " << s.Ours << "\n  sqlite: " << s.Theirs
                      << "\n" << differences;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SubQueryOracleTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

// A number column compared with a scalar sub-query in a condition no index
// serves: every operator, the column of the sub-query's own type or of the
// other number type, values found and not found, a sub-query over no rows
// (null), nulls in the column, and a prepared statement run again with a
// parameter that moves the sub-query's value (the second run must not keep
// the first run's value).
class FixedValueComparisonTest : public TwoTableOracleTest {
  protected:
    void SetUp() override {
        TwoTableOracleTest::SetUp();
        auto* table = new TQVXTable(owner_.get());
        table->SetDatabaseName(database_);
        table->SetTableName("C");
        OracleTableSpec spec{"C",
                             {{"ID", ColumnKind::Integer, 0, false, true},
                              {"I", ColumnKind::Integer},
                              {"F", ColumnKind::Double}},
                             {},
                             60};
        OracleLoader(db_).Load(spec, *table, OnDisk(GetParam()), 4711);
    }
};

TEST_P(FixedValueComparisonTest, ANumberColumnAgainstAScalarSubQueryAgreesWithSqlite) {
    TQVXQuery& query = NewQuery(database_, "");
    OracleComparer comparer(db_, query);
    const std::vector<std::string> operators = {"=", "<>", "<", ">", "<=", ">="};
    for (const std::string column : {"I", "F"})
        for (const std::string value : {"I", "F"})
            for (const std::string& op : operators)
                for (const std::string aggregate : {"MAX", "MIN"}) {
                    // Run 1 takes the rows below 30 (or from 30 on), run 2
                    // the rows below 4 (from 58 on), run 3 none: null.
                    const std::string bound = aggregate == "MAX" ? "ID < :p" : "ID >= :p";
                    const std::string sub =
                        "(SELECT " + aggregate + "(" + value + ") FROM C WHERE " + bound + ")";
                    OracleStatement s;
                    s.Ours = s.Theirs = "SELECT ID, I, F FROM C WHERE " + column + " " + op + " " + sub;
                    // A null operand makes <> true here, where SQLite's <> is null.
                    if (op == "<>")
                        s.Theirs = "SELECT ID, I, F FROM C WHERE NOT coalesce(" + column + " = " + sub + ", 0)";
                    s.Params.push_back({"p", false,
                                        aggregate == "MAX" ? std::vector<std::string>{"30", "4", "0"}
                                                           : std::vector<std::string>{"30", "58", "99"}});
                    s.Runs = 3;
                    const std::string differences = comparer.Compare(s);
                    EXPECT_TRUE(differences.empty()) << s.Ours << "\n" << differences;
                }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FixedValueComparisonTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

// ---- Rebuilt text, re-runs and errors ----

class SubQueryCasesTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        TQVXTable& t = CreateTable("MEMORY", "T", {{"ID", ftInteger}, {"V", ftInteger}});
        for (int i = 1; i <= 5; ++i) t.AppendRecord({Variant(i), Variant(i * 10)});
        names_ = &CreateTable("MEMORY", "N", {{"ID", ftInteger}, {"na me", ftString, 20}, {"K", ftInteger}});
        names_->AppendRecord({Variant(2), Variant("O'Brien"), Variant(20)});
        names_->AppendRecord({Variant(4), Variant("Smith"), Variant(40)});
    }
    std::vector<int> Ids(TQVXQuery& query) {
        query.Open();
        std::vector<int> ids = Ints(Rows(query));
        query.Close();
        return ids;
    }
    TQVXTable* names_ = nullptr;
};

TEST_F(SubQueryCasesTest, RebuiltTextKeepsQuotesNamesAndParameters) {
    // Each nested text holds a doubled quote, a bracketed or back-quoted
    // name and a parameter; without the quotes doubled again the nested
    // statement would end its string at O and fail to parse.
    const std::vector<std::string> statements = {
        "SELECT ID FROM T WHERE ID IN (SELECT ID FROM N WHERE [na me] = 'O''Brien' AND K = :k)",
        "SELECT ID FROM T WHERE EXISTS (SELECT ID FROM N WHERE `na me` = 'O''Brien' AND K = :k) AND ID = 2",
        "SELECT ID FROM T WHERE V = (SELECT K FROM N WHERE [na me] = 'O''Brien' AND K = :k)",
        "SELECT x.ID FROM (SELECT ID, [na me] FROM N WHERE `na me` = 'O''Brien' AND K = :k) x",
    };
    for (const std::string& sql : statements) {
        TQVXQuery& query = NewQuery("MEMORY", sql);
        query.ParamByName("k").SetAsInteger(20);
        EXPECT_EQ(Ids(query), (std::vector<int>{2})) << sql;
    }
}

TEST_F(SubQueryCasesTest, APreparedRerunRunsItsSubQueriesAgainWithTheNewValues) {
    struct Case {
        std::string Sql;
        int Second;  // the second run's value (the first is 2)
        std::vector<std::vector<int>> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT ID FROM T WHERE V = (SELECT K FROM N WHERE ID = :p)", 4, {{2}, {4}}},
        {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM N WHERE ID >= :p)", 4, {{2, 4}, {4}}},
        {"SELECT ID FROM T WHERE NOT EXISTS (SELECT ID FROM N WHERE ID = :p) AND ID < 3", 3,
         {{}, {1, 2}}},
        {"SELECT x.ID FROM (SELECT ID FROM N WHERE ID >= :p) x", 4, {{2, 4}, {4}}},
    };
    for (const auto& [sql, second, expected] : cases) {
        TQVXQuery& query = NewQuery("MEMORY", sql);
        query.ParamByName("p").SetAsInteger(2);
        query.Prepare();
        EXPECT_EQ(Ids(query), expected[0]) << sql;
        query.ParamByName("p").SetAsInteger(second);
        EXPECT_EQ(Ids(query), expected[1]) << sql;
        // The same values again read the rows as they are now.
        if (sql.find("NOT EXISTS") != std::string::npos) continue;
        names_->AppendRecord({Variant(5), Variant("New"), Variant(50)});
        std::vector<int> now = expected[1];
        now.push_back(5);
        if (sql.find("V = ") != std::string::npos) now = {4};
        EXPECT_EQ(Ids(query), now) << sql << " after a new row";
        names_->Last();
        names_->Delete();
    }
}

TEST_F(SubQueryCasesTest, ANestedStatementPassesTheDatabaseEventsAsAnOpenedQueryDoes) {
    TQVXDatabase* memory = nullptr;
    for (int i = 0; i < owner_->ComponentCount(); ++i)
        if (auto* d = dynamic_cast<TQVXDatabase*>(owner_->Components(i)))
            if (d->DatabaseName() == "MEMORY") memory = d;
    ASSERT_NE(memory, nullptr);
    std::vector<std::string> before;
    int after = 0;
    bool blockNested = false;
    memory->BeforeExecuteSQL = [&](TQVXQuery* query, bool& abort) {
        before.push_back(query->SQLText());
        abort = blockNested && query->SQLText().find("FROM T") == std::string::npos;
    };
    memory->AfterExecuteSQL = [&](TQVXQuery*) { ++after; };
    const std::vector<std::string> statements = {
        "SELECT ID FROM T WHERE V = (SELECT K FROM N WHERE ID = 2)",
        "SELECT ID FROM T WHERE ID IN (SELECT ID FROM N)",
        "SELECT ID FROM T WHERE EXISTS (SELECT ID FROM N WHERE ID = 4) AND ID = 1",
    };
    for (const std::string& sql : statements) {
        before.clear();
        after = 0;
        blockNested = false;
        TQVXQuery& query = NewQuery("MEMORY", sql);
        EXPECT_FALSE(Ids(query).empty()) << sql;
        // The statement, then its nested one, each once and each finished.
        ASSERT_EQ(before.size(), 2u) << sql;
        EXPECT_EQ(before[1].find("FROM T"), std::string::npos) << before[1];
        EXPECT_EQ(after, 2) << sql;
        blockNested = true;
        EXPECT_EQ(DatabaseErrorOf([&] { Ids(query); }),
                  "Execute SQL script is blocked by database event")
            << sql;
        EXPECT_FALSE(query.Active());
    }
    memory->BeforeExecuteSQL = nullptr;
    memory->AfterExecuteSQL = nullptr;
}

TEST_F(SubQueryCasesTest, ATableReferenceMayStandInParentheses) {
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT T.ID FROM (T JOIN N ON T.ID = N.ID) ORDER BY T.ID")),
              (std::vector<int>{2, 4}));
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT ID FROM ((T)) WHERE ID > 3 ORDER BY ID")),
              (std::vector<int>{4, 5}));
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT y.ID FROM (N y), (SELECT ID FROM T) x WHERE x.ID = y.ID ORDER BY y.ID")),
              (std::vector<int>{2, 4}));
    EXPECT_EQ(EngineErrorOf([&] { Select("MEMORY", "SELECT ID FROM (5)"); }), 30179);
}

TEST_F(SubQueryCasesTest, AScalarSubQueryIsAValueOnEitherSideOfAComparison) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"SELECT ID FROM T WHERE +(SELECT K FROM N WHERE ID = 2) = V", {2}},
        {"SELECT ID FROM T WHERE 2 * (SELECT K FROM N WHERE ID = 2) = V", {4}},
        {"SELECT ID FROM T WHERE V = 0 OR -(SELECT K FROM N WHERE ID = 4) > -V", {5}},
        {"SELECT ID FROM T WHERE V < (SELECT K FROM N WHERE ID = 2) + 1", {1, 2}},
    };
    for (const auto& [sql, expected] : cases) {
        std::string message;
        std::vector<int> ids;
        EXPECT_EQ(EngineErrorOf([&] { ids = Ints(Select("MEMORY", sql)); }, &message), 0) << sql << ": " << message;
        EXPECT_EQ(ids, expected) << sql;
    }
    // A condition operand that starts with "(" is a parenthesised search
    // condition, as with (V + 1) = 2: SELECT is no condition there.
    for (const std::string sql : {"SELECT ID FROM T WHERE (SELECT K FROM N WHERE ID = 2) = V",
                                  "SELECT ID FROM T WHERE ID > 0 AND (SELECT K FROM N WHERE ID = 2) < V"}) {
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { Select("MEMORY", sql); }, &message), 30066) << sql;
        EXPECT_NE(message.find("but 'SELECT' found"), std::string::npos) << message;
    }
}

TEST_F(SubQueryCasesTest, ErrorsAreTheSubQuerysOwnOrTheNestedStatements) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"SELECT ID FROM T WHERE V = (SELECT K FROM N WHERE ID = 9)", 10848},
        {"SELECT ID FROM T WHERE V = (SELECT K FROM N)", 10849},
        // The nested statement's own error, unchanged.
        {"SELECT ID FROM T WHERE ID IN (SELECT NOPE FROM N)", 10305},
        // A reference to the outer row is an error, never a wrong answer:
        // the nested statement cannot bind T.ID.
        {"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM N WHERE N.ID = T.ID)", 30144},
        {"SELECT ID FROM (SELECT ID FROM N) WHERE ID > 1", 11655},
        {"SELECT x.ID FROM (SELECT ID FROM NOPE) x", 10303},
        {"SELECT x.ID FROM (SELECT)", 11656},
        // The lexer refuses an unbalanced text before the FROM is read.
        {"SELECT x.ID FROM (SELECT ID FROM N", 30059},
        {"SELECT x.ID FROM (SELECT ID FROM N)", 11658},
    };
    for (const auto& [sql, code] : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { Select("MEMORY", sql); }, &message), code) << sql << ": " << message;
        if (code == 10303) {
            EXPECT_NE(message.find("SELECT ID FROM NOPE"), std::string::npos) << message;
            EXPECT_NE(message.find("NOPE"), message.rfind("NOPE")) << "the inner message: " << message;
        }
    }
}

}  // namespace
}  // namespace qvx::testing::sql
