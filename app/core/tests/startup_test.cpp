// The program's start on real database files: the first start makes the data
// folder and a seeded database, a second start opens it, a wrong password
// shows the engine's error and leaves the tables closed.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "app/core/heat_claims.h"
#include "app/core/live_settings.h"
#include "app/core/settings_file.h"
#include "app/core/starting_rows.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "engine/disk/disk_journal.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> Column(TQVXTable& table, const std::string& field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next())
        values.push_back(table.FieldByName(field).AsString());
    return values;
}

TEST_F(AppCoreTest, TheFirstStartMakesTheDataFolderAndASeededDatabase) {
    TDataMDL& module = Start();
    EXPECT_TRUE(outcome_.CreatedDatabase);
    struct stat status {};
    ASSERT_EQ(::stat(Paths().DataDir().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(Paths().DatabaseFile()));
    // Nothing but the database is left in the data folder.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Paths().DataDir()))
        files += entry.path().filename() != "Velkaro.kvb";
    EXPECT_EQ(files, 0);

    for (std::string_view name : kTableOpenOrder) EXPECT_TRUE(module.Table(name).Active()) << name;
    EXPECT_TRUE(module.MySQLMemTable().Active());

    module.Games().SetIndexName("key");
    std::vector<std::string> games;
    for (const TStartingGames& row : StartingGames()) games.push_back(std::to_string(row.Code));
    EXPECT_EQ(Column(module.Games(), "Code"), games);
    EXPECT_EQ(module.Events().RecordCount(), static_cast<int>(StartingEvents().size()));
    EXPECT_TRUE(module.Events().Locate("Code", Variant("4X400"), {}));
    EXPECT_TRUE(module.Events().FieldByName("IsRelay").AsBoolean());
    EXPECT_TRUE(module.Events().FieldByName("IsRace").AsBoolean());
    EXPECT_TRUE(module.Events().Locate("Code", Variant("LJ"), {}));
    EXPECT_FALSE(module.Events().FieldByName("IsRace").AsBoolean());
    EXPECT_EQ(module.Categories().RecordCount(), static_cast<int>(StartingCategories().size()));
    ASSERT_TRUE(module.Rounds().FindKey({Variant(1)}));
    EXPECT_EQ(module.Rounds().FieldByName("Round").AsString(), "FINAL");
    EXPECT_EQ(module.Athletes().RecordCount(), 0);
    EXPECT_EQ(module.MySQLMemTable().RecordCount(), 0);

    // The file has the scratch table too, and the module's file settings.
    std::vector<std::string> names;
    module.QVXDatabase1().GetTableNames(names);
    EXPECT_THAT(names, ::testing::Contains("AthletesResultsTemp"));
    EXPECT_EQ(names.size(), 14u);
    EXPECT_EQ(module.QVXDatabase1().Options().PageSize(), 4096);
    EXPECT_EQ(module.QVXDatabase1().Options().ExtentPageCount(), 8);
    EXPECT_EQ(module.QVXDatabase1().Options().MaxSessionCount(), 367);
}

// The first start makes the data folder and the database private to its
// user. The files made beside the database later (Settings.ini, the
// journal, the heats' lock file) take the database file's read and write
// bits, whatever the umask of whoever makes them: private while the
// database is, shared with the group once the database is.
TEST_F(AppCoreTest, FilesMadeBesideTheDatabaseTakeItsAccessWhateverTheUmask) {
    struct TUmask {
        mode_t Saved;
        ~TUmask() { ::umask(Saved); }
    } const restore{::umask(022)};
    const auto mode = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    TDataMDL& module = Start();
    TLiveSettings live;
    LoadSettingsOnShow(Paths().SettingsFile(), live);
    const std::string database = Paths().DatabaseFile();
    EXPECT_EQ(mode(Paths().DataDir()), 0700u);
    EXPECT_EQ(mode(database), 0600u);
    EXPECT_EQ(mode(Paths().SettingsFile()), 0600u);

    ASSERT_EQ(::chmod(database.c_str(), 0660), 0);
    ::umask(077);
    SaveSettingsWindowChoices(Paths().SettingsFile(), TDisplayChoices{}, live);
    EXPECT_EQ(mode(Paths().SettingsFile()), 0660u);
    THeatClaims claims(database);
    THeatKey heat;
    heat.Games = 14;
    heat.Event = "100M";
    ASSERT_TRUE(claims.Take(heat));
    EXPECT_EQ(mode(HeatClaimsFileName(database)), 0660u);
    module.Games().Append();
    module.Games().FieldByName("Code").SetAsInteger(50);
    module.Games().FieldByName("Game").SetAsString("Western Games");
    module.Games().Post();
    EXPECT_EQ(mode(TQVXDiskJournal::JournalPathFor(database)), 0660u);
}

TEST_F(AppCoreTest, ASecondStartOpensTheFileWithTheRowsOfTheFirst) {
    {
        TDataMDL& module = Start();
        TQVXTable& athletes = module.Athletes();
        athletes.Append();
        athletes.FieldByName("LastName").SetAsString("BERG");
        athletes.FieldByName("FirstName").SetAsString("Cid");
        athletes.FieldByName("LastFirst").SetAsString("BERG, Cid");
        athletes.FieldByName("Category").SetAsInteger(1);
        athletes.Post();
    }
    TDataMDL& module = Start();
    EXPECT_FALSE(outcome_.CreatedDatabase);
    EXPECT_EQ(Column(module.Athletes(), "LastFirst"), std::vector<std::string>{"BERG, Cid"});
    EXPECT_EQ(Column(module.MySQLMemTable(), "LastFirst"), std::vector<std::string>{"BERG, Cid"});
    EXPECT_EQ(module.Games().RecordCount(), static_cast<int>(StartingGames().size()))
        << "the starting rows are not added again";
}

TEST_F(AppCoreTest, AWrongPasswordShowsTheEnginesErrorAndLeavesTheTablesClosed) {
    Start();
    TDataMDL& module = Start(SecretBuffer(std::string_view("not the password")), true);
    EXPECT_FALSE(outcome_.CreatedDatabase);
    EXPECT_THAT(outcome_.Error, HasSubstr("Native error"));
    std::cout << "wrong password: " << outcome_.Error << "\n";
    for (std::string_view name : kTableOpenOrder) EXPECT_FALSE(module.Table(name).Active()) << name;
    EXPECT_FALSE(module.QVXDatabase1().Connected());
    EXPECT_TRUE(module.QVXDatabase1().CryptoParams().Password().empty());
    // The file is untouched: the right password still opens it.
    Start();
    EXPECT_EQ(module_->Events().RecordCount(), static_cast<int>(StartingEvents().size()));
}

}  // namespace
}  // namespace qvx::app::testing
