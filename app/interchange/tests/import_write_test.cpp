// The write of the confirmed grids on a real results database: the
// pre-check, each check of both passes with its message, the one
// transaction (a failure halfway leaves every table and the athletes mirror
// as before), the rows a completed write adds, and searches that ignore the
// ranges other windows left on the shared tables.
#include <gtest/gtest.h>

#include "app/core/athletes_window_rules.h"
#include "app/core/data_module.h"
#include "app/core/heat_claims_file.h"
#include "app/core/tests/system_locks.h"
#include "app/interchange/import_write.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/results_export_run.h"
#include "app/interchange/tests/module_test_support.h"

namespace qvx::app::testing {
namespace {

class ImportWriteTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        StartOnSample();
        championship_ = std::to_string(AddChampionship(90));
        nor_ = std::to_string(CountryCode("NOR"));
        swe_ = std::to_string(CountryCode("SWE"));
    }

    static int32_t CountryCode(const char* abbreviation) {
        TComponent owner(nullptr);
        TQVXTable& countries = Own(owner, "Countries", "key_abbrv");
        EXPECT_TRUE(countries.FindKey({abbreviation}));
        return countries.FieldByName("Code").AsInteger();
    }

    // A result row of the 100 metres heat 1 (or the event and heat given).
    TResultsGridRow Result(const std::string& cnt, const std::string& last, const std::string& first,
                           const std::string& event = "100M", const std::string& heat = "1") const {
        return {"14", championship_, "1 - Men", event, "1 - FINAL", heat, "12/03/2004", "+0.5",
                cnt,  "0",           last,      first, nor_, "NOR",  "10.5" + cnt, "PB", cnt};
    }
    TRelayGridRow Relay(const std::string& cnt, const std::string& country = "",
                        const std::string& countryCode = "") const {
        return {"14", championship_, "1 - Men", "4X100", "1 - FINAL", "1", "12/03/2004", "",
                cnt,  "0", "RELAYA" + cnt, "Ann",  "0",  "RELAYB" + cnt, "Bo",
                "0",  "RELAYC" + cnt, "Cy", "0", "RELAYD" + cnt, "Di",
                countryCode.empty() ? nor_ : countryCode, country.empty() ? "NOR" : country};
    }
    // Two heats: 100 metres (three athletes, new) and the relay (two teams).
    TImportGrids TwoHeats() const {
        TImportGrids grids;
        grids.Results = {Result("1", "NEWMAN", "Alf"), Result("2", "NEWMAN", "Bea"),
                         Result("3", "OLDER", "Cid"),
                         Result("1", "", "", "4X100"), Result("2", "", "", "4X100")};
        grids.Results[3][kResCountry] = "NOR";
        grids.Results[4][kResCountryCode] = swe_;
        grids.Results[4][kResCountry] = "SWE";
        grids.Results.push_back({});  // the row the parser would fill next
        grids.Relays = {Relay("1"), Relay("2", "SWE", swe_), {}};
        return grids;
    }

    TImportWriteOutcome Write(TImportGrids& grids, std::vector<std::string>* shown = nullptr) {
        TImportWrite write(*module_, WriteOptions());
        return write.Write(grids, [&](std::string_view text) {
            if (shown) shown->emplace_back(text);
        });
    }

    std::string championship_, nor_, swe_;
};

