// The athlete report's gathering against SQLite: the same rows copied into
// SQLite, the rows the report must gather produced there by one query, and
// the two compared as sets for a table of choices. Besides the sample's rows
// the database holds the cases the sample lacks: an athlete in two categories
// of one event and round, a relay whose team row is missing, a relay of the
// athlete's member slot earlier in key order in other games and for another
// country, and a relation stored in both directions.
#include <gmock/gmock.h>

#include "app/core/table_definitions.h"
#include "app/reports/athlete_results_gathering.h"
#include "app/reports/testing/athlete_results_sql.h"
#include "app/reports/tests/reports_test_support.h"
#include "engine/access/database_component.h"

namespace qvx::app::testing {
namespace {

const std::vector<std::string> kScratchFields = {
    "Athlete", "Games",    "Championship", "Event", "Category", "Round",    "HeatGroupNo",
    "Cnt",     "Position", "Country",      "Score", "Comments", "AthleteII"};

std::optional<Variant> Code(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return Variant(int32_t(std::stoi(text)));
}

class GatheringTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        StartOnSample();
        PickAthletes();
        AddEdgeRows();
        oracle_.Copy("ResultsDetails", {"Games", "Championship", "Event", "Category", "Round",
                                        "HeatGroupNo", "Cnt", "Position", "Athlete", "Country",
                                        "Score", "Comments"});
        oracle_.Copy("RelayDetails", {"Games", "Championship", "Event", "Category", "Round", "HGNo",
                                      "Cnt", "No", "Athlete1", "Country1", "Athlete2", "Country2",
                                      "Athlete3", "Country3", "Athlete4", "Country4"});
        oracle_.Copy("AthletesRel", {"AthleteI", "AthleteII"});
    }

    // X: a member of slot 2 of a relay; Y and Z: the first related pair.
    void PickAthletes() {
        SqliteOracle picker;
        picker.Copy("RelayDetails", {"Athlete2", "Country2", "Games"});
        picker.Copy("AthletesRel", {"AthleteI", "AthleteII"});
        picker.Copy("ResultsDetails", {"Athlete", "Games", "Championship", "Event", "Round", "Country"});
        const TextRow x = *picker.Query(
            "SELECT r.Athlete2, r.Country2, d.Games, d.Championship, d.Event, d.Round FROM RelayDetails r"
            " JOIN ResultsDetails d ON d.Athlete = r.Athlete2 ORDER BY r.Athlete2 LIMIT 1", {}).begin();
        x_ = x[0], xCountry_ = x[1], xGames_ = x[2], xChampionship_ = x[3], xEvent_ = x[4], xRound_ = x[5];
        const TextRow pair = *picker.Query(
            "SELECT AthleteI, AthleteII FROM AthletesRel ORDER BY AthleteI LIMIT 1", {}).begin();
        y_ = pair[0], z_ = pair[1];
    }

    void AddEdgeRows() {
        const int32_t x = std::stoi(x_);
        // X in a second category (3) of an event and round X ran in.
        Add("ResultsDetails", {{"Games", Variant(std::stoi(xGames_))},
                               {"Championship", Variant(std::stoi(xChampionship_))},
                               {"Event", Variant(xEvent_)}, {"Category", Variant(3)},
                               {"Round", Variant(std::stoi(xRound_))}, {"HeatGroupNo", Variant(1)},
                               {"Cnt", Variant(1)}, {"Position", Variant(2)}, {"Athlete", Variant(x)},
                               {"Country", Variant(std::stoi(xCountry_))}, {"Score", Variant("10.50")}});
        // A relay in games 0, before every other row of X's slot 2, for
        // country 9999, without its team row.
        Add("RelayDetails", {{"Games", Variant(0)}, {"Championship", Variant(1)},
                             {"Event", Variant("4X100")}, {"Category", Variant(3)}, {"Round", Variant(1)},
                             {"HGNo", Variant(1)}, {"Cnt", Variant(1)}, {"No", Variant(1)},
                             {"Athlete2", Variant(x)}, {"Country2", Variant(9999)},
                             {"Athlete1", Variant(std::stoi(y_))}, {"Country1", Variant(9999)}});
        // The first relation once more, the other way round.
        Add("AthletesRel", {{"AthleteI", Variant(std::stoi(z_))}, {"AthleteII", Variant(std::stoi(y_))}});
    }

    std::multiset<TextRow> Expected(const std::string& athlete, const TAthleteResultsChoices& c) {
        return oracle_.Query(AthleteResultsSql(),
                             {Code(athlete), Code(c.Games), Code(c.Championship),
                              c.Event.empty() ? std::nullopt : std::optional<Variant>(Variant(c.Event)),
                              Code(c.Country)});
    }

    SqliteOracle oracle_;
    std::string x_, xCountry_, xGames_, xChampionship_, xEvent_, xRound_, y_, z_;
};

