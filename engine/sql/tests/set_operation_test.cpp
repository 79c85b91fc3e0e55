// Set operations: random statements of two and three SELECT blocks over two
// seeded tables, run by this engine and by SQLite on the same rows (MINUS as
// EXCEPT, CORRESPONDING written out as column lists, INTERSECT's precedence
// and parentheses as sub-queries in FROM, which SQLite reads strictly left to
// right), with parameters and prepared re-runs; a model of INTERSECT ALL and
// EXCEPT ALL, which SQLite lacks; and the cases the oracle keeps out: names,
// types and sizes of the output, BLOB pairs, INTO, errors.
// QVX_SQL_SETOP_COUNT statements per table kind, QVX_SQL_ORACLE_SEED.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "engine/access/tests/raised_error_test_support.h"
#include "engine/sql/tests/sql_two_table_oracle.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;

// One SELECT block: its columns (value and the name it is shown under), its
// table and its WHERE (the same text on both sides).
struct Block {
    std::vector<std::pair<std::string, std::string>> Columns;
    std::string Table;
    std::string Where;

    std::string Render(const std::vector<size_t>& order) const {
        std::string text = "SELECT ";
        for (size_t i = 0; i < order.size(); ++i) {
            const auto& [value, name] = Columns[order[i]];
            text += (i ? ", " : "") + value + (value == name ? "" : " AS " + name);
        }
        return text + " FROM " + Table + (Where.empty() ? "" : " WHERE " + Where);
    }
    std::string Render() const {
        std::vector<size_t> all(Columns.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        return Render(all);
    }
};

class SetOperationGenerator {
  public:
    explicit SetOperationGenerator(uint64_t seed) : rng_(seed) {}