TEST_F(ImportWriteTest, PreCheckRefusesTheFirstRowInErrorAndStoresNothing) {
    struct Case {
        const char* name;
        size_t column;
        const char* value;
        const char* event;
    };
    const Case cases[] = {
        {"Category is empty", kResCategory, "", "100M"},
        {"Event is empty", kResEvent, "", "100M"},
        {"Round is empty", kResRound, "", "100M"},
        {"Country is empty", kResCountry, "", "100M"},
        {"Country \"NOR\" not found: no stored country has this abbreviation", kResCountryCode, "0",
         "100M"},
        {"Last is empty: the athlete's last name is needed", kResLast, "", "100M"},
        {"First is empty: the athlete's first name is needed", kResFirst, "", "100M"},
    };
    const TDatabaseText before = Everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImportGrids grids = TwoHeats();
        grids.Results[2][c.column] = c.value;
        const TImportWriteOutcome outcome = Write(grids);
        EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Refused);
        EXPECT_EQ(outcome.RefusedRow, 3);
        EXPECT_EQ(outcome.RefusedColumn, static_cast<int>(c.column));
        EXPECT_EQ(outcome.Message,
                  std::string("Error in line: 3\r\n") + c.name + "\r\nAborting...");
        EXPECT_EQ(NothingStoredStatus(outcome), "Nothing stored - error in line: 3");
    }
    // A relay team's row needs no names, but its country must be stored: no
    // country is made for it.
    TImportGrids relay = TwoHeats();
    relay.Results[4][kResCountryCode] = "0";
    relay.Results[4][kResCountry] = "FIN";
    const TImportWriteOutcome refused = Write(relay);
    EXPECT_EQ(refused.Message,
              "Error in line: 5\r\nCountry \"FIN\" not found: no stored country has this "
              "abbreviation\r\nAborting...");
    EXPECT_EQ(refused.RefusedColumn, static_cast<int>(kResCountryCode));
    // An event not stored is left to the pass.
    TImportGrids grids = TwoHeats();
    grids.Results[2][kResEvent] = "NOSUCH";
    grids.Results[2][kResLast] = "";
    EXPECT_EQ(Write(grids).Message, "Error in line: 3\r\nEvent not found - aborting...");
    EXPECT_EQ(Everything(), before);
}