TEST_F(GatheringTest, GathersWhatTheOracleSelectsForEveryChoice) {
    TComponent owner(nullptr);
    TAthleteResultsGathering gathering(&owner, *module_);
    gathering.Open();
    const std::vector<TAthleteResultsChoices> choices = {
        {},
        {"", xGames_},
        {"", xGames_, xChampionship_},
        {"", "", xChampionship_},          // a championship without its games counts for nothing
        {"", "", "", xEvent_},             // an event without games: that event only
        {"", xGames_, "", xEvent_},
        {"", "", "", "4X100"},
        {"", xGames_, "", "4X100"},         // the slot's earlier row in games 0 is passed over
        {"", "", "", "", xCountry_},
        {"", "", "", "", "9999"},           // slot 2's member country is that of its first row
        {"", xGames_, xChampionship_, xEvent_, xCountry_},
        {"", "424242"},
    };
    for (const std::string& athlete : {x_, y_, z_, std::string("987654")}) {
        for (TAthleteResultsChoices c : choices) {
            c.Athlete = athlete;
            SCOPED_TRACE("athlete " + athlete + " games '" + c.Games + "' championship '" +
                         c.Championship + "' event '" + c.Event + "' country '" + c.Country + "'");
            ASSERT_EQ(gathering.Gather(c, nullptr), "");
            EXPECT_EQ(Rows(gathering.Scratch(), kScratchFields), Expected(athlete, c));
        }
    }
    // The cases are there: X's two categories of one event and round, the
    // relay without its team row, both directions of the relation.
    TAthleteResultsChoices all{x_};
    gathering.Gather(all, nullptr);
    const std::multiset<TextRow> rows = Rows(gathering.Scratch(), kScratchFields);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const TextRow& r) {
                                return r[1] == xGames_ && r[2] == xChampionship_ && r[3] == xEvent_ &&
                                       r[5] == xRound_ && r[12] == x_;
                            }),
              2);
    EXPECT_THAT(rows, ::testing::Contains(TextRow{x_, "0", "1", "4X100", "3", "1", "1", "1", "0", "9999",
                                                  "<null>", "<null>", x_}));
    gathering.Close();
}

TEST_F(GatheringTest, ShowsItsPhasesAndRefusesWithoutAnAthleteAfterEmptying) {
    TComponent owner(nullptr);
    TAthleteResultsGathering gathering(&owner, *module_);
    gathering.Open();
    std::vector<std::string> shown;
    const auto status = [&](std::string_view text) { shown.emplace_back(text); };
    ASSERT_EQ(gathering.Gather({x_}, status), "");
    EXPECT_FALSE(gathering.Scratch().IsEmpty());
    EXPECT_THAT(shown, ::testing::ElementsAre(kStatusInitializing, "", kStatusFromAthletes, kStatusFromRelays,
                                              kStatusFromAthletesI, kStatusFromAthletesII, ""));
    shown.clear();
    EXPECT_EQ(gathering.Gather({"", xGames_}, status), "You must choose Athlete");
    EXPECT_TRUE(gathering.Scratch().IsEmpty());
    EXPECT_THAT(shown, ::testing::ElementsAre(kStatusInitializing, ""));
    // The shared relation table is left without a range.
    module_->AthletesRel().First();
    int32_t relations = 0;
    for (; !module_->AthletesRel().Eof(); module_->AthletesRel().Next()) ++relations;
    EXPECT_EQ(relations, summary_.AthletesRel + 1);
    gathering.Close();
}

TEST_F(GatheringTest, AScratchTableWithTheNarrowKeyIsMadeAnew) {
    {
        TQVXTable scratch(nullptr);
        scratch.SetDatabaseName(std::string(kResultsDatabaseName));
        scratch.SetTableName(std::string(kAthletesResultsTempName));
        scratch.DeleteTable(false);
        TSchemaTable narrow = AthletesResultsTempTable();
        narrow.Indexes[0].Columns = {"Athlete", "Games", "Championship", "Event", "Round"};
        DefineTable(scratch, narrow);
        scratch.CreateTable();
    }
    TComponent owner(nullptr);
    TAthleteResultsGathering gathering(&owner, *module_);
    gathering.Open();
    // X's two categories of one event and round both go in.
    ASSERT_EQ(gathering.Gather({x_, xGames_, xChampionship_, xEvent_}, nullptr), "");
    EXPECT_EQ(Rows(gathering.Scratch(), kScratchFields),
              Expected(x_, {x_, xGames_, xChampionship_, xEvent_}));
    EXPECT_EQ(gathering.Scratch().RecordCount(), 2);
    gathering.Close();
}

TEST_F(GatheringTest, AChoiceThatIsNoNumberIsRefusedWithThePlatformsError) {
    TComponent owner(nullptr);
    TAthleteResultsGathering gathering(&owner, *module_);
    gathering.Open();
    EXPECT_THAT([&] { gathering.Gather({x_, "1x"}, nullptr); },
                ::testing::ThrowsMessage<EConvertError>("'1x' is not a valid integer value"));
    gathering.Close();
}

}  // namespace
}  // namespace qvx::app::testing
