// The rows of a SQLite query, each value as text (nullopt for null), for the
// oracle tests that compare the SQL processor with SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace qvx::testing::sql {

inline std::vector<std::vector<std::optional<std::string>>> SqliteRows(sqlite3* db,
                                                                       const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    std::vector<std::vector<std::optional<std::string>>> rows;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row.push_back(sqlite3_column_type(stmt, c) == SQLITE_NULL
                              ? std::nullopt
                              : std::optional<std::string>(
                                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace qvx::testing::sql