TEST_F(ImportWriteTest, PreCheckRefusesACellLongerThanItsFieldAndACellThatFitsIsStoredWhole) {
    // Each cell one character over its field's size (the schema's sizes:
    // Wind 10, Score 10, Comments 40, LastName 30, FirstName 20, Country 30),
    // in the third result row or the second relay team.
    struct Case {
        bool relay;
        size_t column;
        std::string value;
        size_t shownColumn;
        std::string reason;
    };
    const std::string a30(30, 'A');
    const Case cases[] = {
        {false, kResWind, "+1.23456789", kResWind, "Wind \"+1.23456789\" is longer than 10 characters"},
        {false, kResMark, "10.12345678", kResMark, "Mark \"10.12345678\" is longer than 10 characters"},
        {false, kResComments, std::string(41, 'c'), kResComments,
         "Comments \"" + std::string(41, 'c') + "\" is longer than 40 characters"},
        {false, kResLast, a30 + "A", kResLast, "Last \"" + a30 + "A\" is longer than 30 characters"},
        {false, kResFirst, std::string(21, 'f'), kResFirst, "First \"" + std::string(21, 'f') + "\" is longer than 20"},
        {true, kRelMember + 4, a30 + "A", kRelMember + 4, "Ath2 Last \"" + a30 + "A\" is longer than 30"},
        {true, kRelMember + 11, std::string(21, 'f'), kRelMember + 11, "Ath4 First \""},
        {true, kRelCountry, std::string(31, 'C'), kRelCountry,
         "Country \"" + std::string(31, 'C') + "\" is longer than 30 characters"},
    };
    const TDatabaseText before = Everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TImportGrids grids = TwoHeats();
        if (c.relay) {
            grids.Relays[1][c.column] = c.value;
        } else {
            grids.Results[2][c.column] = c.value;
        }
        const TImportWriteOutcome outcome = Write(grids);
        EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Refused);
        EXPECT_EQ(outcome.RefusedInRelays, c.relay);
        EXPECT_EQ(outcome.RefusedRow, c.relay ? 2 : 3);
        EXPECT_EQ(outcome.RefusedColumn, static_cast<int>(c.shownColumn));
        EXPECT_TRUE(outcome.Message.starts_with(c.relay ? "Error in relay line: 2\r\n" : "Error in line: 3\r\n"))
            << outcome.Message;
        EXPECT_NE(outcome.Message.find(c.reason), std::string::npos) << outcome.Message;
        EXPECT_TRUE(outcome.Message.ends_with(" characters\r\nAborting...")) << outcome.Message;
        EXPECT_EQ(Everything(), before);
    }

    // Every cell at its field's size is stored as typed (names in the form
    // names are stored in); a relay team's result row stores no names, so
    // long ones pass there.
    TImportGrids full = TwoHeats();
    TResultsGridRow& row = full.Results[0];
    row[kResHeat] = "7";
    row[kResWind] = "+1.2345678";
    row[kResMark] = "10.1234567";
    row[kResComments] = std::string(40, 'c');
    row[kResLast] = a30;
    row[kResFirst] = "F" + std::string(17, 'f');  // "Last, First" at its 50 characters
    full.Results[3][kResLast] = full.Results[3][kResFirst] = std::string(60, 'R');
    TRelayGridRow& team = full.Relays[1];
    team[kRelMember + 1] = std::string(28, 'K');
    team[kRelMember + 2] = "K" + std::string(19, 'k');
    team[kRelCountryCode] = "0";
    team[kRelCountry] = std::string(30, 'Z');
    const TImportWriteOutcome outcome = Write(full);
    ASSERT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    TComponent owner(nullptr);
    TQVXTable& heats = Own(owner, "ResultsMaster", "key");
    ASSERT_TRUE(heats.FindKey({14, std::stoi(championship_), 1, "100M", 1, 7}));
    EXPECT_EQ(heats.FieldByName("Wind").AsString(), row[kResWind]);
    TQVXTable& results = Own(owner, "ResultsDetails", "key");
    ASSERT_TRUE(results.FindKey({14, std::stoi(championship_), 1, "100M", 1, 7, 1}));
    EXPECT_EQ(results.FieldByName("Score").AsString(), row[kResMark]);
    EXPECT_EQ(results.FieldByName("Comments").AsString(), row[kResComments]);
    TQVXTable& athletes = Own(owner, "Athletes", "key_name");
    for (const auto& [last, first] : {std::pair(row[kResLast], row[kResFirst]),
                                      std::pair(team[kRelMember + 1], team[kRelMember + 2])}) {
        ASSERT_TRUE(athletes.FindKey({last + ", " + first})) << last;
        EXPECT_EQ(athletes.FieldByName("LastName").AsString(), last);
        EXPECT_EQ(athletes.FieldByName("FirstName").AsString(), first);
        EXPECT_EQ(athletes.FieldByName("FirstLast").AsString(), first + ", " + last);
    }
    EXPECT_TRUE(Own(owner, "Countries", "key_country").FindKey({std::string(30, 'Z')}));
}

