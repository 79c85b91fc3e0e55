// The results schema as table components on a MEMORY database and on a disk
// file (plain and AES-256 encrypted): the thirteen tables with their stored
// fields and indexes, the ResultsMaster / ResultsDetails / RelayDetails
// master-detail chain, a lookup field, a few championships, heats and
// athletes, and what the windows do with them.
#include <gmock/gmock.h>

#include <map>

#include "app/core/results_schema.h"
#include "app/core/table_definitions.h"
#include "engine/access/local_cursor.h"
#include "engine/access/tests/table_component_test_support.h"
#include "platform/data/data_source.h"

namespace qvx::testing::table {
namespace {

using app::ResultsTables;
using app::TSchemaTable;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs each test once per store on the same tables and rows, so a difference between stores fails
// in that store's instance alone. The fixture creates the tables from their schema, links the
// details to their masters, opens everything and then appends rows through the components.
// Appending relies on the current record: a new heat becomes the master row that gives its result
// rows their key, and a result row does the same for its relay team. The codes the engine hands
// out are kept in the fixture for later rows and searches.
enum class DataModuleStore { Memory, Disk, DiskEncrypted };

// GoogleTest appends this to the test's name, so each result must be unique and made of letters,
// digits or underscores.
std::string StoreName(const ::testing::TestParamInfo<DataModuleStore>& info) {
    switch (info.param) {
        case DataModuleStore::Memory:
            return "Memory";
        case DataModuleStore::Disk:
            return "Disk";
        case DataModuleStore::DiskEncrypted:
            return "DiskEncrypted";
    }
    return "";
}

class ResultsTablesTest : public TableComponentTest,
                       public ::testing::WithParamInterface<DataModuleStore> {
  protected:
    // SetUp registers "RESULTS" under this same name, and the tests pass it to Database() to reach
    // the store they run on.
    std::string DatabaseName() const override {
        return GetParam() == DataModuleStore::Memory ? "MEMORY" : "RESULTS";
    }

    void SetUp() override {
        TableComponentTest::SetUp();
        // The disk database has to be added before the loop below creates tables in it. An empty
        // password stands for the plain file.
        if (GetParam() != DataModuleStore::Memory)
            AddDiskDatabase("RESULTS",
                            GetParam() == DataModuleStore::DiskEncrypted ? "athletics 2025" : "");
        for (const TSchemaTable& schema : ResultsTables()) {
            // Component names carry a prefix, such as QVXGames and DSGames, while the maps below
            // use the bare schema name.
            TQVXTable* table = NewTable(std::string("QVX") + schema.Name, schema.Name);
            // The definitions must be in place first, because CreateTable builds the table from
            // them.
            app::DefineTable(*table, schema);
            // As the tables of the results file: with the key and NOT NULL
            // constraints their definitions imply.
            table->CreateTable();
            // Tests the first character: an empty string selects the index by name instead. The
            // pointer itself must not be null.
            if (*schema.InitialIndexFields)
                table->SetIndexFieldNames(schema.InitialIndexFields);
            else
                table->SetIndexName(schema.InitialIndex);
            auto* source = new TDataSource(owner_.get());
            source->SetName(std::string("DS") + schema.Name);
            source->SetDataSet(table);
            tables_[schema.Name] = table;
            sources_[schema.Name] = source;
        }
        // Set before any table opens. The pairs go by position and not by name, as the heat number
        // is HeatGroupNo in the results but HGNo in RelayDetails. ResultsDetails is both a detail
        // here and the master of RelayDetails, whose link adds Cnt as the seventh field to pick
        // one result row.
        T("ResultsDetails").SetMasterSource(sources_["ResultsMaster"]);
        T("ResultsDetails").SetMasterFields("Games;Championship;Category;Event;Round;HeatGroupNo");
        T("RelayDetails").SetMasterSource(sources_["ResultsDetails"]);
        T("RelayDetails")
            .SetMasterFields("Games;Championship;Category;Event;Round;HeatGroupNo;Cnt");
        // The persistent fields have to exist before ResultsMaster is opened, and the lookup needs
        // the Categories table made in the loop above.
        AddCategoryNameLookup();
        // The main window's order.
        for (const char* name : {"Games", "Championship", "Events", "Categories", "Rounds",
                                 "FirstNamesHlp", "LastNamesHlp", "Countries", "Athletes",
                                 "ResultsMaster", "ResultsDetails", "RelayDetails", "AthletesRel"})
            T(name).Open();
        // Needs all tables open and linked, since the rows are appended through the components.
        FillData();
    }

    // An unknown name throws std::out_of_range here, where operator[] would insert a null pointer.
    TQVXTable& T(const std::string& name) { return *tables_.at(name); }

    // ResultsMaster with persistent fields for its table fields and the
    // lookup field CategoryName (10 of the 25 characters of Category).
    void AddCategoryNameLookup() {
        // A dataset with persistent fields makes no default ones, so without this loop the lookup
        // field would be the only field of the table.
        TQVXTable& master = T("ResultsMaster");
        for (int i = 0; i < master.FieldDefs().Count(); ++i)
            master.FieldDefs()[i].CreateField(owner_.get(), &master);
        auto* name = new TStringField(owner_.get());
        name->SetFieldName("CategoryName");
        // "Masters Women Over Forty" therefore reads as "Masters Wo", its first ten characters.
        name->SetSize(10);
        name->SetFieldKind(fkLookup);
        // Category means two things here: in ResultsMaster it is the number matched against Code,
        // and in Categories it is the text that the lookup returns.
        name->LookupDataSet = &T("Categories");
        name->KeyFields = "Category";
        name->LookupKeyFields = "Code";
        name->LookupResultField = "Category";
        name->SetDataSet(&master);
    }

    // Leaves the posted row current, which callers use to read back a code the engine assigned.
    void Add(const std::string& table, const std::vector<std::pair<std::string, Variant>>& values) {
        TQVXTable& t = T(table);
        t.Append();
        for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
        t.Post();
    }

    void FillData() {
        Add("Games", {{"Code", Variant(14)}, {"Game", Variant("Nordic Games")}});
        Add("Championship", {{"Games", Variant(14)},
                             {"No", Variant(1)},
                             {"Title", Variant("Oslo 2025")},
                             {"SerNo", Variant(1)}});
        // No Code was given above, so the value is read back from the row just posted. Heat needs
        // it for the master key.
        championship_ = T("Championship").FieldByName("Code").AsInteger();
        Add("Events", {{"Code", Variant("100M")},
                       {"Title", Variant("100 metres")},
                       {"IsRace", Variant(true)},
                       {"IsRelay", Variant(false)}});
        Add("Events", {{"Code", Variant("4X100")},
                       {"Title", Variant("4 x 100 metres")},
                       {"IsRace", Variant(true)},
                       {"IsRelay", Variant(true)}});
        Add("Categories",
            {{"Code", Variant(1)}, {"Category", Variant("Masters Women Over Forty")}});
        Add("Rounds", {{"Code", Variant(1)}, {"Round", Variant("Heats")}});
        for (const char* country : {"Norway", "Sweden"}) {
            // The abbreviations come out as "Nor" and "Swe".
            Add("Countries", {{"Country", Variant(country)},
                              {"Abbrv", Variant(std::string(country).substr(0, 3))}});
            countries_.push_back(T("Countries").FieldByName("Code").AsInteger());
        }
        // SMITH, SMITHSON and SMITT share their first four letters, so the searches in the tests
        // have to tell close names apart. The order here is the order of the codes and differs
        // from name order.
        const std::vector<std::pair<const char*, const char*>> athletes = {{"Ann", "SMITH"},
                                                                           {"Bo", "SMITHSON"},
                                                                           {"Cid", "BERG"},
                                                                           {"Dag", "ANDERSEN"},
                                                                           {"Eva", "SMITT"}};
        for (size_t i = 0; i < athletes.size(); ++i) {
            // Countries alternate: Ann, Cid and Eva get Norway, Bo and Dag get Sweden.
            const auto& [first, last] = athletes[i];
            Add("Athletes", {{"FirstName", Variant(first)},
                             {"LastName", Variant(last)},
                             {"LastFirst", Variant(std::string(last) + ", " + first)},
                             {"FirstLast", Variant(std::string(first) + ", " + last)},
                             {"Country", Variant(countries_[i % 2])},
                             {"Category", Variant(1)}});
            athletes_.push_back(T("Athletes").FieldByName("Code").AsInteger());
        }
        // Two heats of the 100 m with their rows, one relay heat with a team.
        for (int heat = 1; heat <= 2; ++heat) {
            // Must come before the rows, which take their key from the heat that is current.
            Heat("100M", heat);
            // Heat 1 gets three rows with athletes_[0] to athletes_[2], heat 2 gets two rows with
            // athletes_[1] and athletes_[2]. With the relay row that makes six result rows.
            for (int row = 1; row <= 4 - heat; ++row)
                Row(row, athletes_[static_cast<size_t>(row + heat - 2)],
                    "10." + std::to_string(row));
        }
        Heat("4X100", 1);
        // A relay result names no single athlete. It must be posted before the team, because it is
        // the master row from which RelayDetails takes its key.
        Row(1, std::nullopt, "40.1");
        T("RelayDetails").Append();
        T("RelayDetails").FieldByName("No").SetAsInteger(1);
        // Athlete1 to Athlete4 receive athletes_[0] to athletes_[3], all with the first country.
        for (int i = 1; i <= 4; ++i) {
            T("RelayDetails")
                .FieldByName("Athlete" + std::to_string(i))
                .SetAsInteger(athletes_[static_cast<size_t>(i - 1)]);
            T("RelayDetails")
                .FieldByName("Country" + std::to_string(i))
                .SetAsInteger(countries_[0]);
        }
        T("RelayDetails").Post();
    }

    void Heat(const char* event, int heat) {
        Add("ResultsMaster", {{"Games", Variant(14)},
                              {"Championship", Variant(championship_)},
                              {"Event", Variant(event)},
                              {"Category", Variant(1)},
                              {"Round", Variant(1)},
                              {"HeatGroupNo", Variant(heat)}});
    }
    // A result row of the current heat: the heat's key comes from the master.
    void Row(int cnt, std::optional<int32_t> athlete, const std::string& score) {
        TQVXTable& details = T("ResultsDetails");
        details.Append();
        details.FieldByName("Cnt").SetAsInteger(cnt);
        // Without an athlete the field is left unset.
        if (athlete) details.FieldByName("Athlete").SetAsInteger(*athlete);
        details.FieldByName("Country").SetAsInteger(countries_[0]);
        details.FieldByName("Score").SetAsString(score);
        details.Post();
    }

    // Moves the table's own cursor and leaves it at the end. On a linked detail table it returns
    // only the rows of the current master row, and on an empty one an empty list.
    std::vector<std::string> Column(TQVXTable& table, const std::string& field) {
        std::vector<std::string> values;
        for (table.First(); !table.Eof(); table.Next())
            values.push_back(table.FieldByName(field).AsString());
        return values;
    }

    // Plain pointers: the components are created with an owner, and the maps only find them by
    // name.
    std::map<std::string, TQVXTable*> tables_;
    std::map<std::string, TDataSource*> sources_;
    int32_t championship_ = 0;
    // Both are in the order of insertion, so countries_[0] is Norway and athletes_[2] is Cid BERG.
    std::vector<int32_t> countries_, athletes_;
};

TEST_P(ResultsTablesTest, EveryTableOpensWithItsStoredDefinitionsAndInitialIndex) {
    for (const TSchemaTable& schema : ResultsTables()) {
        SCOPED_TRACE(schema.Name);
        TQVXTable& table = T(schema.Name);
        EXPECT_TRUE(table.Active());
        // The lookup field CategoryName is a field object and not a stored definition, so
        // ResultsMaster matches its schema too.
        EXPECT_EQ(table.FieldDefs().Count(), static_cast<int>(schema.Fields.size()));
        EXPECT_EQ(table.IndexDefs().Count(), static_cast<int>(schema.Indexes.size()));
        EXPECT_GT(table.IndexFieldCount(), 0);
        EXPECT_TRUE(Database(DatabaseName()).TableExists(schema.Name));
    }
    EXPECT_EQ(T("ResultsDetails").Cursor()->IndexName, "key");
    EXPECT_EQ(T("RelayDetails").Cursor()->IndexName, "key");
    // Holds because FillData has left the cursor on the last athlete it added.
    EXPECT_EQ(T("Athletes").FieldByName("Code").AsInteger(), athletes_.back());
    EXPECT_EQ(athletes_, (std::vector<int32_t>{1, 2, 3, 4, 5})) << "auto-increment codes";
}

TEST_P(ResultsTablesTest, ScrollingTheHeatsShowsTheirRowsAndTheRelayTeam) {
    TQVXTable& master = T("ResultsMaster");
    TQVXTable& details = T("ResultsDetails");
    master.First();
    EXPECT_EQ(master.FieldByName("Event").AsString(), "100M");
    EXPECT_EQ(master.FieldByName("CategoryName").AsString(), "Masters Wo")
        << "cut to the field's size";
    // Reading the details leaves the master where it is, so the next step goes on from heat 1.
    EXPECT_THAT(Column(details, "Score"), ElementsAre("10.1", "10.2", "10.3"));
    EXPECT_THAT(Column(details, "HeatGroupNo"), ElementsAre("1", "1", "1"));
    // Moving the master is enough: the detail table shows the rows of heat 2 without another call.
    master.Next();
    EXPECT_THAT(Column(details, "Score"), ElementsAre("10.1", "10.2"));
    EXPECT_EQ(T("RelayDetails").RecordCount(), 0);
    master.Next();
    EXPECT_EQ(master.FieldByName("Event").AsString(), "4X100");
    EXPECT_THAT(Column(details, "Score"), ElementsAre("40.1"));
    TQVXTable& relay = T("RelayDetails");
    // An assertion, because the checks below read the current relay row.
    ASSERT_EQ(relay.RecordCount(), 1);
    // The relay row took the result row's seven key values.
    EXPECT_EQ(relay.FieldByName("HGNo").AsInteger(), 1);
    EXPECT_EQ(relay.FieldByName("Cnt").AsInteger(), 1);
    EXPECT_EQ(relay.FieldByName("Event").AsString(), "4X100");
    EXPECT_EQ(relay.FieldByName("Championship").AsInteger(), championship_);
    EXPECT_EQ(relay.FieldByName("Athlete4").AsInteger(), athletes_[3]);
}

TEST_P(ResultsTablesTest, ARangeOnASharedTableIsSetAndCancelled) {
    TQVXTable& athletes = T("Athletes");
    // Chosen before the range is set, as range values apply to the fields of the active index.
    athletes.SetIndexName("key_country");
    // Equal ends keep just the rows of Sweden. Dag comes before Bo although Bo was added first, so
    // the index orders by name within a country.
    athletes.SetRange({Variant(countries_[1])}, {Variant(countries_[1])});
    EXPECT_THAT(Column(athletes, "LastName"), ElementsAre("ANDERSEN", "SMITHSON"));
    // Lifts the limit, so the count and the name list below cover all five athletes again.
    athletes.CancelRange();
    EXPECT_EQ(athletes.RecordCount(), 5);
    athletes.SetIndexName("key_name");
    EXPECT_THAT(Column(athletes, "LastName"),
                ElementsAre("ANDERSEN", "BERG", "SMITH", "SMITHSON", "SMITT"));
}

TEST_P(ResultsTablesTest, AthletesAreFoundByLocateAndByNearestKey) {
    TQVXTable& athletes = T("Athletes");
    EXPECT_TRUE(athletes.Locate("LastName", Variant("berg"), {loCaseInsensitive}));
    EXPECT_EQ(athletes.FieldByName("FirstName").AsString(), "Cid");
    // Only SMITHSON begins with "smiths" when case is ignored; SMITH is too short and SMITT
    // differs at the fifth letter.
    EXPECT_TRUE(athletes.Locate("LastName", Variant("smiths"), {loCaseInsensitive, loPartialKey}));
    EXPECT_EQ(athletes.FieldByName("FirstName").AsString(), "Bo");
    EXPECT_FALSE(athletes.Locate("LastName", Variant("smiths"), {loPartialKey})) << "case counts";

    athletes.SetIndexName("key_name");
    // From here the assignment fills the search key and does not edit the current athlete.
    athletes.SetKey();
    athletes.FieldByName("LastFirst").SetAsString("SMITT");
    // Goes to the first key not below the one given. "SMITHSON, Bo" sorts before "SMITT", so the
    // search lands on "SMITT, Eva".
    athletes.GotoNearest();
    EXPECT_EQ(athletes.FieldByName("LastFirst").AsString(), "SMITT, Eva");
    // FindKey compares with the active index, so a search by code needs the index on Code.
    athletes.SetIndexName("key");
    EXPECT_TRUE(athletes.FindKey({Variant(athletes_[2])}));
    EXPECT_EQ(athletes.FieldByName("LastName").AsString(), "BERG");
}

TEST_P(ResultsTablesTest, ARowThatBreaksAKeyIsRefusedWithTheDatasetError) {
    TQVXTable& categories = T("Categories");
    categories.Append();
    // FillData has already used code 1, so Post must fail.
    categories.FieldByName("Code").SetAsInteger(1);
    categories.FieldByName("Category").SetAsString("Again");
    // The framework's dataset error (an engine error would read "EQVXException: ...").
    EXPECT_THAT(DatabaseErrorOf([&] { categories.Post(); }),
                HasSubstr("Primary Key constraint 'key' violated. Duplicate found."));
    EXPECT_EQ(categories.State(), dsInsert) << "the row stays for the user to mend";
    // Drops the refused row, after which only the original category is counted.
    categories.Cancel();
    EXPECT_EQ(categories.RecordCount(), 1);
}

TEST_P(ResultsTablesTest, AthletesAreRestructuredWithTheirRowsAndEveryRowIsFoundAgain) {
    TQVXTable& athletes = T("Athletes");
    // The new field is added to the restructure definitions, so the table itself stays as it is
    // until RestructureTable runs.
    TQVXAdvFieldDef& born = *athletes.RestructureFieldDefs().Add();
    born.Name = "Born";
    born.DataType = athletes.RestructureFieldDefs().Find("Country")->DataType;
    // The table is closed for the restructuring and opened again to pick up the new field.
    athletes.Close();
    std::string log;
    ASSERT_TRUE(athletes.RestructureTable(log)) << log;
    athletes.Open();
    EXPECT_NE(athletes.FindField("Born"), nullptr);
    athletes.SetIndexName("key");
    // Finding each old code through the index shows that the codes were kept and that the index
    // leads to the copied rows.
    for (const int32_t code : athletes_) {
        ASSERT_TRUE(athletes.FindKey({Variant(code)})) << code;
        EXPECT_EQ(athletes.FieldByName("Category").AsInteger(), 1);
    }
    EXPECT_EQ(athletes.RecordCount(), 5);
    // Code is left out, so the engine assigns it: after 1 to 5 the next one is 6.
    Add("Athletes", {{"LastName", Variant("NEW")}, {"Category", Variant(1)}});
    EXPECT_EQ(athletes.FieldByName("Code").AsInteger(), 6) << "codes go on after the copied ones";
}

TEST_P(ResultsTablesTest, EveryRowIsThereAgainAfterTheDatabaseIsClosedAndReopened) {
    // Every row of the detail tables, not only the current heat's.
    T("ResultsDetails").SetMasterSource(nullptr);
    // Both links have to go, or the snapshots would hold just the rows under the current master
    // row.
    T("RelayDetails").SetMasterSource(nullptr);
    std::map<std::string, std::vector<std::string>> before;
    const auto snapshot = [&](std::map<std::string, std::vector<std::string>>& rows) {
        for (const TSchemaTable& schema : ResultsTables()) {
            TQVXTable& table = T(schema.Name);
            // A fixed index gives both snapshots the same row order, without which equal rows
            // could compare as different. FirstNamesHlp spells its index "Key", so it is selected
            // separately on the next line.
            table.SetIndexName("key");
            if (std::string(schema.Name) == "FirstNamesHlp") table.SetIndexName("Key");
            for (table.First(); !table.Eof(); table.Next()) {
                std::string row;
                // Only stored fields are compared. CategoryName is skipped, as it is looked up and
                // not part of the row.
                for (int i = 0; i < table.FieldCount(); ++i)
                    if (table.Fields()[i]->FieldKind() == fkData)
                        row += table.Fields()[i]->AsString() + "|";
                // A table without rows gets no entry in the map, so one that lost all its rows
                // would show as a missing entry in the comparison.
                rows[schema.Name].push_back(row);
            }
        }
    };
    snapshot(before);
    // All tables are closed before the connection drops and opened again once it is back. The
    // MEMORY database goes through the same steps and has to keep its rows as well.
    for (const TSchemaTable& schema : ResultsTables()) T(schema.Name).Close();
    TQVXDatabase& database = Database(DatabaseName());
    database.SetConnected(false);
    database.SetConnected(true);
    for (const TSchemaTable& schema : ResultsTables()) T(schema.Name).Open();
    std::map<std::string, std::vector<std::string>> after;
    snapshot(after);
    EXPECT_EQ(after, before);
    // These counts rule out two empty snapshots passing as equal. They follow the comparison
    // because operator[] would add an entry to the map for a missing table.
    EXPECT_EQ(before["Athletes"].size(), 5u);
    EXPECT_EQ(before["ResultsDetails"].size(), 6u);
}

// Without this no test of the suite would run. Each gets a Memory, a Disk and a DiskEncrypted
// instance, named by StoreName.
INSTANTIATE_TEST_SUITE_P(Stores, ResultsTablesTest,
                         ::testing::Values(DataModuleStore::Memory, DataModuleStore::Disk,
                                           DataModuleStore::DiskEncrypted),
                         StoreName);

}  // namespace
}  // namespace qvx::testing::table
