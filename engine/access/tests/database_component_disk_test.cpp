// The database and session components on real disk files: creation with the
// component's settings, connecting again (the file's settings come back into
// the editors), encryption with a password (a wrong one is refused and leaves
// the component disconnected), and transactions that roll back and commit.
#include <gmock/gmock.h>

#include "engine/access/local_session.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/storage/database_data.h"
#include "engine/storage/page_manager.h"

namespace qvx::testing::table {
namespace {

using ::testing::ElementsAre;

class DiskDatabaseComponentTest : public TableComponentTest {
  protected:
    std::string DatabaseName() const override { return "RESULTS"; }

    // A second, disconnected component for the same file.
    TQVXDatabase& Another(const std::string& name, const std::string& password) {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName(name);
        ConfigureDiskFile(*database, "RESULTS", password);
        return *database;
    }

    TQVXTable& CreateStandard() {
        TQVXTable* table = NewTable("People", "PEOPLE");
        DefineStandard(*table);
        table->CreateTable();
        table->Open();
        return *table;
    }
};

TEST_F(DiskDatabaseComponentTest, ACreatedFileKeepsItsSettingsAndItsTables) {
    auto* database = new TQVXDatabase(owner_.get());
    database->SetDatabaseName("RESULTS");
    ConfigureDiskFile(*database, "RESULTS", "");
    database->Options().SetPageSize(8192);
    database->Options().SetMaxSessionCount(7);
    EXPECT_FALSE(database->DatabaseExists());
    database->CreateDatabase();
    EXPECT_TRUE(database->DatabaseExists());
    database->SetConnected(true);
    Fill(CreateStandard(), StandardRows());
    delete owner_->FindComponent("People");
    database->SetConnected(false);

    TQVXDatabase& again = Another("AGAIN", "");
    EXPECT_EQ(again.Options().PageSize(), TQVXOptionsEditor::kDefaultPageSize);
    again.SetConnected(true);
    EXPECT_EQ(again.Options().PageSize(), 8192) << "the file's settings come back";
    EXPECT_EQ(again.Options().MaxSessionCount(), 7);
    EXPECT_DOUBLE_EQ(again.FormatVersion(), kEngineVersion);
    std::vector<std::string> names;
    again.GetTableNames(names);
    EXPECT_THAT(names, ElementsAre("PEOPLE"));
    TQVXTable* table = NewTable("Again", "PEOPLE");
    table->SetDatabaseName("AGAIN");
    table->Open();
    EXPECT_THAT(IDs(*table), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(DiskDatabaseComponentTest, AnEncryptedFileOpensOnlyWithItsPassword) {
    TQVXDatabase& database = AddDiskDatabase("RESULTS", "s3cret pass");
    EXPECT_TRUE(database.LocalSession()->IsEncrypted());
    Fill(CreateStandard(), StandardRows());
    delete owner_->FindComponent("People");
    database.SetConnected(false);

    TQVXDatabase& wrong = Another("WRONG", "not the pass");
    EXPECT_THROW(wrong.SetConnected(true), EQVXException);
    EXPECT_FALSE(wrong.Connected()) << "a refused connect leaves no session";
    TQVXDatabase& plain = Another("PLAIN", "");
    EXPECT_THROW(plain.SetConnected(true), EQVXException);
    EXPECT_FALSE(plain.Connected());

    TQVXDatabase& right = Another("RIGHT", "s3cret pass");
    right.SetConnected(true);
    EXPECT_EQ(right.CryptoParams().CryptoAlgorithm, craRijndael_256) << "read back from the file";
    TQVXTable* table = NewTable("Again", "PEOPLE");
    table->SetDatabaseName("RIGHT");
    table->Open();
    EXPECT_THAT(IDs(*table), ElementsAre(1, 2, 3, 4, 5, 6));
    ASSERT_TRUE(table->Locate("NAME", Variant("eve"), {}));
    EXPECT_EQ(table->FieldByName("CITY").AsString(), "Oslo");
}

TEST_F(DiskDatabaseComponentTest, ATransactionRollsBackAndCommitsTheRowsOfItsTables) {
    TQVXDatabase& database = AddDiskDatabase("RESULTS");
    TQVXTable& table = CreateStandard();
    Fill(table, {{1, "ann", "Oslo", 3}});

    database.StartTransaction();
    EXPECT_TRUE(database.InTransaction());
    Fill(table, {{2, "bob", "Bergen", 1}, {3, "cid", "Oslo", 1}});
    table.First();
    table.Delete();
    EXPECT_THAT(IDs(table), ElementsAre(2, 3));
    database.Rollback();
    EXPECT_FALSE(database.InTransaction());
    table.Refresh();
    EXPECT_THAT(IDs(table), ElementsAre(1));

    database.StartTransaction();
    Fill(table, {{4, "dan", "Bergen", 2}});
    database.Commit();
    table.Close();
    database.SetConnected(false);
    database.SetConnected(true);
    table.Open();
    EXPECT_THAT(IDs(table), ElementsAre(1, 4));
}

// A new table filled inside a transaction gets its first index pages there;
// reading or setting a last auto-increment value before the commit must keep
// them (the state on the file still names no index page then). The keys are
// found after the commit, after the table opens again and after the file is
// connected again, on a plain and on an encrypted file.
class DiskTransactionIndexTest : public DiskDatabaseComponentTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(DiskTransactionIndexTest, KeysWrittenInATransactionAroundAnAutoIncrementValueAreFound) {
    TQVXDatabase& database = AddDiskDatabase("RESULTS", GetParam());
    TQVXTable& table = *NewTable("Counters", "COUNTERS");
    table.FieldDefs().Add("ID", ftAutoInc, 0, false);
    table.FieldDefs().Add("NAME", ftString, 20, false);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table.IndexDefs().Add("BY_NAME", "NAME", {});
    table.CreateTable();
    table.Open();

    database.StartTransaction();
    for (const char* name : {"cid", "ann", "bob"}) table.AppendRecord({Variant(), Variant(name)});
    EXPECT_EQ(table.GetLastAutoInc("ID"), 3);
    table.SetLastAutoInc(0, 10);
    database.Commit();

    const auto expectKeys = [&](const std::string& when) {
        SCOPED_TRACE(when);
        table.SetIndexName("PK");
        for (int32_t id = 1; id <= 3; ++id) EXPECT_TRUE(table.FindKey({Variant(id)})) << id;
        table.SetIndexName("BY_NAME");
        std::vector<std::string> names;
        for (table.First(); !table.Eof(); table.Next())
            names.push_back(table.FieldByName("NAME").AsString());
        EXPECT_THAT(names, ElementsAre("ann", "bob", "cid"));
    };
    expectKeys("after the commit");
    table.Close();
    table.Open();
    expectKeys("after the table opens again");
    table.Close();
    database.SetConnected(false);
    database.SetConnected(true);
    table.Open();
    expectKeys("after the file is connected again");
    table.AppendRecord({Variant(), Variant("dan")});
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 11) << "the value set in the transaction";
}

INSTANTIATE_TEST_SUITE_P(Files, DiskTransactionIndexTest, ::testing::Values("", "s3cret pass"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param == 0 ? "Plain" : "Encrypted");
                         });

// The memory the component gives the file's page cache, in clean pages of
// the file's page size, never fewer than the engine's 200.
TEST_F(DiskDatabaseComponentTest, ThePageCacheKeepsTheMemoryTheComponentGivesIt) {
    AddDiskDatabase("RESULTS").SetConnected(false);
    struct Case {
        int32_t Kilobytes;
        int32_t Pages;
    };
    int32_t n = 0;
    for (const Case c : {Case{kDefaultPageCacheSize, 16384}, Case{1024, 256}, Case{100, 200},
                         Case{-5, 200}}) {
        TQVXDatabase& database = Another("CACHE" + std::to_string(++n), "");
        database.PageCacheSize = c.Kilobytes;
        database.SetConnected(true);
        EXPECT_EQ(database.LocalSession()->DatabaseData->PageManager->MaxCachedPages, c.Pages)
            << c.Kilobytes;
        database.SetConnected(false);
    }
}

}  // namespace
}  // namespace qvx::testing::table
