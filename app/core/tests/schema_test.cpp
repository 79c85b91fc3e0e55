// The schema a first start writes into the database file and the data
// module's components, checked against the tables, fields and indexes the
// application is meant to have, written out here by hand table by table
// (never read back from the code under test).
#include <gmock/gmock.h>

#include <map>
#include <sstream>

#include "app/core/tests/app_core_test_support.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/data/data_source.h"

namespace qvx::app::testing {
namespace {

// Compares the application's schema with tables of expected text. The definitions found in the
// database file and in the data module's components are rendered into a compact notation and
// matched as whole strings, so order and letter case count as much as content. The same expected
// entries serve twice: once against the file, through bare table components, and once against the
// module's own components with their indexes, data sources and master links. Lookup fields and the
// database settings have expectations of their own. The file checks need a started module, because
// the bare components reach the database by its name.
struct ExpectedTable {
    const char* Name;
    // The component's initial index: a name, or a field list when it holds ';'.
    const char* InitialIndex;
    // "name:type" separated by blanks; type I integer, A auto-increment,
    // C<n> fixed char, S<n> string, B boolean, D date, M memo, G graphic; a
    // trailing "!" marks a required field.
    const char* Fields;
    // "name=fields[/p][/u][/c]" separated by blanks (p primary, u unique,
    // c case-insensitive).
    const char* Indexes;
};

// clang-format off
const ExpectedTable kExpected[] = {
    {"Games", "key2", "Code:I! Game:C50! Logo:G Comments:M", "key=Code/p/u key2=Game"},
    {"Championship", "Key_games",
     "Games:I! No:I! Title:C50 Year:I City:C30 DateStart:D DateEnd:D Logo:G Comments:M Code:A! SerNo:I!",
     "key=Code/p/u Key_games=Games;No;SerNo"},
    {"Events", "key", "Code:C10! Title:C30! IsRace:B! IsRelay:B!", "key=Code/p/u"},
    {"Categories", "key", "Code:I! Category:C25!", "key=Code/p/u"},
    {"Rounds", "key", "Code:I! Round:C25!", "key=Code/p/u"},
    {"FirstNamesHlp", "Key", "FirstName:C20!", "Key=FirstName/p"},
    {"LastNamesHlp", "key", "LastName:C30!", "key=LastName/p"},
    {"Countries", "key_country", "Code:A! Country:C30! Abbrv:C3 Flag:G Comments:M",
     "key=Code/p/u key_country=Country key_abbrv=Abbrv"},
    {"Athletes", "key_name",
     "Code:A! FirstName:C20 Country:I Comments:M LastName:C30! LastFirst:C50 FirstLast:C50 Pic:G Category:I!",
     "key=Code/p/u key_name=LastFirst Key_firstLast=FirstLast key_last=LastName key_country=Country;LastName"},
    {"ResultsMaster", "key",
     "Games:I! Championship:I! Event:C10! Category:I! Round:I! HeatGroupNo:I! DateEvent:D Wind:C10 Comments:M",
     "key=Games;Championship;Category;Event;Round;HeatGroupNo/p/u key_event=Games;Event;Category;Round "
     "key_date=Games;Championship;DateEvent;Category;Event;Round;HeatGroupNo"},
    {"ResultsDetails", "Games;Championship;Category;Event;Round;HeatGroupNo",
     "Games:I! Championship:I! Event:C10! Category:I! Round:I! HeatGroupNo:I! Cnt:I! Position:I Athlete:I "
     "Country:I! Score:C10 Comments:C40",
     "key=Games;Championship;Category;Event;Round;HeatGroupNo;Cnt/p/u "
     "key_athlete=Athlete;Games;Championship;Event;Category;Round;HeatGroupNo "
     "key_country=Country;Games;Championship;Category;Event;Round;HeatGroupNo "
     "key_position=Games;Championship;Category;Event;Round;HeatGroupNo;Position"},
    {"AthletesRel", "key", "AthleteI:I! AthleteII:I! Comments:M PreferedName:C50",
     "key=AthleteI;AthleteII/p/u key_2=AthleteII;AthleteI"},
    {"RelayDetails", "Games;Championship;Category;Event;Round;HGNo;Cnt",
     "Games:I! Championship:I! Event:C10! Category:I! Round:I! HGNo:I! Cnt:I! No:I! Athlete1:I Country1:I "
     "Athlete2:I Country2:I Athlete3:I Country3:I Athlete4:I Country4:I",
     "key=Games;Championship;Category;Event;Round;HGNo;Cnt;No/p/u "
     "key_ath1=Athlete1;Games;Championship;Event;Category;Round;HGNo;Cnt "
     "key_ath2=Athlete2;Games;Championship;Event;Category;Round;HGNo;Cnt "
     "Key_ath3=Athlete3;Games;Championship;Event;Category;Round;HGNo;Cnt "
     "Key_ath4=Athlete4;Games;Championship;Event;Category;Round;HGNo;Cnt"},
};

// The athlete report's scratch table: its fields, and its key widened by
// Category, HeatGroupNo, Cnt and AthleteII after the report's five fields.
const ExpectedTable kScratch = {
    "AthletesResultsTemp", "key",
    "Athlete:I! Games:I! Championship:I! Event:C10! Category:I! Round:I! HeatGroupNo:I Cnt:I "
    "Position:I Country:I Score:C10 Comments:C40 AthleteII:I!",
    "key=Athlete;Games;Championship;Event;Round;Category;HeatGroupNo;Cnt;AthleteII/p/u"};

// Expected definitions of the in-memory athlete list, kept apart from the file's tables because it
// belongs to another database. The index text says Code while the field text says code; both are
// compared exactly, so the spelling must stay as it is.
const ExpectedTable kAthletesSorted = {
    "AthletesSorted", "ByLastFirst", "code:I firstLast:S50 LastFirst:S50",
    "PrimaryKey=Code/p ByfirstLast=firstLast/c ByLastFirst=LastFirst/c"};

// Lookup fields: table, field (size), key field, source table (by Code), result field.
struct ExpectedLookup {
    // Table that owns the lookup field; the field's component name is built as QVX + table +
    // field, for example QVXResultsMasterGamesName.
    const char* Table;
    const char* Field;
    // Size of the lookup field itself, which need not equal that of the field it shows: RoundName
    // has 30 where Rounds.Round has 25.
    int Size;
    // Field of the owning table whose value is looked up in the source's Code.
    const char* KeyField;
    const char* Source;
    const char* Result;
};
// Five entries for ResultsMaster, six for ResultsDetails and twelve for RelayDetails. The lookup
// test also counts them per table, so a lookup field added to one of these tables needs an entry
// here.
const ExpectedLookup kLookups[] = {
    {"ResultsMaster", "GamesName", 50, "Games", "Games", "Game"},
    {"ResultsMaster", "ChampionshipName", 50, "Championship", "Championship", "Title"},
    {"ResultsMaster", "EventName", 30, "Event", "Events", "Title"},
    {"ResultsMaster", "CategoryName", 10, "Category", "Categories", "Category"},
    {"ResultsMaster", "RoundName", 30, "Round", "Rounds", "Round"},
    {"ResultsDetails", "FirstName", 20, "Athlete", "Athletes", "FirstName"},
    {"ResultsDetails", "LastName", 30, "Athlete", "Athletes", "LastName"},
    {"ResultsDetails", "CountryName", 30, "Country", "Countries", "Country"},
    {"ResultsDetails", "LastFirst", 50, "Athlete", "Athletes", "LastFirst"},
    {"ResultsDetails", "FirstLast", 50, "Athlete", "Athletes", "FirstLast"},
    {"ResultsDetails", "CountryAbbrv", 3, "Country", "Countries", "Abbrv"},
    {"RelayDetails", "Athlete1Last", 30, "Athlete1", "Athletes", "LastName"},
    {"RelayDetails", "Athlete2Last", 30, "Athlete2", "Athletes", "LastName"},
    {"RelayDetails", "Athlete3Last", 30, "Athlete3", "Athletes", "LastName"},
    {"RelayDetails", "Athlete4Last", 30, "Athlete4", "Athletes", "LastName"},
    {"RelayDetails", "Athlete1First", 20, "Athlete1", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete2First", 20, "Athlete2", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete3First", 20, "Athlete3", "Athletes", "FirstName"},
    {"RelayDetails", "Athlete4First", 20, "Athlete4", "Athletes", "FirstName"},
    {"RelayDetails", "Country1Abbrv", 3, "Country1", "Countries", "Abbrv"},
    {"RelayDetails", "Country2Abbrv", 3, "Country2", "Countries", "Abbrv"},
    {"RelayDetails", "Country3Abbrv", 3, "Country3", "Countries", "Abbrv"},
    {"RelayDetails", "Country4Abbrv", 3, "Country4", "Countries", "Abbrv"},
};
// clang-format on


std::string TypeText(TFieldType type, int32_t size) {
    // Only the two text types carry a size, so a fixed char field of 50 becomes "C50" while an
    // integer is plain "I".
    switch (type) {
        case ftInteger: return "I";
        case ftAutoInc: return "A";
        case ftFixedChar: return "C" + std::to_string(size);
        case ftString: return "S" + std::to_string(size);
        case ftBoolean: return "B";
        case ftDate: return "D";
        case ftMemo: return "M";
        case ftGraphic: return "G";
        // A type outside the notation turns into "?" and its number. No expected text contains
        // "?", so such a field fails the comparison and the message shows which type it was.
        default: return "?" + std::to_string(static_cast<int>(type));
    }
}

// A table's field and index definitions in the notation above.
std::string FieldsText(TQVXTable& table) {
    // Fields appear in definition order, joined by single blanks, so a moved field fails just like
    // a changed one. The first two fields of Games give "Code:I! Game:C50!".
    std::string text;
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        const TFieldDef& def = table.FieldDefs()[i];
        text += (i ? " " : "") + def.Name() + ":" + TypeText(def.DataType, def.Size) +
                (def.Required ? "!" : "");
    }
    return text;
}
std::string IndexesText(TQVXTable& table) {
    std::string text;
    for (int i = 0; i < table.IndexDefs().Count(); ++i) {
        const TIndexDef& def = table.IndexDefs()[i];
        text += (i ? " " : "") + def.Name() + "=" + def.Fields;
        // The suffixes are always added in the order p, u, c, and the expected texts must use the
        // same order: a primary unique index on Code reads "key=Code/p/u".
        if (def.Options.Contains(ixPrimary)) text += "/p";
        if (def.Options.Contains(ixUnique)) text += "/u";
        // Case-insensitivity can be set for the index as a whole or through a list of fields; both
        // end up as the same "/c", so the notation does not tell them apart.
        if (def.Options.Contains(ixCaseInsensitive) || !def.CaseInsFields.empty()) text += "/c";
    }
    return text;
}

// The definitions the file holds for a table, through a component that
// brings none of its own.
void ExpectStoredTable(const ExpectedTable& expected) {
    // Adds the table's name to each failure below, as the compared texts do not contain it.
    SCOPED_TRACE(expected.Name);
    TQVXTable table(nullptr);
    // The database name ties this component to the module's open connection, so a module must have
    // been started before the call and still be alive.
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(expected.Name);
    // No definitions were assigned to this component, so what it lists after opening comes from
    // the file and not from the code that declares the schema.
    table.Open();
    EXPECT_EQ(FieldsText(table), expected.Fields);
    // The index definitions are refreshed explicitly before they are read; the field definitions
    // above are read straight after opening.
    table.IndexDefs().Update();
    EXPECT_EQ(IndexesText(table), expected.Indexes);
}

class SchemaTest : public AppCoreTest {};

// Start runs on an empty data directory here, so the file examined is the one the first start
// creates.
TEST_F(SchemaTest, TheFileHoldsEveryTableOfTheSchemaAsSpecified) {
    TDataMDL& module = Start();
    std::vector<std::string> names;
    module.QVXDatabase1().GetTableNames(names);
    // The scratch table is added by hand because it is not in the main list, whose entries must
    // each have a component and a data source in the module. With the 13 listed tables that makes
    // 14 names.
    std::vector<std::string> expectedNames = {kScratch.Name};
    for (const ExpectedTable& table : kExpected) expectedNames.push_back(table.Name);
    // The order of the names does not matter, but a table too many fails as well as one too few.
    EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expectedNames));
    for (const ExpectedTable& table : kExpected) ExpectStoredTable(table);
    ExpectStoredTable(kScratch);
}

