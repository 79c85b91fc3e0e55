// Rows that put the report layouts to the test, added to a connected results
// database after its sample rows: two championships of one games series
// entered out of date order, with rounds of several heats and groups; and a
// championship whose every text has the full length its field takes. The
// reports' tests read them back; the screenshots show them.
//
// Test and screenshot support, not part of the program.
#pragma once

#include <QtCore/QString>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/data_module.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"
#include "platform/os/datetime.h"
#include "platform/ui/ui_text.h"

namespace qvx::app::testing {

using TRowValues = std::vector<std::pair<const char*, Variant>>;

// A row posted through a component of its own (more, when given, sets what
// values cannot, such as a picture, before the post); its Code where the
// table has a numeric one (an auto-increment code is given at the post),
// else 0.
inline int32_t AddTableRow(const char* tableName, const TRowValues& values,
                           const std::function<void(TQVXTable& row)>& more = {}) {
    TQVXTable table(nullptr);
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(tableName);
    table.Open();
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field).SetValue(value);
    if (more) more(table);
    table.Post();
    const TField* code = table.FindField("Code");
    const bool numeric =
        code != nullptr && (code->DataType() == ftInteger || code->DataType() == ftAutoInc);
    return numeric && !code->IsNull() ? code->AsInteger() : 0;
}

// Text of this file (UTF-8) as the database stores it (Windows-1252).
inline std::string ShowcaseAnsi(const char* utf8) {
    return QStringToAnsiLossy(QString::fromUtf8(utf8));
}

// ---- Two championships -----------------------------------------------------------------------

inline constexpr int32_t kShowcaseMen = 1;
inline constexpr int32_t kShowcaseFinal = 1, kShowcaseSemiFinal = 2, kShowcaseHeats = 4,
                         kShowcaseQualification = 5;

struct TTwoChampionships {
    int32_t Tromso = 0, Zurich = 0;
    // Code and country of the athletes who ran: the first ran every round.
    std::vector<std::pair<int32_t, int32_t>> Athletes;
};