TEST_F(ImportWriteTest, EachCheckShowsItsMessageAndAFailureHalfwayLeavesEveryTableAsBefore) {
    // Every failing row comes after a heat, new athletes, their help-table
    // and mirror rows and result rows were written in the same write.
    struct Case {
        bool relay;
        size_t column;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {false, kResGames, "999", "Games not found - aborting..."},
        {false, kResChampionship, "99999", "Championship not found - aborting..."},
        {false, kResCategory, "77 - Nobody", "Category not found - aborting..."},
        {false, kResEvent, "NOSUCH", "Event not found - aborting..."},
        {false, kResRound, "42 - Never", "Round not found - aborting..."},
        {false, kResDate, "31/02/2004", "Error in date - aborting..."},
        {false, kResRank, "1a", "Error in ranking - aborting..."},
        {false, kResRank, "0", "Rank cannot be 0 - aborting..."},
        {false, kResAthleteCode, "x1", "Error in athlete code - aborting..."},
        {false, kResCountryCode, "1x", "Error in country code - aborting..."},
        {false, kResCounter, "c", "Error in counter - aborting..."},
        {false, kResCounter, "0", "Counter cannot be 0 - aborting..."},
        {false, kResCounter, "", "'' is not a valid integer value"},
        // A second row 2 of the heat, named before the table refuses its key.
        {false, kResCounter, "2", "Error in line: 3\r\nHeat "},
        {false, kResCounter, "2", " is read twice: line 2 holds its result 2 too\r\nAborting..."},
        {true, kResGames, "999", "Games not found - aborting..."},
        {true, kRelCounter, "c", "Error in counter - aborting..."},
        {true, kRelCounter, "0", "Counter cannot be 0 - aborting..."},
        {true, kRelMember + 0, "a", "Error in athlete1 code - aborting..."},
        {true, kRelMember + 1, "", "Athletes1 last name does not exit - aborting..."},
        {true, kRelMember + 2, "", "Athlete1 first name does not exit - aborting..."},
        {true, kRelMember + 3, "a", "Error in athlete2 code - aborting..."},
        {true, kRelMember + 4, "", "Athletes2 last name does not exit - aborting..."},
        {true, kRelMember + 5, "", "Athlete2 first name does not exit - aborting..."},
        {true, kRelMember + 6, "a", "Error in athlete3 code - aborting..."},
        {true, kRelMember + 7, "", "Athletes3 last name does not exit - aborting..."},
        {true, kRelMember + 8, "", "Athlete3 first name does not exit - aborting..."},
        {true, kRelMember + 9, "a", "Error in athlete4 code - aborting..."},
        {true, kRelMember + 10, "", "Athletes4 last name does not exit - aborting..."},
        {true, kRelMember + 11, "", "Athlete4 first name does not exit - aborting..."},
        {true, kRelCountry, "", "Country name does not exit - aborting..."},
        {true, kRelCountryCode, "x", "Error in country code - aborting..."},
        {true, kRelCounter, "7", "Detailed Results does not exist - aborting..."},
        {true, 5, "9", "Main Results does not exist - aborting..."},
    };
    const TDatabaseText before = Everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TImportGrids grids = TwoHeats();
        if (c.relay)
            grids.Relays[1][c.column] = c.value;  // the second team, after the first was written
        else
            grids.Results[2][c.column] = c.value;
        std::vector<std::string> shown;
        const TImportWriteOutcome outcome = Write(grids, &shown);
        EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Failed);
        EXPECT_NE(outcome.Message.find(c.message), std::string::npos) << outcome.Message;
        // The row is named, first.
        EXPECT_TRUE(outcome.Message.starts_with(c.relay ? "Error in relay line: 2\r\n"
                                                        : "Error in line: 3\r\n"))
            << outcome.Message;
        EXPECT_EQ(outcome.RefusedRow, c.relay ? 2 : 3);
        EXPECT_EQ(outcome.RefusedInRelays, c.relay);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.relay ? "Total Relay Results # 2" : "Total Results # 3");
        EXPECT_EQ(Everything(), before);
    }
}

// A check whose own text does not say why gets the reason, naming the cell's
// value (cut when long), between the row and the check's text; the cell is
// the one the window selects.
TEST_F(ImportWriteTest, AFailedCheckSaysWhyAndNamesTheCell) {
    struct Case {
        bool relay;
        size_t column;
        std::string value;
        std::string message;
    };
    const std::string longCode(11000, '7');
    const Case cases[] = {
        {false, kResRank, "1st",
         "Error in line: 3\r\nRank \"1st\" must be written in digits alone\r\nError in ranking - "
         "aborting..."},
        {false, kResRank, "0", "Error in line: 3\r\nRank cannot be 0 - aborting..."},
        {false, kResDate, "31/02/2004",
         "Error in line: 3\r\nDate \"31/02/2004\" is no date in the form dd/mm/yyyy\r\nError in "
         "date - aborting..."},
        {false, kResAthleteCode, "x1",
         "Error in line: 3\r\nAth.Code \"x1\" must be written in digits alone\r\nError in athlete "
         "code - aborting..."},
        {false, kResCountryCode, "1x",
         "Error in line: 3\r\nC.Code \"1x\" must be written in digits alone\r\nError in country "
         "code - aborting..."},
        {false, kResCounter, "c",
         "Error in line: 3\r\nCnt \"c\" must be written in digits alone\r\nError in counter - "
         "aborting..."},
        // The platform's conversion error, its value cut.
        {false, kResCounter, longCode,
         "Error in line: 3\r\n'" + longCode.substr(0, 60) +
             "\xE2\x80\xA6' is not a valid integer value\r\nAborting..."},
        {true, kRelMember + 6, "a",
         "Error in relay line: 2\r\nAth3 \"a\" must be written in digits alone\r\nError in "
         "athlete3 code - "
         "aborting..."},
        {true, kRelMember + 7, "",
         "Error in relay line: 2\r\nAthletes3 last name does not exit - aborting..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 80));
        TImportGrids grids = TwoHeats();
        if (c.relay)
            grids.Relays[1][c.column] = c.value;
        else
            grids.Results[2][c.column] = c.value;
        const TImportWriteOutcome outcome = Write(grids);
        EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Failed);
        EXPECT_EQ(outcome.Message, c.message);
        // An error met in the row names no cell.
        EXPECT_EQ(outcome.RefusedColumn, c.value == longCode ? -1 : static_cast<int>(c.column));
        EXPECT_EQ(NothingStoredStatus(outcome), c.relay ? "Nothing stored - error in relay line: 2"
                                                        : "Nothing stored - error in line: 3");
    }
}

