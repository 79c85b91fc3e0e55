// The delete guards on a real database file: the refusals in their order,
// every stored row seen whatever a window left on the shared tables, and the
// shared tables left as they were found.
#include <gmock/gmock.h>

#include <limits>
#include <random>
#include <set>

#include "app/core/delete_guards.h"
#include "app/core/results_search.h"
#include "app/core/tests/entry_fixture.h"
#include "platform/os/platform_errors.h"

namespace qvx::app::testing {
namespace {

class DeleteGuardsTest : public EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
    }
};

TEST_F(DeleteGuardsTest, EachGuardRefusesWithItsMessageInItsOrder) {
    struct Case {
        const char* What;
        std::optional<std::string> Answer;
        std::optional<std::string_view> Expected;
    };
    AddRow("Games", {{"Code", Variant(20)}, {"Game", Variant("Western Games")}});
    const int32_t related = AddAthlete("OSTRAVEL", "Irsela", dun_, 2);
    const int32_t unrelated = AddAthlete("PALLAS", "Mira", dun_, 2);
    AddRow("AthletesRel", {{"AthleteI", Variant(quennart_)}, {"AthleteII", Variant(related)}});
    const Case cases[] = {
        {"games 13", GuardGamesDeletion(13), kGamesReservedMessage},
        {"games 1 (reserved, no heats)", GuardGamesDeletion(1), kGamesReservedMessage},
        {"games 14 (heats)", GuardGamesDeletion(14), kGamesHaveResultsMessage},
        {"games 15 (a championship, no heats)", GuardGamesDeletion(15), kGamesHaveChampionshipsMessage},
        {"games 20 (neither)", GuardGamesDeletion(20), std::nullopt},
        {"championship with heats", GuardChampionshipDeletion(north25_), kChampionshipHasResultsMessage},
        {"championship without", GuardChampionshipDeletion(north26_), std::nullopt},
        {"event 100M", GuardEventDeletion("100M"), kEventHasResultsMessage},
        {"event 4X100", GuardEventDeletion("4X100"), kEventHasResultsMessage},
        {"event 200M", GuardEventDeletion("200M"), std::nullopt},
        {"country with results and athletes", GuardCountryDeletion(arc_), kCountryHasResultsMessage},
        {"country with athletes only", GuardCountryDeletion(dun_), kCountryHasAthletesMessage},
        {"country without either", GuardCountryDeletion(emb_), std::nullopt},
        {"athlete with results", GuardAthleteDeletion(tamsel_), kAthleteHasResultsMessage},
        {"athlete only a relay member", GuardAthleteDeletion(quennart_), kAthleteHasResultsMessage},
        {"athlete related with another", GuardAthleteDeletion(related), kAthleteIsRelatedMessage},
        {"athlete without either", GuardAthleteDeletion(unrelated), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.Expected)
            EXPECT_EQ(c.Answer, std::string(*c.Expected)) << c.What;
        else
            EXPECT_EQ(c.Answer, std::nullopt) << c.What;
    }
    EXPECT_EQ(CodeFromText(" 14"), 14);
    EXPECT_THROW(CodeFromText(""), EConvertError);
    EXPECT_THROW(CodeFromText("14a"), EConvertError);
}

TEST_F(DeleteGuardsTest, GuardsSeeEveryHeatWhateverRangeIsOnTheSharedTablesAndLeaveThem) {
    // Search Results left a selection of games 15's heats (none) and the
    // export a range on another championship; the Athletes window stands on
    // ZELLER, the Countries window on CALDERA.
    TResultsSearch search(*module_);
    THeatSelection selection;
    selection.Games = 15;
    EXPECT_EQ(search.Select(selection), std::string(kNoRecordsFoundMessage));
    TQVXTable& heats = module_->ResultsMaster();
    TQVXTable& rows = module_->ResultsDetails();
    TQVXTable& athletes = module_->Athletes();
    ASSERT_TRUE(athletes.Locate("Code", Variant(zeller_), {}));
    const std::string athletesIndex = athletes.IndexName();
    const std::string rowsIndex = rows.IndexFieldNames();

    EXPECT_EQ(GuardChampionshipDeletion(north25_), std::string(kChampionshipHasResultsMessage));
    EXPECT_EQ(GuardEventDeletion("100M"), std::string(kEventHasResultsMessage));
    EXPECT_EQ(GuardGamesDeletion(14), std::string(kGamesHaveResultsMessage));
    EXPECT_EQ(GuardCountryDeletion(dun_), std::string(kCountryHasAthletesMessage));
    EXPECT_EQ(GuardAthleteDeletion(zeller_), std::string(kAthleteHasResultsMessage));

    EXPECT_TRUE(heats.IsEmpty()) << "Search Results' selection is still in force";
    EXPECT_EQ(athletes.FieldByName("Code").AsInteger(), zeller_);
    EXPECT_EQ(athletes.IndexName(), athletesIndex);
    EXPECT_EQ(rows.IndexFieldNames(), rowsIndex);
    search.Closed();
    EXPECT_EQ(heats.RecordCount(), 2);
}