// The games series `games` ("European Athletics Series") with Tromsø 2025
// entered first (the lower code) and Zürich 2024 after it (the earlier
// date). Each holds the men's 100 metres (heats 1-3, semi-finals 1-2, a
// final; entered from the highest number down) and long jump (qualification
// groups 1-2, a final), run by the database's first 40 athletes, each once
// in a round. A row's mark names its championship, round and heat: "Z4-3-07"
// is Zürich, round 4, heat 3, row 7. One Zürich semi-final has no date.
inline TTwoChampionships AddTwoChampionships(int32_t games) {
    TTwoChampionships added;
    AddTableRow("Games", {{"Code", Variant(games)},
                          {"Game", Variant(std::string("European Athletics Series"))}});
    const auto championship = [&](int32_t no, const char* title, const char* city, int32_t year,
                                  TDateTime start) {
        return AddTableRow("Championship", {{"Games", Variant(games)},
                                            {"No", Variant(no)},
                                            {"SerNo", Variant(no)},
                                            {"Title", Variant(ShowcaseAnsi(title))},
                                            {"City", Variant(ShowcaseAnsi(city))},
                                            {"Year", Variant(year)},
                                            {"DateStart", Variant::OfDate(start)}});
    };
    added.Tromso = championship(1, "European Championships Tromsø 2025", "Tromsø", 2025,
                                EncodeDate(2025, 6, 20));
    added.Zurich = championship(2, "European Championships Zürich 2024", "Zürich", 2024,
                                EncodeDate(2024, 8, 15));
    {
        TQVXTable athletes(nullptr);
        athletes.SetDatabaseName(std::string(kResultsDatabaseName));
        athletes.SetTableName("Athletes");
        athletes.Open();
        for (athletes.First(); !athletes.Eof() && added.Athletes.size() < 40; athletes.Next())
            added.Athletes.push_back({athletes.FieldByName("Code").AsInteger(),
                                      athletes.FieldByName("Country").AsInteger()});
    }
    struct Round {
        const char* Event;
        int32_t Round, Heats, Rows, Day;
    };
    const Round rounds[] = {{"100M", kShowcaseHeats, 3, 8, 0},
                            {"100M", kShowcaseSemiFinal, 2, 8, 1},
                            {"100M", kShowcaseFinal, 1, 8, 2},
                            {"LJ", kShowcaseQualification, 2, 12, 0},
                            {"LJ", kShowcaseFinal, 1, 12, 2}};
    for (const auto& [code, letter, start] :
         {std::tuple{added.Tromso, 'T', EncodeDate(2025, 6, 20)},
          std::tuple{added.Zurich, 'Z', EncodeDate(2024, 8, 15)}})
        for (const Round& r : rounds)
            for (int32_t heat = r.Heats; heat >= 1; --heat) {
                const bool dated = !(letter == 'Z' && r.Round == kShowcaseSemiFinal && heat == 2);
                AddTableRow("ResultsMaster", {{"Games", Variant(games)},
                                              {"Championship", Variant(code)},
                                              {"Event", Variant(r.Event)},
                                              {"Category", Variant(kShowcaseMen)},
                                              {"Round", Variant(r.Round)},
                                              {"HeatGroupNo", Variant(heat)},
                                              {"DateEvent", dated ? Variant::OfDate(start + r.Day)
                                                                  : Variant::Null()}});
                for (int32_t row = 1; row <= r.Rows; ++row) {
                    const size_t at = static_cast<size_t>((heat - 1) * r.Rows + row - 1);
                    if (at >= added.Athletes.size()) break;
                    const auto& [athlete, country] = added.Athletes[at];
                    const std::string mark = std::string(1, letter) + std::to_string(r.Round) +
                                             "-" + std::to_string(heat) + (row < 10 ? "-0" : "-") +
                                             std::to_string(row);
                    AddTableRow("ResultsDetails", {{"Games", Variant(games)},
                                                   {"Championship", Variant(code)},
                                                   {"Event", Variant(r.Event)},
                                                   {"Category", Variant(kShowcaseMen)},
                                                   {"Round", Variant(r.Round)},
                                                   {"HeatGroupNo", Variant(heat)},
                                                   {"Cnt", Variant(row)},
                                                   {"Position", Variant(row)},
                                                   {"Athlete", Variant(athlete)},
                                                   {"Country", Variant(country)},
                                                   {"Score", Variant(mark)}});
                }
            }
    return added;
}

// ---- Texts at their full length -------------------------------------------------------------

struct TShowcasePerson {
    const char* First;  // 20 characters
    const char* Last;   // 30
};
struct TShowcaseNation {
    const char* Name;  // 30 characters
    const char* Abbrv;
};
inline constexpr TShowcasePerson kFullAthlete = {"Anna-Karoliina Mäeve",
                                                 "WESTERBERG-MØLLERSTRØMSKJÆRHOL"};
inline constexpr TShowcasePerson kFullMembers[] = {
    {"Maximiliane-Theresia", "OSTERHOLZ-SCHARMBECK-WÜRMSEENS"},
    {"Jean-Christophe Marc", "DE LA TOUR D'AUVERGNE-LAURAGAI"},
    {"Guðrún-Sigríður Björ", "HALLGRÍMSDÓTTIR-ÞORVALDSSONARS"}};
inline constexpr TShowcaseNation kFullNations[] = {{"Wallis-et-Futuna-Østmarkslands", "WFØ"},
                                                   {"Sint-Maarten-en-Wallonië-Zuidz", "SMW"},
                                                   {"Ísland-og-Grænland-Vestmannaey", "ÍGV"}};