    OracleStatement Next() {
        OracleStatement s;
        params_.clear();
        // Column types, the same for every block: 0 integer, 1 text.
        std::vector<int> types;
        for (int i = 0, n = Pick(1, 2); i < n; ++i) types.push_back(Pick(0, 2) == 0 ? 1 : 0);
        if (Pick(0, 3) == 0)
            Chain(s, types);
        else
            Pair(s, types);
        for (auto& [name, values] : params_) s.Params.push_back({name, false, values});
        s.Runs = s.Params.empty() ? 1 : 2;
        return s;
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Block MakeBlock(const std::vector<int>& types, bool rename) {
        Block b;
        b.Table = Pick(0, 1) ? "A" : "B";
        bool usedI = false;
        for (size_t i = 0; i < types.size(); ++i) {
            std::string value;
            if (types[i] == 1) {
                value = "S";
            } else {
                value = !usedI && Pick(0, 2) > 0 ? "I" : "W";
                if (value == "I") usedI = true;
            }
            std::string name = value;
            if (rename || std::any_of(b.Columns.begin(), b.Columns.end(),
                                      [&](const auto& c) { return c.second == name; }))
                name = "C" + std::to_string(i) + "_" + std::to_string(Pick(0, 9));
            b.Columns.emplace_back(value, name);
        }
        switch (Pick(0, 8)) {
            case 0: b.Where = "I > " + std::to_string(Pick(-4, 6)); break;
            case 1: b.Where = "I < " + std::to_string(Pick(-2, 8)); break;
            case 2: b.Where = "S = 'abc'"; break;
            case 3: b.Where = "I IS NULL OR S IS NULL"; break;
            case 4: b.Where = "W <> " + std::to_string(Pick(-5, 9)); break;
            case 5: {
                const std::string name = "p" + std::to_string(params_.size());
                params_[name] = {std::to_string(Pick(-3, 5)), std::to_string(Pick(-3, 5))};
                b.Where = "I >= :" + name;
                break;
            }
            default: break;
        }
        return b;
    }

    // "UNION" etc. of ours and of SQLite for one operator.
    void Operator(std::string& ours, std::string& theirs, bool allowAll) {
        switch (Pick(0, allowAll ? 5 : 3)) {
            case 0: ours = theirs = "UNION"; break;
            case 1: ours = theirs = "EXCEPT"; break;
            case 2:
                ours = "MINUS";
                theirs = "EXCEPT";
                break;
            case 3: ours = theirs = "INTERSECT"; break;
            default: ours = theirs = "UNION ALL"; break;
        }
    }

    // Two blocks, paired by position, by CORRESPONDING or by a BY list.
    void Pair(OracleStatement& s, const std::vector<int>& types) {
        Block left = MakeBlock(types, false);
        std::string op, theirOp;
        Operator(op, theirOp, true);
        const int pairing = types.size() == 2 ? Pick(0, 2) : 0;
        Block right = MakeBlock(types, pairing == 0 && Pick(0, 1) == 0);
        std::string ours, theirs;
        if (pairing == 0) {
            ours = left.Render() + " " + op + " " + right.Render();
            theirs = left.Render() + " " + theirOp + " " + right.Render();
        } else {
            // Same names on both sides, written in another order on the right.
            for (size_t i = 0; i < right.Columns.size(); ++i) right.Columns[i] = left.Columns[i];
            const std::vector<size_t> swapped = {1, 0};
            if (pairing == 1) {
                ours = left.Render() + " " + op + " CORRESPONDING " + right.Render(swapped);
                theirs = left.Render() + " " + theirOp + " " + right.Render();
            } else {
                const size_t keep = static_cast<size_t>(Pick(0, 1));
                ours = left.Render() + " " + op + " CORRESPONDING BY (" + left.Columns[keep].second +
                       ") " + right.Render(swapped);
                theirs = left.Render({keep}) + " " + theirOp + " " + right.Render({keep});
                left.Columns = {left.Columns[keep]};
            }
        }
        s.Ours = ours;
        s.Theirs = theirs;
        OrderBy(s, left);
    }

    // Three blocks: (a op b) op c or a op (b op c), with parentheses where
    // the precedence needs them and now and then where it does not.
    void Chain(OracleStatement& s, const std::vector<int>& types) {
        Block a = MakeBlock(types, false), b = MakeBlock(types, Pick(0, 1) == 0),
              c = MakeBlock(types, Pick(0, 1) == 0);
        std::string op1, their1, op2, their2;
        Operator(op1, their1, true);
        Operator(op2, their2, true);
        const bool intersect1 = op1 == "INTERSECT", intersect2 = op2 == "INTERSECT";
        const bool extra = Pick(0, 2) == 0;
        if (Pick(0, 1) == 0) {
            // (a op1 b) op2 c
            const bool parens = (!intersect1 && intersect2) || extra;
            const std::string inner = a.Render() + " " + op1 + " " + b.Render();
            s.Ours = (parens ? "(" + inner + ")" : inner) + " " + op2 + " " + c.Render();
            s.Theirs = a.Render() + " " + their1 + " " + b.Render() + " " + their2 + " " + c.Render();
        } else {
            // a op1 (b op2 c)
            const bool parens = !(intersect2 && !intersect1) || extra;
            const std::string inner = b.Render() + " " + op2 + " " + c.Render();
            s.Ours = a.Render() + " " + op1 + " " + (parens ? "(" + inner + ")" : inner);
            s.Theirs = a.Render() + " " + their1 + " SELECT * FROM (" + b.Render() + " " + their2 +
                       " " + c.Render() + ")";
        }
        OrderBy(s, a);
    }

    // Sometimes an ORDER BY of the whole, by number or by the first block's
    // names; rows are compared in order when it covers every column.
    void OrderBy(OracleStatement& s, const Block& first) {
        s.Match = RowMatch::Multiset;
        // An ORDER BY belongs to the last block: after a ")" it is refused (30246).
        if (Pick(0, 2) != 0 || s.Ours.back() == ')') return;
        std::string order;
        const size_t n = first.Columns.size();
        const size_t count = static_cast<size_t>(Pick(1, static_cast<int>(n)));
        std::vector<size_t> positions(n);
        for (size_t i = 0; i < n; ++i) positions[i] = i;
        std::shuffle(positions.begin(), positions.end(), rng_);
        for (size_t i = 0; i < count; ++i) {
            const size_t p = positions[i];
            order += (i ? ", " : "") + (Pick(0, 1) ? std::to_string(p + 1) : first.Columns[p].second);
            if (Pick(0, 2) == 0) order += " DESC";
        }
        s.Ours += " ORDER BY " + order;
        s.Theirs += " ORDER BY " + order;
        if (count == n) s.Match = RowMatch::Ordered;
    }

    std::mt19937_64 rng_;
    std::map<std::string, std::vector<std::string>> params_;
};

class SetOperationOracleTest : public TwoTableOracleTest {
  protected:
    // The rows SQLite returns for a statement.
    std::vector<std::vector<std::string>> SqliteRows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.push_back(text ? text : "<null>");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }
};

TEST_P(SetOperationOracleTest, RandomSetOperationsAgreeWithSqlite) {
    const uint64_t seed = OracleEnvNumber("QVX_SQL_ORACLE_SEED", 20260401) + static_cast<uint64_t>(GetParam());
    SCOPED_TRACE("QVX_SQL_ORACLE_SEED=" + std::to_string(seed));
    SetOperationGenerator generator(seed);
    TQVXQuery& query = NewQuery(database_, "");
    OracleComparer comparer(db_, query);
    CompareGenerated(comparer, OracleEnvNumber("QVX_SQL_SETOP_COUNT", 200), [&] { return generator.Next(); });
}

// INTERSECT ALL and EXCEPT ALL give one row per scanned row that is found
// (not found) on the other side. EXCEPT scans the left side; INTERSECT the
// left when it is a table read directly, else the right (showing the left
// row found). The model works on SQLite's rows of each block.
TEST_P(SetOperationOracleTest, IntersectAllAndExceptAllKeepEachScannedRowFoundOrNot) {
    using Rows = std::vector<std::vector<std::string>>;
    auto model = [](const Rows& scanned, const Rows& lookedUp, bool keepFound) {
        Rows out;
        for (const auto& row : scanned) {
            const bool found = std::find(lookedUp.begin(), lookedUp.end(), row) != lookedUp.end();
            if (found == keepFound) out.push_back(row);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> wheres = {"", " WHERE I > 2", " WHERE S IS NULL OR I < 0",
                                             " WHERE W > 3"};
    for (const std::string& lw : wheres)
        for (const std::string& rw : wheres)
            for (const std::string& columns : {std::string("I"), std::string("I, S")})
                for (int form = 0; form < 3; ++form) {
                    // 0: EXCEPT ALL; 1: INTERSECT ALL over a table; 2: over a grouping.
                    const std::string left = "SELECT " + columns + " FROM A" + lw +
                                             (form == 2 ? " GROUP BY " + columns : "");
                    const std::string right = "SELECT " + columns + " FROM B" + rw;
                    const std::string op = form == 0 ? " EXCEPT ALL " : " INTERSECT ALL ";
                    const Rows l = SqliteRows(left), r = SqliteRows(right);
                    const Rows expected = form == 0   ? model(l, r, false)
                                          : form == 1 ? model(l, r, true)
                                                      : model(r, l, true);
                    Rows ours;
                    for (const Row& row : Select(database_, left + op + right)) {
                        std::vector<std::string> cells;
                        for (const Cell& c : row) cells.push_back(c ? *c : "<null>");
                        ours.push_back(std::move(cells));
                    }
                    std::sort(ours.begin(), ours.end());
                    EXPECT_EQ(ours, expected) << left + op + right;
                }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetOperationOracleTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

// ---- What the oracle keeps out ----

class SetOperationCasesTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        TQVXTable& p = CreateTable("MEMORY", "P",
                                   {{"ID", ftInteger}, {"N", ftInteger}, {"S", ftString, 4},
                                    {"M", ftMemo}});
        p.AppendRecord({Variant(1), Variant(1), Variant("a"), Variant("memo")});
        p.AppendRecord({Variant(2), Variant(2), Variant("b"), Variant("memo")});
        p.AppendRecord({Variant(3), Variant(), Variant(), Variant()});
        TQVXTable& q = CreateTable("MEMORY", "Q",
                                   {{"ID", ftInteger}, {"N", ftLargeint}, {"S", ftString, 10},
                                    {"M", ftMemo}});
        q.AppendRecord({Variant(1), Variant(int64_t{1}), Variant("a"), Variant("memo")});
        q.AppendRecord({Variant(5), Variant(int64_t{50}), Variant("longer"), Variant()});
        q.AppendRecord({Variant(3), Variant(), Variant(), Variant()});
    }
    std::vector<Row> Run(const std::string& sql, std::vector<std::string>* names = nullptr,
                         std::vector<int>* sizes = nullptr) {
        TQVXQuery& query = NewQuery("MEMORY", sql);
        query.Open();
        if (names) *names = FieldNames(query);
        if (sizes)
            for (int i = 0; i < query.FieldCount(); ++i) sizes->push_back(query.Fields()[i]->Size());
        std::vector<Row> rows = Rows(query);
        query.Close();
        return rows;
    }
};

TEST_F(SetOperationCasesTest, OutputColumnsTakeTheLeftNamesAndTypesTheLargerSize) {
    std::vector<std::string> names;
    std::vector<int> sizes;
    const std::vector<Row> rows =
        Run("SELECT N AS NUM, S FROM P UNION SELECT N AS OTHER, S AS T FROM Q ORDER BY NUM",
            &names, &sizes);
    EXPECT_EQ(names, (std::vector<std::string>{"NUM", "S"}));
    EXPECT_EQ(sizes[1], 10);
    // INTEGER 1 and LARGEINT 1 are one row; the nulls of both sides too.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{Cell(), Cell()}));
    EXPECT_EQ(rows[1], (Row{Cell("1"), Cell("a")}));
    EXPECT_EQ(rows[3][1], Cell("longer"));
    // The comparison is in the common type as well.
    EXPECT_EQ(Run("SELECT N, S FROM P INTERSECT SELECT N, S FROM Q").size(), 2u);
    EXPECT_EQ(Run("SELECT N, S FROM P EXCEPT SELECT N, S FROM Q"), (std::vector<Row>{{Cell("2"), Cell("b")}}));
}

TEST_F(SetOperationCasesTest, TheOrderByOfTheWholeIsResolvedAgainstTheOutput) {
    // The right block names its column otherwise: numbers and the first
    // block's names order the whole.
    EXPECT_EQ(Ints(Run("SELECT N FROM P UNION SELECT ID AS K FROM Q ORDER BY 1 DESC")),
              (std::vector<int>{5, 3, 2, 1, -1}));
    EXPECT_EQ(Ints(Run("SELECT N FROM P UNION ALL SELECT ID AS K FROM Q ORDER BY N")),
              (std::vector<int>{-1, 1, 1, 2, 3, 5}));
    EXPECT_EQ(EngineErrorOf([&] { Run("SELECT N FROM P UNION SELECT ID AS K FROM Q ORDER BY K"); }),
              30195);
}

TEST_F(SetOperationCasesTest, BlobPairsAreKeptOnlyByUnionWithoutAll) {
    std::vector<std::string> names;
    Run("SELECT ID, M FROM P UNION SELECT ID, M FROM Q", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "M"}));
    for (const char* op : {"UNION ALL", "INTERSECT", "EXCEPT"}) {
        names.clear();
        Run(std::string("SELECT ID, M FROM P ") + op + " SELECT ID, M FROM Q", &names);
        EXPECT_EQ(names, (std::vector<std::string>{"ID"})) << op;
    }
}