// The skip search goes from one games series to the very next: a
// championship or event used only in the series between two others with
// heats is found.
TEST_F(DeleteGuardsTest, AChampionshipOrEventUsedOnlyInTheNextGamesSeriesIsFound) {
    AddRow("Games", {{"Code", Variant(16)}, {"Game", Variant("Eastern Games")}});
    AddHeat(Key(15, south25_, 1, "200M", 1, 1));
    AddHeat(Key(16, north25_, 1, "100M", 1, 1));
    EXPECT_EQ(GuardChampionshipDeletion(south25_), std::string(kChampionshipHasResultsMessage));
    EXPECT_EQ(GuardEventDeletion("200M"), std::string(kEventHasResultsMessage));
    EXPECT_EQ(GuardChampionshipDeletion(north26_), std::nullopt);
    EXPECT_EQ(GuardEventDeletion("400M"), std::nullopt);
}

// The championship and event guards visit each games series once; checked
// against every heat on random heats spread over many games series.
TEST_F(DeleteGuardsTest, TheSkipSearchFindsAnEventOrChampionshipInAnyGamesSeries) {
    std::mt19937 random(7);
    const char* events[] = {"60M", "100M", "HJ", "PV", "SP", "MAR"};
    std::set<std::string> usedEvents = {"100M", "4X100"};
    std::set<int32_t> usedChampionships = {north25_};
    std::set<THeatKey> keys;
    InOneTransaction(*module_, [&] {
        for (int i = 0; i < 120; ++i) {
            const int32_t games = 1 + int32_t(random() % 40);
            const int32_t championship = 100 + int32_t(random() % 30);
            const std::string event = events[random() % std::size(events)];
            const THeatKey key = Key(games, championship, 1 + int32_t(random() % 2), event.c_str(), 1,
                                     1 + int32_t(random() % 3));
            if (!keys.insert(key).second) continue;
            AddHeat(key);
            usedEvents.insert(event);
            usedChampionships.insert(championship);
        }
    });
    for (const char* event : events)
        EXPECT_EQ(GuardEventDeletion(event).has_value(), usedEvents.count(event) == 1) << event;
    EXPECT_EQ(GuardEventDeletion("LJ"), std::nullopt);
    for (int32_t championship = 95; championship < 135; ++championship)
        EXPECT_EQ(GuardChampionshipDeletion(championship).has_value(),
                  usedChampionships.count(championship) == 1)
            << championship;
}

// Whether result rows stand under an event (a heat's, or rows without their
// heat): the search visits each games series, championship and category
// once; checked against every row on random rows, and across the greatest
// category and championship numbers, after which the search goes on with the
// next championship and the next games series.
TEST_F(DeleteGuardsTest, TheSkipSearchFindsAnEventsRowsUnderAnyGamesChampionshipAndCategory) {
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    std::mt19937 random(11);
    const char* events[] = {"60M", "200M", "HJ", "PV", "SP", "MAR"};
    std::set<std::string> usedEvents = {"100M", "4X100"};
    std::set<std::pair<THeatKey, int32_t>> rows;
    InOneTransaction(*module_, [&] {
        for (int i = 0; i < 150; ++i) {
            const std::string event = events[random() % std::size(events)];
            const THeatKey key = Key(1 + int32_t(random() % 12), 100 + int32_t(random() % 6),
                                     1 + int32_t(random() % 3), event.c_str(), 1, 1);
            const int32_t cnt = 1 + int32_t(random() % 4);
            if (!rows.insert({key, cnt}).second) continue;
            AddResult(key, cnt, arc_);
            usedEvents.insert(event);
        }
    });
    for (const char* event : events)
        EXPECT_EQ(EventHasRows(event), usedEvents.count(event) == 1) << event;
    EXPECT_FALSE(EventHasRows("LJ"));

    AddResult(Key(20, 1, kMost, "TJ", 1, 1), 1, arc_);
    AddResult(Key(20, 2, 1, "DT", 1, 1), 1, arc_);
    AddResult(Key(21, kMost, kMost, "HT", 1, 1), 1, arc_);
    AddResult(Key(22, 1, 1, "JT", 1, 1), 1, arc_);
    for (const char* event : {"TJ", "DT", "HT", "JT"}) EXPECT_TRUE(EventHasRows(event)) << event;
    EXPECT_FALSE(EventHasRows("HEP"));
}

}  // namespace
}  // namespace qvx::app::testing