TEST_F(ImportWriteTest, ACompletedWriteAddsHeatsRowsAthletesCountriesAndMirrorRows) {
    const size_t athletes = Count("Athletes"), countries = Count("Countries");
    TImportGrids grids = TwoHeats();
    grids.Results[1][kResRank] = "";   // stored as 99
    grids.Results[0][kResHeat] = "";   // heat 0 starts its own heat
    grids.Relays[1][kRelCountryCode] = "0";  // a country the database does not know
    grids.Relays[1][kRelCountry] = "Atlantis";
    std::vector<std::string> shown;
    const TImportWriteOutcome outcome = Write(grids, &shown);
    ASSERT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(outcome.Message, "Process completed");
    EXPECT_EQ(grids.Results[1][kResRank], "99");
    EXPECT_EQ(grids.Results[0][kResHeat], "0");
    EXPECT_EQ(outcome.Heats, 3);  // heat 0 and heat 1 of the 100 metres, the relay
    EXPECT_EQ(outcome.Results, 5);
    EXPECT_EQ(outcome.Relays, 2);
    EXPECT_EQ(outcome.Countries, 1);
    EXPECT_EQ(outcome.Athletes, 3 + 8);
    EXPECT_EQ(Count("Athletes"), athletes + 11);
    EXPECT_EQ(Count("Countries"), countries + 1);
    EXPECT_EQ(shown.front(), "Total Results # 1");
    EXPECT_EQ(shown.back(), "Total Relay Results # 2");

    TComponent owner(nullptr);
    TQVXTable& results = Own(owner, "ResultsDetails", "key");
    ASSERT_TRUE(results.FindKey({14, std::stoi(championship_), 1, "100M", 1, 1, 2}));
    EXPECT_EQ(results.FieldByName("Position").AsInteger(), 99);
    const int32_t bea = results.FieldByName("Athlete").AsInteger();
    ASSERT_TRUE(results.FindKey({14, std::stoi(championship_), 1, "4X100", 1, 1, 1}));
    EXPECT_EQ(results.FieldByName("Athlete").AsInteger(), 0);

    TQVXTable& athletes2 = Own(owner, "Athletes", "key");
    ASSERT_TRUE(athletes2.FindKey({bea}));
    EXPECT_EQ(athletes2.FieldByName("LastFirst").AsString(), "NEWMAN, Bea");
    EXPECT_EQ(athletes2.FieldByName("FirstLast").AsString(), "Bea, NEWMAN");
    EXPECT_EQ(athletes2.FieldByName("Country").AsInteger(), std::stoi(nor_));
    EXPECT_TRUE(Own(owner, "FirstNamesHlp", "Key").FindKey({"Bea"}));
    EXPECT_TRUE(Own(owner, "LastNamesHlp", "key").FindKey({"NEWMAN"}));
    TQVXTable& mirror = module_->MySQLMemTable();
    bool mirrored = false;
    for (mirror.First(); !mirror.Eof(); mirror.Next())
        mirrored |= mirror.FieldByName("code").AsInteger() == bea &&
                    mirror.FieldByName("LastFirst").AsString() == "NEWMAN, Bea";
    EXPECT_TRUE(mirrored);

    // The new country: its text as name, three characters as abbreviation,
    // the empty flag's picture; the team's members run for it.
    TQVXTable& countriesTable = Own(owner, "Countries", "key_country");
    ASSERT_TRUE(countriesTable.FindKey({"Atlantis"}));
    EXPECT_EQ(countriesTable.FieldByName("Abbrv").AsString(), "Atl");
    EXPECT_EQ(countriesTable.FieldByName("Flag").AsString(), FileText(FlagPath()));
    const int32_t atlantis = countriesTable.FieldByName("Code").AsInteger();
    TQVXTable& relays = Own(owner, "RelayDetails", "key");
    ASSERT_TRUE(relays.FindKey({14, std::stoi(championship_), 1, "4X100", 1, 1, 2, 1}));
    EXPECT_EQ(relays.FieldByName("Country3").AsInteger(), atlantis);
    ASSERT_TRUE(athletes2.FindKey({relays.FieldByName("Athlete3").AsInteger()}));
    EXPECT_EQ(athletes2.FieldByName("LastFirst").AsString(), "RELAYC2, Cy");
    EXPECT_EQ(athletes2.FieldByName("Country").AsInteger(), atlantis);
    EXPECT_EQ(athletes2.FieldByName("Category").AsInteger(), 1);

    // The same grids again: the first heat exists; nothing of the second run stays.
    const TDatabaseText after = Everything();
    TImportGrids again = TwoHeats();
    EXPECT_EQ(Write(again).Message, "Error in line: 1\r\nResults already exist - aborting...");
    EXPECT_EQ(Everything(), after);
}