inline constexpr const char* kFullGame = "Nordisk-Østeuropæisk Mesterskabsserie i Friidræt 2";
inline constexpr const char* kFullTitle = "Championnats Méditerranéens et Européens Élite MMX";
inline constexpr const char* kFullCity = "Saint-Maximilien-sur-Wörthsees";
inline constexpr const char* kFullEventCode = "FULLX";
inline constexpr const char* kFullEvent = "Marathon Mixte Relais Montagne";
inline constexpr const char* kFullRelayCode = "FULLR";
inline constexpr const char* kFullRelay = "4 x 400 Metres Mixed Relay WMW";
inline constexpr int32_t kFullCategory = 20, kFullRound = 20;
inline constexpr const char* kFullCategoryName = "Masters Women W95 Élite A";
inline constexpr const char* kFullRoundName = "PRELIMINARY QUALIFICATION";
inline constexpr const char* kFullComments = "Season best, first medal at these games!";
inline constexpr const char* kFullScore = "2:10:45.67";
inline constexpr const char* kFullWind = "+12.3 m/s.";
inline constexpr const char* kFullPreferred = "Anna-Karoliina WESTERBERG-MØLLERSTRØMSKJÆRHOLMENSS";

struct TFullLengthRows {
    int32_t Championship = 0;
    int32_t Athlete = 0;           // kFullAthlete, of the first nation
    std::vector<int32_t> Nations;  // kFullNations
    std::vector<int32_t> Members;  // kFullMembers, of nations 1, 2 and 3
};

