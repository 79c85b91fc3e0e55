/*
 * Checks how names for temporary tables are formed and kept unique. A name is a fixed prefix, a
 * drawn number, a dash and the current thread's ID, and drawing goes on until the database has no
 * table of that name. Two minimal classes supply a database that can hold named tables, and a
 * scripted draw makes collisions repeatable.
 */
#include "engine/storage/temp_table_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/table_data.h"
#include "platform/os/clock.h"

namespace qvx {
namespace {

class NamesDatabase : public TQVXDatabaseData {
  public:
    // Returns null because the tests build their tables themselves and hand them over with
    // AddTableData.
    TQVXTableData* CreateTableData(TQVXCursor&) override { return nullptr; }
};

class NamedTable : public TQVXTableData {
  public:
    NamedTable(TQVXDatabaseData* database, std::string_view name) : TQVXTableData(database) {
        SetTableName(name);
    }
    int64_t GetTableRecordCount() override { return 0; }
};

TEST(TemporaryTableNames, FormAndRange) {
    NamesDatabase database;
    const std::string name = NewTemporaryTableName(database);
    const std::string prefix = "TEMPORARY_TABLE_";
    const std::string suffix = "-" + std::to_string(GetCurrentThreadId());
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_GT(name.size(), prefix.size() + suffix.size());
    ASSERT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_LT(std::stoull(digits), 0x7FFFFFFFull);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(DrawTemporaryTableNumber(), 0x7FFFFFFFu);
}

// A name an open table already has (in any letter case) is drawn again.
TEST(TemporaryTableNames, TakenNamesAreDrawnAgain) {
    NamesDatabase database;
    const std::string thread = std::to_string(GetCurrentThreadId());
    database.AddTableData(new NamedTable(&database, "TEMPORARY_TABLE_5-" + thread));
    database.AddTableData(new NamedTable(&database, "temporary_table_6-" + thread));
    // 5 is taken, 6 is taken by the lower-case name, 5 is still taken when it comes again, and 7
    // is free. So exactly four draws are used.
    std::vector<uint32_t> draws = {5, 6, 5, 7};
    size_t next = 0;
    database.BeginAccess(true);
    const std::string name = NewTemporaryTableName(database, [&] { return draws[next++]; });
    database.EndAccess();
    EXPECT_EQ(name, "TEMPORARY_TABLE_7-" + thread);
    EXPECT_EQ(next, 4u);
}

}  // namespace
}  // namespace qvx
