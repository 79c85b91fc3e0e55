// The TEMP database and the life of its tables: names, the last cursor
// closing, deleting and freeing.
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/tests/temp_table_test_support.h"
#include "platform/os/clock.h"

namespace qvx::testing {
namespace {

using TempLifecycleTest = TempTableTest;

// Returns the names by value so that a test can compare the whole list in one expression.
std::vector<std::string> TableNames(TQVXDatabaseData& database) {
    std::vector<std::string> names;
    database.GetTableNames(names);
    return names;
}

TEST_F(TempLifecycleTest, TheDatabaseNamesEachNewTableAndTellsTheCursor) {
    EXPECT_EQ(Database->DatabaseName, "TEMP");
    TableCursor& cursor = NewCursor();
    // Creating the table object must replace this name with the generated one, which the cursor
    // then uses to find its table.
    cursor.TableName = "WHATEVER";
    TQVXTemporaryTableData& table = NewTableObject(cursor);
    const std::string suffix = "-" + std::to_string(GetCurrentThreadId());
    EXPECT_EQ(cursor.TableName, table.TableName());
    // With a start position of 0, rfind can match at the beginning only, which makes this a prefix
    // test.
    EXPECT_EQ(cursor.TableName.rfind("TEMPORARY_TABLE_", 0), 0u);
    EXPECT_EQ(cursor.TableName.substr(cursor.TableName.size() - suffix.size()), suffix);
    EXPECT_TRUE(Database->TableExists(cursor.TableName));
    EXPECT_TRUE(table.IsTemporaryTable());
    EXPECT_FALSE(table.IsInMemoryTable());
    EXPECT_EQ(table.GetTableID(), -1);
}

TEST_F(TempLifecycleTest, ClosingTheLastCursorDeletesTheTable) {
    TableCursor& first = CreateTable({.WithBLOB = true, .IndexColumns = {"NAME"}});
    TQVXTemporaryTableData& table = TableOf(first);
    const std::vector<uint8_t> value = Pattern(1500000, 1);  // its BLOB stream moves to a file
    for (int32_t id = 0; id < 12; ++id) Insert(first, id, "n", &value);
    // The name is copied because the table object is gone after the last Close, while the name is
    // still needed to ask the database about it.
    const std::string name = table.TableName();
    TableCursor& second = OpenAnother(table);

    // The first Close must leave records and indexes usable for the second cursor; only the second
    // Close removes the table and its name.
    Close(first);
    EXPECT_TRUE(Database->TableExists(name)) << "another cursor is still open";
    EXPECT_EQ(Walk(second).size(), 12u);
    Close(second);
    EXPECT_FALSE(Database->TableExists(name));
    EXPECT_TRUE(TableNames(*Database).empty());

    TableCursor& next = CreateTable();
    EXPECT_NE(next.TableName, name);
    EXPECT_EQ(TableNames(*Database), std::vector<std::string>{next.TableName});
}

TEST_F(TempLifecycleTest, ACursorThatIsLoadingLeavesTheTableInPlace) {
    TableCursor& cursor = CreateTable();
    const std::string name = cursor.TableName;
    // This is the only cursor, so without the flag the Close below would delete the table.
    cursor.LoadingFromStream = true;
    Close(cursor);
    EXPECT_TRUE(Database->TableExists(name));
}

TEST_F(TempLifecycleTest, ACursorWithoutSessionIsReportedAndTheTableStillGoes) {
    TableCursor& cursor = CreateTable();
    const std::string name = cursor.TableName;
    // Close reports the missing session with an error, but the error must not skip the deletion,
    // or the table would stay in the database with no cursor left to remove it.
    cursor.Session = nullptr;
    ExpectEngineError([&] { Close(cursor); }, 11631, "Nil pointer occured");
    EXPECT_FALSE(Database->TableExists(name));
}

TEST_F(TempLifecycleTest, DeleteTableFreesTheTableUnlessForcedPastOpenCursors) {
    TableCursor& cursor = CreateTable({.IndexColumns = {"NAME"}});
    TQVXTemporaryTableData& table = TableOf(cursor);
    Insert(cursor, 1, "a");
    const std::string name = table.TableName();

    // The last argument forces the deletion. With false and an open cursor the call is refused
    // before anything is touched, so the index is still there afterwards.
    ExpectEngineError([&] { table.DeleteTable(Session.get(), true, false); }, 20017,
                      "Cannot delete table '" + name + "'. Table is open by another dataset");
    EXPECT_TRUE(table.HasIndexes());

    // Forced while a cursor is open: the indexes go, the object stays for its cursor.
    table.DeleteTable(Session.get(), true, true);
    EXPECT_TRUE(Database->TableExists(name));
    EXPECT_FALSE(table.HasIndexes());
    EXPECT_EQ(table.PageManager->AllocatedPageCount(), 0);
    // The forced call left the object registered, so closing its last cursor is what finally
    // removes it.
    Close(cursor);
    EXPECT_FALSE(Database->TableExists(name));

    // A table without cursors is freed at once.
    TableCursor& unopened = NewCursor();
    TQVXTemporaryTableData& lone = NewTableObject(unopened);
    // Copied first, since DeleteTable frees the object that owns the name. No cursor has been
    // opened on it, and the call works without a session.
    const std::string other = lone.TableName();
    lone.DeleteTable(nullptr, true, false);
    EXPECT_FALSE(Database->TableExists(other));
}

TEST_F(TempLifecycleTest, PreparingToFreeReleasesEveryIndexPage) {
    TableCursor& cursor =
        CreateTable({.WithBLOB = true, .MaxInMemory = 2, .IndexColumns = {"NAME"}});
    const std::vector<uint8_t> value = Pattern(5000, 2);
    for (int32_t id = 0; id < 40; ++id) Insert(cursor, id, "n" + std::to_string(id), &value);
    TQVXTemporaryTableData& table = TableOf(cursor);
    // Makes sure there are pages to release; otherwise the zero expected after PrepareFree would
    // prove nothing.
    ASSERT_GT(table.PageManager->AllocatedPageCount(), 0);
    // PrepareFree empties the table but does not destroy it, so the reference can still be used
    // for the checks that follow.
    table.PrepareFree();
    EXPECT_EQ(table.PageManager->AllocatedPageCount(), 0);
    EXPECT_EQ(table.GetTableRecordCount(), 0);
    // The database frees the table although its cursor is still open.
    Database.reset();
}

TEST_F(TempLifecycleTest, TheEngineGetsItsTEMPDatabaseInstalled) {
    InstallTemporaryDatabase();
    TQVXDatabaseData* temp = EngineDatabases().TempDatabase();
    ASSERT_NE(temp, nullptr);
    EXPECT_NE(dynamic_cast<TQVXTemporaryDatabaseData*>(temp), nullptr);
    // The database is named "TEMP", so this lookup also shows that letter case is ignored.
    EXPECT_EQ(EngineDatabases().FindDatabase("temp"), temp);
    // Takes the database out of the engine again, so the registry is not left with it for tests
    // that run later in the same process.
    ResetEngine();
    EXPECT_EQ(EngineDatabases().TempDatabase(), nullptr);
}

}  // namespace
}  // namespace qvx::testing