// The games series `games` (kFullGame) with one championship (kFullTitle,
// kFullCity, 2024), the event kFullEvent and the relay kFullRelay in the
// category kFullCategoryName: the athlete's result (kFullScore, kFullComments)
// in heat 12 of the round kFullRoundName beside a member without a rank
// (position 99, "DNF"), the athlete's result in the shipped QUALIFICATION
// round, and a relay of the athlete and the three members, two of them of
// other nations; each heat with the wind kFullWind. The athlete is related
// to a second name with the preferred name kFullPreferred.
inline TFullLengthRows AddFullLengthRows(int32_t games) {
    TFullLengthRows added;
    for (const TShowcaseNation& n : kFullNations)
        added.Nations.push_back(
            AddTableRow("Countries", {{"Country", Variant(ShowcaseAnsi(n.Name))},
                                      {"Abbrv", Variant(ShowcaseAnsi(n.Abbrv))}}));
    const auto athlete = [](const TShowcasePerson& person, int32_t country) {
        const std::string first = ShowcaseAnsi(person.First), last = ShowcaseAnsi(person.Last);
        return AddTableRow("Athletes", {{"FirstName", Variant(first)},
                                        {"LastName", Variant(last)},
                                        {"LastFirst", Variant((last + ", " + first).substr(0, 50))},
                                        {"FirstLast", Variant((first + ", " + last).substr(0, 50))},
                                        {"Country", Variant(country)},
                                        {"Category", Variant(kFullCategory)}});
    };
    added.Athlete = athlete(kFullAthlete, added.Nations[0]);
    for (size_t i = 0; i < 3; ++i)
        added.Members.push_back(athlete(kFullMembers[i], added.Nations[i]));
    const int32_t alias = athlete({"Anna", "MÄEVE"}, added.Nations[0]);
    AddTableRow("AthletesRel", {{"AthleteI", Variant(added.Athlete)},
                                {"AthleteII", Variant(alias)},
                                {"PreferedName", Variant(ShowcaseAnsi(kFullPreferred))}});
    AddTableRow("Games", {{"Code", Variant(games)}, {"Game", Variant(ShowcaseAnsi(kFullGame))}});
    added.Championship =
        AddTableRow("Championship", {{"Games", Variant(games)},
                                     {"No", Variant(1)},
                                     {"SerNo", Variant(1)},
                                     {"Title", Variant(ShowcaseAnsi(kFullTitle))},
                                     {"City", Variant(ShowcaseAnsi(kFullCity))},
                                     {"Year", Variant(2024)},
                                     {"DateStart", Variant::OfDate(EncodeDate(2024, 7, 1))}});
    for (const auto& [code, title, relay] : {std::tuple{kFullEventCode, kFullEvent, false},
                                             std::tuple{kFullRelayCode, kFullRelay, true}})
        AddTableRow("Events", {{"Code", Variant(code)},
                               {"Title", Variant(ShowcaseAnsi(title))},
                               {"IsRace", Variant(true)},
                               {"IsRelay", Variant(relay)}});
    AddTableRow("Categories", {{"Code", Variant(kFullCategory)},
                               {"Category", Variant(ShowcaseAnsi(kFullCategoryName))}});
    AddTableRow("Rounds",
                {{"Code", Variant(kFullRound)}, {"Round", Variant(ShowcaseAnsi(kFullRoundName))}});

    const auto heat = [&](const char* event, int32_t round, int32_t number) {
        AddTableRow("ResultsMaster", {{"Games", Variant(games)},
                                      {"Championship", Variant(added.Championship)},
                                      {"Event", Variant(event)},
                                      {"Category", Variant(kFullCategory)},
                                      {"Round", Variant(round)},
                                      {"HeatGroupNo", Variant(number)},
                                      {"DateEvent", Variant::OfDate(EncodeDate(2024, 7, 2))},
                                      {"Wind", Variant(std::string(kFullWind))}});
    };
    const auto row = [&](const char* event, int32_t round, int32_t number, int32_t cnt,
                         int32_t position, int32_t runner, int32_t country, const char* score) {
        AddTableRow("ResultsDetails", {{"Games", Variant(games)},
                                       {"Championship", Variant(added.Championship)},
                                       {"Event", Variant(event)},
                                       {"Category", Variant(kFullCategory)},
                                       {"Round", Variant(round)},
                                       {"HeatGroupNo", Variant(number)},
                                       {"Cnt", Variant(cnt)},
                                       {"Position", Variant(position)},
                                       {"Athlete", runner > 0 ? Variant(runner) : Variant::Null()},
                                       {"Country", Variant(country)},
                                       {"Score", Variant(std::string(score))},
                                       {"Comments", Variant(std::string(kFullComments))}});
    };
    heat(kFullEventCode, kFullRound, 12);
    row(kFullEventCode, kFullRound, 12, 1, 1, added.Athlete, added.Nations[0], kFullScore);
    row(kFullEventCode, kFullRound, 12, 2, 99, added.Members[1], added.Nations[1], "DNF");
    heat(kFullEventCode, kShowcaseQualification, 1);
    row(kFullEventCode, kShowcaseQualification, 1, 1, 2, added.Athlete, added.Nations[0],
        kFullScore);
    heat(kFullRelayCode, kFullRound, 1);
    row(kFullRelayCode, kFullRound, 1, 1, 1, 0, added.Nations[0], kFullScore);
    TRowValues relay = {{"Games", Variant(games)},
                        {"Championship", Variant(added.Championship)},
                        {"Event", Variant(kFullRelayCode)},
                        {"Category", Variant(kFullCategory)},
                        {"Round", Variant(kFullRound)},
                        {"HGNo", Variant(1)},
                        {"Cnt", Variant(1)},
                        {"No", Variant(1)}};
    const char* fields[][2] = {{"Athlete1", "Country1"},
                               {"Athlete2", "Country2"},
                               {"Athlete3", "Country3"},
                               {"Athlete4", "Country4"}};
    const int32_t runners[] = {added.Athlete, added.Members[0], added.Members[1], added.Members[2]};
    const int32_t countries[] = {added.Nations[0], added.Nations[0], added.Nations[1],
                                 added.Nations[2]};
    for (size_t k = 0; k < 4; ++k) {
        relay.push_back({fields[k][0], Variant(runners[k])});
        relay.push_back({fields[k][1], Variant(countries[k])});
    }
    AddTableRow("RelayDetails", relay);
    return added;
}

}  // namespace qvx::app::testing
