// The second oracle, PostgreSQL, where SQLite cannot serve: chains of three
// to six set operations with parentheses and mixed precedence (SQLite gives
// every set operator one precedence and no parenthesised members), and text
// under this engine's collation (SQLite compares bytes): ORDER BY [DESC]
// [NOCASE], GROUP BY, DISTINCT, MIN and MAX over mixed-case and accented
// Windows-1252 texts, sent as UTF-8, with the ICU collations
//   eng         root, punctuation not ignorable (und-u-ka-noignore)
//   eng_nocase  the same at level 2, non-deterministic (NOCASE)
// Without the server's programs or libpq the tests skip, saying why.
// QVX_SQL_PG_COUNT chains, QVX_SQL_ORACLE_SEED.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "engine/sql/tests/postgres_oracle.h"
#include "engine/sql/tests/sql_two_table_oracle.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;
using postgres::PgCell;
using postgres::PgRow;
using postgres::PostgresServer;

// Windows-1252 text of the Latin-1 range as UTF-8 (the tests use no
// characters from 0x80 to 0x9F).
std::string Utf8(const std::string& text) {
    // From 0x80 up a character becomes two bytes, the top two bits in the first and the low six in
    // the second: 0xE9 gives 0xC3 0xA9. The loop variable is unsigned because a signed char of
    // 0xE9 would be negative and pass for ASCII.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Gives each test an empty schema on the shared server and brings this engine's rows into
// PostgreSQL's form, so that the two results compare with ==.
class PostgresOracleTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        PostgresServer& server = PostgresServer::Instance();
        // GTEST_SKIP returns from SetUp and the test body does not run, so a running test can rely
        // on pg_ being set.
        if (!server.Available()) GTEST_SKIP() << "PostgreSQL is not available: " << server.Reason();
        pg_ = &server;
        // The server outlives the single test, so tables and collations of an earlier one go with
        // the old schema. The search path holds for the connection, which lets the tests use
        // unqualified names.
        pg_->Exec("DROP SCHEMA IF EXISTS qvx CASCADE; CREATE SCHEMA qvx; SET search_path = qvx");
    }
    std::vector<PgRow> Ours(const std::string& sql) {
        std::vector<PgRow> rows;
        for (const Row& r : Select("MEMORY", sql)) {
            PgRow row;
            // Only the results are converted to UTF-8; a null stays an empty cell, distinct from
            // an empty text.
            for (const Cell& c : r) row.push_back(c ? PgCell(Utf8(*c)) : PgCell());
            rows.push_back(std::move(row));
        }
        return rows;
    }
    static std::string Show(const std::vector<PgRow>& rows) {
        std::string text;
        // At most 16 rows are written out, to keep a failure message readable; the total follows
        // when there are more.
        for (size_t r = 0; r < rows.size() && r < 16; ++r) {
            text += "(";
            for (size_t i = 0; i < rows[r].size(); ++i)
                text += (i ? ", " : "") + (rows[r][i] ? "'" + *rows[r][i] + "'" : std::string("null"));
            text += ") ";
        }
        if (rows.size() > 16) text += "... " + std::to_string(rows.size()) + " rows";
        return text;
    }

    PostgresServer* pg_ = nullptr;
};

// ---- Set operation chains ----

struct ChainNode {
    std::string Block;  // a SELECT block, or empty for an operation
    std::string Op;     // UNION, UNION ALL, EXCEPT, MINUS, INTERSECT
    // Both are set for an operation and null for a block.
    std::unique_ptr<ChainNode> Left, Right;
    bool Intersect() const { return Op == "INTERSECT"; }
};

// Next draws the column types, builds a random tree of operations over blocks of those types and
// renders it once for each engine. All random choices come from rng_, so the order of the Pick
// calls is part of what a seed stands for: an added call changes the chains after it.
class ChainGenerator {
  public:
    explicit ChainGenerator(uint64_t seed) : rng_(seed) {}