// Covers what the module's components carry themselves: names, open modes, initial index,
// definitions and links between them. The file's own copy of the definitions is the subject of the
// test before.
TEST_F(SchemaTest, TheComponentsAreNamedAndOpenedAsSpecified) {
    TDataMDL& module = Start();
    for (const ExpectedTable& expected : kExpected) {
        SCOPED_TRACE(expected.Name);
        TQVXTable& table = module.Table(expected.Name);
        EXPECT_EQ(table.Name(), std::string("QVX") + expected.Name);
        // Compares addresses, so the component found by name has to be the very object the
        // accessor returns, not a second one with the same name.
        EXPECT_EQ(module.FindComponent(std::string("QVX") + expected.Name), &table);
        // The name is spelled out rather than taken from the constant, so that changing the
        // constant is noticed here.
        EXPECT_EQ(table.DatabaseName(), "QuorvexDB_1468365552-1808");
        EXPECT_TRUE(table.StoreDefs);
        EXPECT_FALSE(table.ReadOnly());
        EXPECT_FALSE(table.Exclusive());
        EXPECT_EQ(table.MemoryTableAllocBy, 1000);
        const std::string initial = expected.InitialIndex;
        // A semicolon marks a field list, which the component holds in IndexFieldNames; otherwise
        // the text is an index name. Championship expects the index Key_games, RelayDetails a list
        // of seven fields.
        if (initial.find(';') != std::string::npos)
            EXPECT_EQ(table.IndexFieldNames(), initial);
        else
            EXPECT_EQ(table.IndexName(), initial);
        EXPECT_EQ(FieldsText(table), expected.Fields) << "the component's stored definitions";
        EXPECT_EQ(IndexesText(table), expected.Indexes);
        TDataSource& source = module.Source(expected.Name);
        EXPECT_EQ(source.Name(), std::string("DS") + expected.Name);
        // Each data source must point at the module's own table of the same name, as the master
        // links further down go through these sources.
        EXPECT_EQ(source.DataSet(), &table);
    }
    // Persistent fields, named QVX + table + field, in these five tables only.
    for (const char* name : {"Events", "Countries", "ResultsMaster", "ResultsDetails", "RelayDetails"}) {
        TQVXTable& table = module.Table(name);
        // Walks the stored definitions only, so lookup fields are not covered here; they have
        // their own test.
        for (int i = 0; i < table.FieldDefs().Count(); ++i) {
            const std::string field = table.FieldDefs()[i].Name();
            // The field component found by name, such as QVXEventsCode, must be the same object
            // the table hands out for that field.
            EXPECT_EQ(module.FindComponent(std::string("QVX") + name + field),
                      &table.FieldByName(field))
                << name << "." << field;
        }
    }
    // Two samples from tables outside the list: their fields must not be found as components of
    // the module.
    EXPECT_EQ(module.FindComponent("QVXGamesCode"), nullptr);
    EXPECT_EQ(module.FindComponent("QVXAthletesCode"), nullptr);

    // Master-detail.
    EXPECT_EQ(module.ResultsDetails().MasterSource(), &module.Source("ResultsMaster"));
    // These six fields are also the detail table's initial index, in the same order.
    EXPECT_EQ(module.ResultsDetails().MasterFields(),
              "Games;Championship;Category;Event;Round;HeatGroupNo");
    // The chain goes one level further: a heat selects its result rows, and the current result row
    // selects its relay teams.
    EXPECT_EQ(module.RelayDetails().MasterSource(), &module.Source("ResultsDetails"));
    // The relay table calls the heat number HGNo, while these are the master's field names. They
    // pair with the initial index of RelayDetails by position, sixth with sixth, so both lists
    // must keep the same order.
    EXPECT_EQ(module.RelayDetails().MasterFields(),
              "Games;Championship;Category;Event;Round;HeatGroupNo;Cnt");

    // The in-memory mirror.
    TQVXTable& mirror = module.MySQLMemTable();
    EXPECT_EQ(mirror.Name(), "MySQLMemTable");
    // The mirror lives in the in-memory database, so it does not appear among the file's table
    // names checked earlier.
    EXPECT_EQ(mirror.DatabaseName(), "MEMORY");
    EXPECT_EQ(mirror.TableName(), "AthletesSorted");
    EXPECT_EQ(mirror.IndexName(), "ByLastFirst");
    EXPECT_EQ(FieldsText(mirror), kAthletesSorted.Fields);
    EXPECT_EQ(IndexesText(mirror), kAthletesSorted.Indexes);
    EXPECT_EQ(module.DSMySQLMemTable().Name(), "DSMySQLMemTable");
    EXPECT_EQ(module.DSMySQLMemTable().DataSet(), &mirror);
}