// A team's place without code and names is no member, and a line that
// names no member is no team: what the relay window stores for a place no
// athlete was chosen for and for a result without a team, and what the
// export writes for them (an empty field, a line of empty fields).
TEST_F(ImportWriteTest, EmptyPlacesOfATeamStayEmptyAndALineNamingNoMemberIsNoTeam) {
    TImportGrids grids = TwoHeats();
    // The first team's second place as a tag the line ran out before leaves
    // it, its third as an empty name reads.
    for (size_t c = 3; c < 6; ++c) grids.Relays[0][kRelMember + c] = "";
    grids.Relays[0][kRelMember + 6] = "0";
    grids.Relays[0][kRelMember + 7] = grids.Relays[0][kRelMember + 8] = "";
    for (size_t m = 0; m < 4; ++m) {
        grids.Relays[1][kRelMember + 3 * m] = "0";
        grids.Relays[1][kRelMember + 3 * m + 1] = grids.Relays[1][kRelMember + 3 * m + 2] = "";
    }
    const TImportWriteOutcome outcome = Write(grids);
    ASSERT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(outcome.Relays, 1);
    EXPECT_EQ(outcome.Athletes, 3 + 2);

    TComponent owner(nullptr);
    TQVXTable& relays = Own(owner, "RelayDetails", "key");
    ASSERT_TRUE(relays.FindKey({14, std::stoi(championship_), 1, "4X100", 1, 1, 1, 1}));
    for (const char* field : {"Athlete1", "Country1", "Athlete4", "Country4"})
        EXPECT_FALSE(relays.FieldByName(field).IsNull()) << field;
    for (const char* field : {"Athlete2", "Country2", "Athlete3", "Country3"})
        EXPECT_TRUE(relays.FieldByName(field).IsNull()) << field;
    EXPECT_FALSE(relays.FindKey({14, std::stoi(championship_), 1, "4X100", 1, 1, 2, 1})) << "no team";
}

TEST_F(ImportWriteTest, AKnownAthleteIsFoundNotMadeAgain) {
    TImportGrids grids = TwoHeats();
    ASSERT_EQ(Write(grids).Kind, TImportWriteOutcome::TKind::Completed);
    const size_t athletes = Count("Athletes");
    TImportGrids second;
    second.Results = {Result("1", "NEWMAN", "Alf", "200M")};
    second.Results.push_back({});
    ASSERT_EQ(Write(second).Kind, TImportWriteOutcome::TKind::Completed);
    EXPECT_EQ(Count("Athletes"), athletes);
}