    // Ours and PostgreSQL's text of a random chain of blocks.
    std::pair<std::string, std::string> Next() {
        // Every block of the chain reads types_, because the members of a set operation need the
        // same number of columns with matching types. There are one or two columns, each text one
        // time in three.
        types_.clear();
        for (int i = 0, n = Pick(1, 2); i < n; ++i) types_.push_back(Pick(0, 2) == 0);
        const std::unique_ptr<ChainNode> root = Tree(Pick(3, 6));
        // Each rendering draws its own optional parentheses, so the two texts may differ in them,
        // but the tree and therefore the meaning is the same.
        return {Render(*root, false), Render(*root, true)};
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::unique_ptr<ChainNode> Tree(int blocks) {
        auto node = std::make_unique<ChainNode>();
        if (blocks == 1) {
            node->Block = Block();
            return node;
        }
        static const char* ops[] = {"UNION", "UNION ALL", "EXCEPT", "MINUS", "INTERSECT"};
        node->Op = ops[Pick(0, 4)];
        // Each side gets at least one block, so the recursion ends: 5 blocks may split into 2 and
        // 3, and the 2 into 1 and 1.
        const int left = Pick(1, blocks - 1);
        node->Left = Tree(left);
        node->Right = Tree(blocks - left);
        return node;
    }

    std::string Block() {
        std::string text = "SELECT ";
        bool usedI = false;
        for (size_t i = 0; i < types_.size(); ++i) {
            std::string column = types_[i] ? "S" : (!usedI && Pick(0, 1) ? "I" : "W");
            if (column == "I") usedI = true;
            // A second integer column of the same name would be named twice.
            if (i == 1 && !types_[0] && column == "W" && text.find(" W") != std::string::npos)
                column = "ID";
            text += (i ? ", " : "") + column;
        }
        text += Pick(0, 1) ? " FROM A" : " FROM B";
        // Two of the five draws add no condition, so whole tables take part as well.
        switch (Pick(0, 4)) {
            case 0: text += " WHERE I > " + std::to_string(Pick(-3, 6)); break;
            case 1: text += " WHERE S IS NULL OR W < " + std::to_string(Pick(0, 8)); break;
            case 2: text += " WHERE I IS NULL"; break;
            default: break;
        }
        return text;
    }

    // Parentheses where the precedence needs them (INTERSECT binds tighter,
    // all are left-associative) and now and then where it does not.
    std::string Render(const ChainNode& node, bool pg) {
        if (!node.Block.empty()) return Pick(0, 5) == 0 ? "(" + node.Block + ")" : node.Block;
        auto child = [&](const ChainNode& c, bool right) {
            const std::string text = Render(c, pg);
            // A block has had its parentheses decided in its own Render call; the rules below
            // concern operations only.
            if (!c.Block.empty()) return text;
            // A right member goes without parentheses only as an INTERSECT under another operator:
            // A UNION B INTERSECT C already means A UNION (B INTERSECT C), but A EXCEPT (B UNION
            // C) needs them. A left member needs them only under INTERSECT, as in (A UNION B)
            // INTERSECT C.
            const bool needed = right ? (node.Intersect() || !c.Intersect())
                                      : (node.Intersect() && !c.Intersect());
            return needed || Pick(0, 3) == 0 ? "(" + text + ")" : text;
        };
        // PostgreSQL has no MINUS; its EXCEPT is the same operation.
        const std::string op = pg && node.Op == "MINUS" ? "EXCEPT" : node.Op;
        return child(*node.Left, false) + " " + op + " " + child(*node.Right, true);
    }

    std::mt19937_64 rng_;
    std::vector<bool> types_;  // true: text
};

TEST_F(PostgresOracleTest, ChainsOfSetOperationsAgreeWithPostgres) {
    // The same seeded rows here (through SQLite's loader) and in PostgreSQL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const uint64_t seed = OracleEnvNumber("QVX_SQL_ORACLE_SEED", 20260401);
    for (const char* name : {"A", "B"}) {
        auto* table = new TQVXTable(owner_.get());
        table->SetDatabaseName("MEMORY");
        table->SetTableName(name);
        // Adding the letter's code gives A and B different rows from one seed.
        OracleLoader(db).Load(TwoTableSpec(name, 30), *table, false, seed + name[0]);
        pg_->Exec(std::string("CREATE TABLE ") + name + " (ID integer, I integer, W integer, S text)");
        sqlite3_stmt* stmt = nullptr;
        // quote() returns each value as an SQL literal, with text in quotes and null as NULL, so
        // the results can be pasted into the INSERT unchanged.
        sqlite3_prepare_v2(db, (std::string("SELECT quote(ID), quote(I), quote(W), quote(S) FROM ") + name).c_str(),
                           -1, &stmt, nullptr);
        std::string insert = std::string("INSERT INTO ") + name + " VALUES ";
        for (bool first = true; sqlite3_step(stmt) == SQLITE_ROW; first = false) {
            insert += first ? "(" : ", (";
            for (int c = 0; c < 4; ++c)
                insert += (c ? ", " : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
            insert += ")";
        }
        sqlite3_finalize(stmt);
        pg_->Exec(insert);
    }
    sqlite3_close(db);

    ChainGenerator generator(seed);
    const uint64_t count = OracleEnvNumber("QVX_SQL_PG_COUNT", 150);
    int failures = 0;
    // Ten failures end the run, so that one common cause does not flood the output.
    for (uint64_t n = 0; n < count && failures < 10; ++n) {
        const auto [ours, theirs] = generator.Next();
        std::string error;
        std::optional<std::vector<PgRow>> expected = pg_->Query(theirs, &error);
        if (!expected) {
            ADD_FAILURE() << "PostgreSQL refused " << theirs << ": " << error;
            ++failures;
            continue;
        }
        std::vector<PgRow> got;
        try {
            got = Ours(ours);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "statement " << n << " refused here: " << ours << ": " << e.what();
            ++failures;
            continue;
        }
        // A set operation without ORDER BY promises no row order, so both sides are sorted.
        // Duplicates stay in, which lets the comparison catch a wrong number of rows from UNION
        // ALL.
        std::sort(got.begin(), got.end());
        std::sort(expected->begin(), expected->end());
        if (got == *expected) continue;
        ++failures;
        ADD_FAILURE() << "statement " << n << "\n  ours:       " << ours << "\n  postgresql: " << theirs
                      << "\n  ours:       " << Show(got) << "\n  postgresql: " << Show(*expected);
    }
}

// ---- Text under the collation ----

TEST_F(PostgresOracleTest, TextOrderGroupingAndExtremesFollowTheCollation) {
    pg_->Exec("CREATE COLLATION eng (provider = icu, locale = 'und-u-ka-noignore')");
    // Only a non-deterministic collation can call different bytes equal; a deterministic one
    // breaks such ties by the bytes. At level 2 case is ignored and accents count: a equals A but
    // not á.
    pg_->Exec("CREATE COLLATION eng_nocase (provider = icu, locale = 'und-u-ka-noignore-ks-level2', "
              "deterministic = false)");
    // Mixed case, accents (Windows-1252), punctuation, digits, duplicates.
    const std::vector<std::string> values = {
        "b",  "\xC1", "ab", "A",   "B",          "a",   "\xE1",         "Ab",   "\xE9t\xE9", "ete",
        "Ete", "a-b", "a b", "ab1", "\xC9t\xE9", "z",   "\xF1o",        "no",   "Z",         "ab",
        "b",  "A",    "a",  "\xE1", "\xC7" "a",     "ca",  "\xE7" "a",      "CA",   "\xD6l",     "ol"};
    TQVXTable& t = CreateTable("MEMORY", "C", {{"ID", ftInteger}, {"K", ftInteger}, {"V", ftString, 12}});
    pg_->Exec("CREATE TABLE C (ID integer, K integer, V text)");
    std::string insert = "INSERT INTO C VALUES ";
    for (size_t i = 0; i < values.size(); ++i) {
        // The IDs run from 1 to 30 and K from 0 to 3, so each group mixes values from all over the
        // list: group 2 has the IDs 2, 6, 10 and so on to 30.
        const int id = static_cast<int>(i) + 1, k = id % 4;
        t.AppendRecord({Variant(id), Variant(k), Variant(values[i])});
        // The values go between quotes without escaping, here and in the equality query below, so
        // none may contain an apostrophe.
        insert += (i ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(k) + ", '" + Utf8(values[i]) + "')";
    }
    pg_->Exec(insert);

    struct Case {
        std::string Ours, Theirs;
        // True when the statement's ORDER BY fixes the order and rows are compared in place. ID
        // settles ties there: without regard to case ab, Ab and ab are equal and come as 3, 8, 20.
        bool Ordered;
    };
    const std::vector<Case> cases = {
        {"SELECT V, ID FROM C ORDER BY V, ID", "SELECT v, id FROM c ORDER BY v COLLATE eng, id", true},
        {"SELECT V, ID FROM C ORDER BY V DESC, ID", "SELECT v, id FROM c ORDER BY v COLLATE eng DESC, id", true},
        {"SELECT V, ID FROM C ORDER BY V NOCASE, ID",
         "SELECT v, id FROM c ORDER BY v COLLATE eng_nocase, id", true},
        {"SELECT V, ID FROM C ORDER BY V DESC NOCASE, ID",
         "SELECT v, id FROM c ORDER BY v COLLATE eng_nocase DESC, id", true},
        {"SELECT DISTINCT V FROM C", "SELECT DISTINCT v COLLATE eng FROM c", false},
        {"SELECT V, COUNT(*) FROM C GROUP BY V", "SELECT v COLLATE eng, count(*) FROM c GROUP BY v COLLATE eng", false},
        {"SELECT V FROM C WHERE V < 'b' ORDER BY V, ID",
         "SELECT v FROM c WHERE v COLLATE eng < 'b' ORDER BY v COLLATE eng, id", true},
    };
    for (const Case& c : cases) {
        std::vector<PgRow> got = Ours(c.Ours);
        std::string error;
        std::optional<std::vector<PgRow>> expected = pg_->Query(c.Theirs, &error);
        // Without rows from PostgreSQL there is nothing to compare, so a refusal ends the test
        // before expected is read.
        ASSERT_TRUE(expected) << c.Theirs << ": " << error;
        if (!c.Ordered) {
            std::sort(got.begin(), got.end());
            std::sort(expected->begin(), expected->end());
        }
        EXPECT_EQ(got, *expected) << c.Ours << "\n  ours:       " << Show(got)
                                  << "\n  postgresql: " << Show(*expected);
    }
    // MIN and MAX compare text without regard to case here: the value found
    // must equal PostgreSQL's under the case-insensitive collation.
    for (const std::string aggregate : {"MIN", "MAX"}) {
        // Ordering by K puts the same group at the same index on both sides.
        const std::vector<PgRow> got = Ours("SELECT K, " + aggregate + "(V) FROM C GROUP BY K ORDER BY K");
        std::string error;
        const std::optional<std::vector<PgRow>> expected = pg_->Query(
            "SELECT k, " + aggregate + "(v COLLATE eng_nocase) FROM c GROUP BY k ORDER BY k", &error);
        ASSERT_TRUE(expected) << error;
        // The loop indexes both results by i, so their sizes must agree first.
        ASSERT_EQ(got.size(), expected->size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(got[i][1] && (*expected)[i][1]);
            // Group 2 shows why equality is asked of the server: it holds a (ID 6) and A (ID 22),
            // and either is a right minimum. The explicit COLLATE on one operand governs the whole
            // comparison.
            const std::optional<std::vector<PgRow>> same = pg_->Query(
                "SELECT '" + *got[i][1] + "' = '" + *(*expected)[i][1] + "' COLLATE eng_nocase", &error);
            ASSERT_TRUE(same) << error;
            // PostgreSQL sends a true boolean as the text t.
            EXPECT_EQ((*same)[0][0], PgCell("t")) << aggregate << " of group " << *got[i][0] << ": "
                                                  << *got[i][1] << " and " << *(*expected)[i][1];
        }
    }
}

}  // namespace
}  // namespace qvx::testing::sql
