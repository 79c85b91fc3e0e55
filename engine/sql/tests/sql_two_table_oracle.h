// The oracle fixture of statements over two tables, A and B, of the same
// columns (ID unique, I, W without nulls, S text) and other seeded rows, made
// alike in this engine and in SQLite: in MEMORY (SQLite in memory) or in a
// disk database (SQLite in a file beside it). And the loop that compares
// generated statements.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "engine/sql/tests/sql_oracle_comparer.h"
#include "engine/sql/tests/sql_oracle_loader.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql::oracle {

// The number in the environment variable, or the fallback.
inline uint64_t OracleEnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

inline OracleTableSpec TwoTableSpec(const std::string& name, int rows) {
    return {name,
            {{"ID", ColumnKind::Integer, 0, false, true},
             {"I", ColumnKind::Integer},
             {"W", ColumnKind::Integer, 0, false},
             {"S", ColumnKind::Text, 8}},
            {},
            rows};
}

// Compares count statements of next() (an OracleStatement each); at most ten
// differences are reported.
template <class Next>
void CompareGenerated(OracleComparer& comparer, uint64_t count, Next next) {
    int failures = 0;
    for (uint64_t n = 0; n < count && failures < 10; ++n) {
        const OracleStatement s = next();
        const std::string differences = comparer.Compare(s);
        if (differences.empty()) continue;
        ++failures;
        ADD_FAILURE() << "statement " << n << "\n  ours:   " << s.Ours << "\n  sqlite: " << s.Theirs
                      << "\n" << differences;
    }
}

class TwoTableOracleTest : public SqlTest, public ::testing::WithParamInterface<TableKind> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        const bool disk = OnDisk(GetParam());
        const std::string file = disk ? dir_.File("two_tables.sqlite") : ":memory:";
        ASSERT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        database_ = disk ? "RESULTS" : "MEMORY";
        if (disk) AddDiskDatabase("RESULTS");
        const uint64_t seed = OracleEnvNumber("QVX_SQL_ORACLE_SEED", 20260401);
        for (const char* name : {"A", "B"}) {
            auto* table = new TQVXTable(owner_.get());
            table->SetDatabaseName(database_);
            table->SetTableName(name);
            OracleTableSpec spec = TwoTableSpec(name, 40);
            spec.Indexes = IndexesOf(name);
            OracleLoader(db_).Load(spec, *table, disk, seed + name[0]);
        }
    }
    // The indexes a test gives table A or B (on both sides); none by default.
    virtual std::vector<OracleIndex> IndexesOf(const std::string& table) const {
        static_cast<void>(table);
        return {};
    }
    void TearDown() override {
        sqlite3_close(db_);
        SqlTest::TearDown();
    }

    sqlite3* db_ = nullptr;
    std::string database_;
};

}  // namespace qvx::testing::sql::oracle