// A whole import holds one lock of the system's on the heats' lock file,
// its turn to write with its heats listed, however many heats it stores:
// one at its first row as at its last, and none once it has ended.
TEST_F(ImportWriteTest, AWholeImportHoldsOneLockOfTheSystemsWhateverItsHeats) {
    constexpr int kHeats = 300;
    TImportGrids grids;
    for (int heat = 1; heat <= kHeats; ++heat)
        grids.Results.push_back(Result("1", "NEWMAN", "Alf", "100M", std::to_string(heat)));
    grids.Results.push_back({});
    const std::string lockFile = HeatClaimsFileName(Paths().DatabaseFile());
    std::vector<size_t> locks;
    TImportWrite write(*module_, WriteOptions());
    const TImportWriteOutcome outcome = write.Write(grids, [&](std::string_view text) {
        if (text == "Total Results # 1" || text == "Total Results # " + std::to_string(kHeats))
            locks.push_back(SystemLocksOn(lockFile));
    });
    ASSERT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(outcome.Heats, kHeats);
    EXPECT_EQ(locks, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(SystemLocksOn(lockFile), 0u);
    EXPECT_EQ(FileText(lockFile), "");
}

// A last name of 30 characters and a first name of 20, each at its field's
// size: their "Last, First" is 52 characters, the display strings hold 50.
// The import takes them, stores the display strings the Athletes window
// stores (cut at their end), and finds the athlete the window stored, by the
// parser's look-up and by the write, making no second one. An athlete whose
// names differ only past the cut is another athlete, and so is one whose
// "Last, First" is exactly the 50 characters the stored one was cut to.
TEST_F(ImportWriteTest, NamesAtTheirFullLengthsAreTakenAndFindTheAthleteTheAthletesWindowStored) {
    const std::string last = "HALVORSEN-BRANDTZAEG-OSTRAVELL";  // 30
    const std::string first = "Annemarie-Kristiane";            // 19 ...
    const std::string first20 = first + "x";                    // ... 20
    ASSERT_EQ(last.size(), 30u);
    ASSERT_EQ(first20.size(), 20u);
    const std::string lastFirst = "HALVORSEN-BRANDTZAEG-OSTRAVELL, Annemarie-Kristian";
    const std::string firstLast = "Annemarie-Kristianex, HALVORSEN-BRANDTZAEG-OSTRAVE";

    // Stored through the Athletes window's rules, as its Post stores it.
    TQVXTable& shared = module_->Athletes();
    shared.Insert();
    shared.FieldByName("LastName").SetAsString(last);
    shared.FieldByName("FirstName").SetAsString(first20);
    shared.FieldByName("Category").SetAsInteger(1);
    TAthletesWindowRules(*module_).PostAthlete();
    const int32_t stored = shared.FieldByName("Code").AsInteger();
    EXPECT_EQ(shared.FieldByName("LastFirst").AsString(), lastFirst);
    EXPECT_EQ(shared.FieldByName("FirstLast").AsString(), firstLast);
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first20), stored);
    const std::string first18 = "Annemarie-Kristian";
    ASSERT_EQ(last + ", " + first18, lastFirst);
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first18), std::nullopt);

    const size_t athletes = Count("Athletes");
    TImportGrids grids;
    grids.Results = {Result("1", last, first20, "200M"), Result("2", last, first + "z", "200M"),
                     Result("3", last, first + "z", "200M"), Result("4", last, first18, "200M"), {}};
    const TImportWriteOutcome outcome = Write(grids);
    ASSERT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(Count("Athletes"), athletes + 2) << "the window's athlete found; two others made, once each";
    TComponent owner(nullptr);
    TQVXTable& results = Own(owner, "ResultsDetails", "key");
    auto athleteOfRow = [&](int32_t cnt) {
        EXPECT_TRUE(results.FindKey({14, std::stoi(championship_), 1, "200M", 1, 1, cnt}));
        return results.FieldByName("Athlete").AsInteger();
    };
    EXPECT_EQ(athleteOfRow(1), stored);
    const int32_t other = athleteOfRow(2);
    EXPECT_NE(other, stored);
    EXPECT_EQ(athleteOfRow(3), other);
    TQVXTable& made = Own(owner, "Athletes", "key");
    ASSERT_TRUE(made.FindKey({other}));
    EXPECT_EQ(made.FieldByName("LastName").AsString(), last);
    EXPECT_EQ(made.FieldByName("FirstName").AsString(), first + "z");
    EXPECT_EQ(made.FieldByName("LastFirst").AsString(), lastFirst) << "the same cut as the window's";
    EXPECT_EQ(made.FieldByName("FirstLast").AsString(), "Annemarie-Kristianez, HALVORSEN-BRANDTZAEG-OSTRAVE");
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first + "z"), other);
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first + "y"), std::nullopt);
    const int32_t exact = athleteOfRow(4);
    EXPECT_NE(exact, stored);
    EXPECT_NE(exact, other);
    ASSERT_TRUE(made.FindKey({exact}));
    EXPECT_EQ(made.FieldByName("FirstName").AsString(), first18);
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first18), exact);
    EXPECT_EQ(TModuleImportLookups().FindAthlete(last, first20), stored);
}