TEST_F(SchemaTest, LookupFieldsAreDefinedAsSpecified) {
    TDataMDL& module = Start();
    // Counts the expected lookup fields of each table for the total at the end.
    std::map<std::string, int> lookupsPerTable;
    for (const ExpectedLookup& lookup : kLookups) {
        SCOPED_TRACE(std::string(lookup.Table) + "." + lookup.Field);
        TQVXTable& table = module.Table(lookup.Table);
        TField& field = table.FieldByName(lookup.Field);
        // Lookup fields too are named components of the module, and the name must lead to the same
        // object as the table does.
        EXPECT_EQ(module.FindComponent(std::string("QVX") + lookup.Table + lookup.Field), &field);
        EXPECT_EQ(field.FieldKind(), fkLookup);
        EXPECT_EQ(field.Size(), lookup.Size);
        EXPECT_EQ(field.KeyFields, lookup.KeyField);
        // The lookup has to read from the module's own table component, not from another component
        // opened on the same table.
        EXPECT_EQ(field.LookupDataSet, &module.Table(lookup.Source));
        EXPECT_EQ(field.LookupKeyFields, "Code");
        EXPECT_EQ(field.LookupResultField, lookup.Result);
        ++lookupsPerTable[lookup.Table];
    }
    for (const auto& [name, count] : lookupsPerTable) {
        TQVXTable& table = module.Table(name);
        // Stored and lookup fields together must make up the whole field list, which catches a
        // lookup field missing from the expectations. ResultsMaster has 9 + 5 = 14, ResultsDetails
        // 12 + 6 = 18 and RelayDetails 16 + 12 = 28.
        EXPECT_EQ(table.FieldCount(), table.FieldDefs().Count() + count) << name;
    }
}

