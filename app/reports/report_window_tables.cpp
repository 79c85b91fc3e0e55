/*
 * Builds the tables the report layouts read and gives them lookup fields, which turn the codes in
 * a row into names, titles and dates from the data module's tables. The heat reports get three
 * tables chained through two data sources, so moving the heat row selects its results and moving
 * the result row selects its relays. The country and athlete reports read results without a heat
 * above them and share one set of lookups that also covers games, championship and event.
 */
#include "app/reports/report_window_tables.h"

#include <initializer_list>

#include "app/reports/report_own_table.h"
#include "engine/access/table_component.h"
#include "platform/data/data_source.h"

namespace qvx::app {

namespace {

// One lookup field: KeyField is the code in the table's own row, Source the table searched for it
// and Result the field shown. With "AthleteCountry", a row's Country code is found in Countries
// and its Abbrv shown, with size 3.
struct Lookup {
    const char* Name;
    int32_t Size;
    const char* KeyField;
    const char* Source;
    const char* Result;
};

void AddLookups(TQVXTable& table, TDataMDL& module, std::initializer_list<Lookup> lookups) {
    for (const Lookup& l : lookups) AddLookupField(table, module, l.Name, l.Size, l.KeyField, l.Source, l.Result);
}

// The lookups of a row of results read on its own (the country and athlete
// reports).
void AddResultRowLookups(TQVXTable& table, TDataMDL& module) {
    // AthleteCountry and CountryName both start from the result row's own Country code, not from
    // the athlete's record.
    AddLookups(table, module,
               {{"AthleteFirst", 20, "Athlete", "Athletes", "FirstName"},
                {"AthleteLast", 30, "Athlete", "Athletes", "LastName"},
                {"AthleteCountry", 3, "Country", "Countries", "Abbrv"},
                {"GamesName", 50, "Games", "Games", "Game"},
                {"ChampionshipTitle", 50, "Championship", "Championship", "Title"},
                {"ChampionshipYear", 11, "Championship", "Championship", "Year"},
                {"ChampionshipCity", 30, "Championship", "Championship", "City"},
                {"EventName", 30, "Event", "Events", "Title"},
                {"CategoryName", 25, "Category", "Categories", "Category"},
                {"RoundName", 25, "Round", "Rounds", "Round"},
                {"CountryName", 30, "Country", "Countries", "Country"}});
    // The first "Championship" is the row's code field, the second the table searched.
    AddDateLookupField(table, module, "ChampionshipDate", "Championship", "Championship", "DateStart");
}

// Master and detail fields pair by position, so the order of these lists matters. The relay table
// calls its sixth field HGNo where the results have HeatGroupNo.
constexpr const char* kHeatKey = "Games;Championship;Category;Event;Round;HeatGroupNo";
constexpr const char* kResultKey = "Games;Championship;Category;Event;Round;HeatGroupNo;Cnt";
constexpr const char* kRelayKey = "Games;Championship;Category;Event;Round;HGNo;Cnt";

}  // namespace

THeatReportTables MakeHeatReportTables(TComponent* owner, TDataMDL& module) {
    THeatReportTables tables;
    tables.Heats = MakeOwnTable(owner, "ResultsMaster", "key");
    AddLookups(*tables.Heats, module,
               {{"GamesTitle", 50, "Games", "Games", "Game"},
                {"ChampionshipTitle", 50, "Championship", "Championship", "Title"},
                {"EventName", 30, "Event", "Events", "Title"},
                {"CategoryName", 25, "Category", "Categories", "Category"},
                {"RoundName", 25, "Round", "Rounds", "Round"},
                {"ChanpionshipYear", 11, "Championship", "Championship", "Year"},
                {"ChampionshipCity", 30, "Championship", "Championship", "City"}});
    AddDateLookupField(*tables.Heats, module, "ChampionshipDate", "Championship", "Championship", "DateStart");
    tables.HeatsSource = new TDataSource(owner);
    tables.HeatsSource->SetDataSet(tables.Heats);

    tables.Results = MakeOwnTable(owner, "ResultsDetails", "key");
    // The index names the detail's fields and the master fields name the heat's; one list serves
    // both because the names agree.
    tables.Results->SetIndexFieldNames(kHeatKey);
    AddLookups(*tables.Results, module,
               {{"AthleteFirst", 20, "Athlete", "Athletes", "FirstName"},
                {"AthleteLast", 30, "Athlete", "Athletes", "LastName"},
                {"AthleteCountry", 3, "Country", "Countries", "Abbrv"}});
    tables.Results->SetMasterSource(tables.HeatsSource);
    tables.Results->SetMasterFields(kHeatKey);
    tables.ResultsSource = new TDataSource(owner);
    tables.ResultsSource->SetDataSet(tables.Results);

    tables.Relays = MakeOwnTable(owner, "RelayDetails", "key");
    tables.Relays->SetIndexFieldNames(kRelayKey);
    // For "2" this adds Athlete2First and Athlete2Last, both looked up through the field Athlete2.
    for (const char* k : {"1", "2", "3", "4"}) {
        const std::string athlete = std::string("Athlete") + k;
        AddLookupField(*tables.Relays, module, athlete + "First", 20, athlete, "Athletes", "FirstName");
        AddLookupField(*tables.Relays, module, athlete + "Last", 30, athlete, "Athletes", "LastName");
    }
    tables.Relays->SetMasterSource(tables.ResultsSource);
    // HeatGroupNo is matched to HGNo here, and Cnt narrows the relays to one result: a result with
    // Cnt 3 shows only relay rows with Cnt 3 in the same heat.
    tables.Relays->SetMasterFields(kResultKey);
    return tables;
}

TQVXTable* MakeCountryResultsTable(TComponent* owner, TDataMDL& module) {
    TQVXTable* table = MakeOwnTable(owner, "ResultsDetails", "key_country");
    AddResultRowLookups(*table, module);
    return table;
}

// AthleteII is a second athlete code in the row, looked up in the same Athletes table as Athlete.
void AddAthleteResultsLookups(TQVXTable& scratch, TDataMDL& module) {
    AddResultRowLookups(scratch, module);
    AddLookups(scratch, module,
               {{"AthleteIIFirst", 20, "AthleteII", "Athletes", "FirstName"},
                {"AthleteIILast", 30, "AthleteII", "Athletes", "LastName"}});
}

// The flag picks the index, and so the list's order, together with the extra abbreviation field.
TQVXTable* MakeAthletesListTable(TComponent* owner, TDataMDL& module, bool byCountry) {
    TQVXTable* table = MakeOwnTable(owner, "Athletes", byCountry ? "key_country" : "key_name");
    AddLookupField(*table, module, "CountryName", 30, "Country", "Countries", "Country");
    if (byCountry) AddLookupField(*table, module, "CountryAbbrv", 3, "Country", "Countries", "Abbrv");
    return table;
}

TQVXTable* MakeCountriesTable(TComponent* owner) { return MakeOwnTable(owner, "Countries", "key_country"); }

}  // namespace qvx::app