TEST_F(ImportWriteTest, RangesOtherWindowsLeftOnSharedTablesHideNothing) {
    // A window leaves the shared ResultsMaster ranged on another
    // championship (its details follow it), as the export once did, and
    // Athletes ranged.
    TComponent owner(nullptr);
    TQVXTable& heats = Own(owner, "ResultsMaster");
    heats.First();
    const TExportChoice other{heats.FieldByName("Games").AsInteger(),
                              heats.FieldByName("Championship").AsInteger(),
                              TExportDelimiter::Tab};
    ExportResults(*module_, other, dir_.File("other.txt"));
    module_->ResultsMaster().SetIndexName("key");
    module_->ResultsMaster().SetRange({*other.Games, *other.Championship},
                                      {*other.Games, *other.Championship});
    TImportGrids first = TwoHeats();
    ASSERT_EQ(Write(first).Kind, TImportWriteOutcome::TKind::Completed);
    module_->Athletes().SetRange({"A"}, {"B"});

    const size_t athletes = Count("Athletes");
    TImportGrids grids;
    grids.Results = {Result("1", "NEWMAN", "Alf", "4X400"), {}};
    grids.Results[0][kResLast] = grids.Results[0][kResFirst] = "";
    grids.Relays = {Relay("1"), {}};
    grids.Relays[0][3] = "4X400";
    for (size_t m = 0; m < 4; ++m) {  // the members of the first import's first team
        grids.Relays[0][kRelMember + 3 * m + 1] = first.Relays[0][kRelMember + 3 * m + 1];
        grids.Relays[0][kRelMember + 3 * m + 2] = first.Relays[0][kRelMember + 3 * m + 2];
    }
    const TImportWriteOutcome outcome = Write(grids);
    EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(outcome.Relays, 1);
    EXPECT_EQ(Count("Athletes"), athletes);
}

TEST_F(ImportWriteTest, ConfirmationIndexesAreSetAndPutBack) {
    for (bool byName : {false, true}) {
        SetConfirmationIndexes(*module_, byName);
        EXPECT_EQ(module_->Games().IndexName(), "key");
        EXPECT_EQ(module_->Championship().IndexName(), "key");
        EXPECT_EQ(module_->Countries().IndexName(), byName ? "key_country" : "key_abbrv");
        RestoreConfirmationIndexes(*module_);
        EXPECT_EQ(module_->Games().IndexName(), "key2");
        EXPECT_EQ(module_->Championship().IndexName(), "key_games");
        EXPECT_EQ(module_->Countries().IndexName(), "key_country");
    }
}

}  // namespace
}  // namespace qvx::app::testing