TEST_F(SchemaTest, TheDatabaseComponentHasTheSpecifiedSettings) {
    // Built directly and never connected, so the values below are those the module sets on
    // construction, and the empty password is its state before a connect.
    TDataMDL module;
    TQVXDatabase& database = module.QVXDatabase1();
    EXPECT_EQ(database.Name(), "QVXDatabase1");
    // The same literal is expected of each table component, since the tables find this database by
    // its name.
    EXPECT_EQ(database.DatabaseName(), "QuorvexDB_1468365552-1808");
    EXPECT_EQ(database.SessionName(), "Default");
    EXPECT_FALSE(database.Exclusive);
    EXPECT_DOUBLE_EQ(database.FormatVersion(), 4.9);
    EXPECT_EQ(database.CryptoParams().CryptoAlgorithm, craRijndael_256);
    EXPECT_EQ(database.CryptoParams().CryptoMode, acmCTS);
    EXPECT_EQ(database.CryptoParams().KeySize(), 56);
    EXPECT_FALSE(database.CryptoParams().UseInitVector);
    EXPECT_TRUE(database.CryptoParams().Password().empty())
        << "the password is handed over only for a connect";
    EXPECT_EQ(database.Options().PageSize(), 4096);
    EXPECT_EQ(database.Options().ExtentPageCount(), 8);
    EXPECT_EQ(database.Options().MaxSessionCount(), 367);
    EXPECT_EQ(database.Options().RandomSearchRetryCount(), 10);
    EXPECT_EQ(database.LockParams().Delay(), 16);
    // Not the 20000 tries once specified: a wait for another instance's lock
    // ends after 250 x 16 ms = 4 s instead of more than five minutes.
    EXPECT_EQ(database.LockParams().RetryCount(), 250);
}

}  // namespace
}  // namespace qvx::app::testing
