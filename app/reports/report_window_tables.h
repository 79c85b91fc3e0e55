// The table components of each report window, with the lookup fields its
// layout reads under these names (the interface to the layout files; the
// championship year keeps its spelling "ChanpionshipYear" in the
// championships and events reports):
//
//   heats (ResultsMaster): GamesTitle, ChampionshipTitle, EventName,
//     CategoryName, RoundName, ChanpionshipYear, ChampionshipCity,
//     ChampionshipDate (the championship's starting date, by which the
//     layouts order championships: by date, then title, then code)
//   results (ResultsDetails) of the heat reports: AthleteFirst, AthleteLast,
//     AthleteCountry (the abbreviation)
//   relays (RelayDetails): Athlete1First, Athlete1Last ... Athlete4Last
//   results of the country report and the athlete report's scratch table:
//     AthleteFirst, AthleteLast, AthleteCountry, GamesName,
//     ChampionshipTitle, ChampionshipYear, ChampionshipCity, EventName,
//     CategoryName, RoundName, CountryName, ChampionshipDate; the scratch
//     table also AthleteIIFirst, AthleteIILast
//   athletes (Athletes): CountryName, and CountryAbbrv in the list by country
//
// The heat reports' results follow the current heat on its six key fields,
// and their relays the current result row on those and Cnt. Components are
// owned by the given owner and made closed.
#pragma once

namespace qvx {
class TComponent;
class TDataSource;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

// The championships and events reports' three tables (frDBDataSet1 to
// frDBDataSet3), linked master to detail; the heats' index is set by the
// report's positioning.
struct THeatReportTables {
    TQVXTable* Heats = nullptr;
    TQVXTable* Results = nullptr;
    TQVXTable* Relays = nullptr;
    TDataSource* HeatsSource = nullptr;
    TDataSource* ResultsSource = nullptr;
};
THeatReportTables MakeHeatReportTables(TComponent* owner, TDataMDL& module);

// ResultsDetails on key_country with the country report's lookups.
TQVXTable* MakeCountryResultsTable(TComponent* owner, TDataMDL& module);

// Adds the athlete report's lookups to its (closed) scratch table component.
void AddAthleteResultsLookups(TQVXTable& scratch, TDataMDL& module);

// Athletes on key_name (alphabetically) or key_country (by country), with
// CountryName, and CountryAbbrv by country.
TQVXTable* MakeAthletesListTable(TComponent* owner, TDataMDL& module, bool byCountry);

// Countries on key_country, without lookups.
TQVXTable* MakeCountriesTable(TComponent* owner);

}  // namespace qvx::app
