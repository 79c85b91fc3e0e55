// The SQLite side of the differential tests of the expression engine: the
// collations that call this engine's collation service, counts and seeds from
// the environment, and the loop that runs conditions of the shared generator
// (expr_oracle_generator.h) through both and compares what each makes of them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "engine/access/tests/expr_oracle_generator.h"
#include "platform/text/collation.h"

namespace qvx::testing {

// A count or seed from the environment, else the fallback.
inline uint64_t OracleEnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

inline int SqliteCollateCallback(void* ci, int na, const void* a, int nb, const void* b) {
    return CollateAnsi(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)),
                       ci != nullptr);
}

// QVX and QVXCI: this engine's collation, case-sensitive and not.
inline void AddSqliteCollations(sqlite3* db) {
    sqlite3_create_collation(db, "QVX", SQLITE_UTF8, nullptr, SqliteCollateCallback);
    sqlite3_create_collation(db, "QVXCI", SQLITE_UTF8, db, SqliteCollateCallback);
}

// The differential loop: `count` conditions from seeds seed, seed + 1, ...,
// case-insensitive on odd ones (`prepare` sets SQLite up for each); `ours` and
// `theirs` render what each side makes of the condition as one text. A
// condition our side raises on, or whose texts differ, is a failure; the loop
// stops after ten.
inline void RunExprOracle(uint64_t seed, uint64_t count, ExprOracleOptions options, int depth,
                          const std::function<void(bool caseInsensitive)>& prepare,
                          const std::function<std::string(const std::string&, bool)>& ours,
                          const std::function<std::string(const std::string&)>& theirs) {
    int failures = 0;
    for (uint64_t n = 0; n < count && failures < 10; ++n) {
        const bool ci = n % 2 == 1;
        prepare(ci);
        options.CaseInsensitive = ci;
        ExprOracleGenerator generator(seed + n, options);
        const OraclePair p = generator.Condition(depth);
        std::string mine;
        try {
            mine = ours(p.Ours, ci);
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << "condition " << n << " raised: " << e.what() << "\n  ours:   " << p.Ours;
            continue;
        }
        const std::string sqlite = theirs(p.Theirs);
        if (mine != sqlite) {
            ++failures;
            ADD_FAILURE() << "condition " << n << (ci ? " (case-insensitive)" : "")
                          << "\n  ours:   " << p.Ours << "\n  sqlite: " << p.Theirs
                          << "\n  ours gives:   " << mine << "\n  sqlite gives: " << sqlite;
        }
    }
}

}  // namespace qvx::testing