TEST_F(SetOperationCasesTest, IntoInsideASetOperationDoesNothing) {
    const std::vector<Row> rows = Run("SELECT ID INTO X FROM P UNION SELECT ID FROM Q");
    EXPECT_EQ(rows.size(), 4u);
    TQVXTable x(nullptr);
    x.SetDatabaseName("MEMORY");
    x.SetInMemory(true);
    x.SetTableName("X");
    EXPECT_FALSE(x.Exists());
    // INSERT takes a set operation's rows.
    CreateTable("MEMORY", "Y", {{"ID", ftInteger}});
    TQVXQuery& insert = NewQuery("MEMORY", "INSERT INTO Y SELECT ID FROM P EXCEPT SELECT ID FROM Q");
    insert.ExecSQL();
    EXPECT_EQ(Ints(Run("SELECT ID FROM Y")), (std::vector<int>{2}));
}

TEST_F(SetOperationCasesTest, RefusalsCarryTheirCodes) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"SELECT M FROM P UNION ALL SELECT M FROM Q", 10339},
        {"SELECT ID FROM P UNION CORRESPONDING SELECT N FROM Q", 10339},
        {"SELECT ID FROM P UNION CORRESPONDING BY () SELECT ID FROM Q", 10408},
        {"SELECT ID FROM P UNION CORRESPONDING BY ID SELECT ID FROM Q", 30193},
        {"SELECT ID FROM P UNION 5", 30194},
        {"SELECT ID FROM P INTERSECT", 30194},
        {"(SELECT ID FROM P UNION SELECT ID FROM Q) ORDER BY 1", 30246},
    };
    for (const auto& [sql, code] : cases) EXPECT_EQ(EngineErrorOf([&] { Run(sql); }), code) << sql;
}

}  // namespace
}  // namespace qvx::testing::sql
