// Import Results and Confirmation Import driven as a user would: a small
// meeting (a 100 metres heat and a relay) read from its files and written
// into the tables, a second import refused, a refused row selected with
// nothing stored, each refusal naming its line and reason (a relay team's
// country not stored, a format with an unknown tag or a broken bracket, a
// file in UTF-16, a long value quoted cut), a separator that ends a line,
// the settings file saved and loaded, and closing clearing the window.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "app/import/tests/import_window_test_support.h"
#include "app/import/tests/import_windows_fixture.h"
#include "app/window_registry.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"

namespace qvx::app::testing {
namespace {

TEST_F(ImportWindowsTest, TheWindowShowsTheStoredListsAndTheDefaultPrefixes) {
    TWindowContext context{*core, nullptr};
    const TWindowMaker* maker = WindowRegistry().Maker(TWindowId::ImportResults);
    ASSERT_NE(maker, nullptr);
    EXPECT_NE(dynamic_cast<TImportResultsWindow*>((*maker)(context).get()), nullptr);

    TImportResultsWindow window(*core, nullptr);
    EXPECT_EQ(window.windowTitle(), "Import Results");
    ShowActive(window);
    EXPECT_EQ(window.EventsList().Cells(0, 0), "Velkaro Event");
    EXPECT_EQ(window.EventsList().Cells(1, 0), "Equivalent Value");
    EXPECT_EQ(window.CategoriesList().Cells(0, 0), "Velkaro Category");
    EXPECT_EQ(window.RoundsList().Cells(0, 0), "Velkaro Round");
    EXPECT_EQ(window.EventsList().Count(), static_cast<int>(Count("Events")));
    EXPECT_EQ(window.CategoriesList().Count(), static_cast<int>(Count("Categories")));
    EXPECT_EQ(window.RoundsList().Key(0), "1 - FINAL");
    EXPECT_GE(RowOf(window.EventsList(), "4X100 - 4 x 100 Metres Relay"), 0);
    const TStringGrid& prefixes = window.PrefixGrid();
    EXPECT_EQ(prefixes.RowCount(), 500);
    EXPECT_EQ(prefixes.Cells(0, 0), "              Prefixes");
    QStringList shown;
    for (int row = 1; row <= 12; ++row) shown << prefixes.Cells(0, row);
    EXPECT_EQ(shown, (QStringList{"De", "De La", "Van", "Van De", "Van Der", "El", "Al", "Dia", "Von", "Le",
                                  "Da", ""}));

    // Enter in a box presses no button (no file dialog opens).
    for (QLineEdit* box : {&window.ResultsFileEdit(), &window.StartLineEdit()}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    }
    EXPECT_TRUE(dialogs.Shown.empty());
}

TEST_F(ImportWindowsTest, AMeetingIsImportedThroughBothWindowsAndASecondImportIsRefused) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t athletesBefore = Count("Athletes");
    const size_t mirrorBefore = [&] {
        size_t n = 0;
        TQVXTable& mirror = Module().MySQLMemTable();
        for (mirror.First(); !mirror.Eof(); mirror.Next()) ++n;
        return n;
    }();

    QueueConfirmation([&](TPreImportWindow& confirmation) {
        const TImportGrids grids = confirmation.Grids();
        ASSERT_EQ(grids.Results.size(), 6u) << "five results and the open row";
        EXPECT_EQ(confirmation.ResultsGrid().Cells(10, 0), "Last");
        const TResultsGridRow& first = grids.Results[0];
        EXPECT_EQ(first[kResGames], "14");
        EXPECT_EQ(first[kResChampionship], std::to_string(oslo));
        EXPECT_EQ(first[kResCategory], "1 - Men");
        EXPECT_EQ(first[kResEvent], "100M");
        EXPECT_EQ(first[kResAthleteCode], std::to_string(hansen)) << "a stored athlete is found";
        EXPECT_EQ(grids.Results[1][kResLast], "BERG");
        EXPECT_EQ(grids.Results[1][kResAthleteCode], "0");
        EXPECT_EQ(grids.Results[3][kResEvent], "4X100");
        ASSERT_GE(grids.Relays.size(), 2u);
        EXPECT_EQ(grids.Relays[1][kRelMember + 9 + 1], "NYBERG");
        EXPECT_EQ(grids.Relays[1][kRelCountry], "SWE");
        // The user corrects a mark before the write.
        ShowActive(confirmation);
        TStringGrid& grid = confirmation.ResultsGrid();
        TypeIntoCell(grid, 3, kResMark, "10.71");
        EXPECT_EQ(grid.Cells(kResMark, 3), "10.71");
        PressImport(confirmation);
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Total Relay Results # 2");
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    EXPECT_EQ(window.StatusBar().currentMessage(), "Line read # 13") << "the file's last line is its 13th";

    EXPECT_EQ(Count("ResultsMaster"), 2u);
    EXPECT_EQ(Count("ResultsDetails"), 5u);
    EXPECT_EQ(Count("RelayDetails"), 2u);
    EXPECT_EQ(Count("Athletes"), athletesBefore + 10) << "BERG, LIND and eight relay members";
    size_t mirrorAfter = 0;
    TQVXTable& mirror = Module().MySQLMemTable();
    for (mirror.First(); !mirror.Eof(); mirror.Next()) ++mirrorAfter;
    EXPECT_EQ(mirrorAfter, mirrorBefore + 10);
    {
        TComponent owner(nullptr);
        TQVXTable& rows = Own(owner, "ResultsDetails");
        std::multiset<std::string> marks;
        for (rows.First(); !rows.Eof(); rows.Next())
            marks.insert(rows.FieldByName("Score").AsString() + "/" + rows.FieldByName("Athlete").AsString());
        EXPECT_EQ(marks.count("10.45/" + std::to_string(hansen)), 1u);
        size_t corrected = 0, original = 0;
        for (const std::string& mark : marks) {
            corrected += mark.rfind("10.71/", 0) == 0;
            original += mark.rfind("10.70/", 0) == 0;
        }
        EXPECT_EQ(corrected, 1u) << "LIND's mark as corrected";
        EXPECT_EQ(original, 0u);
        EXPECT_EQ(marks.count("40.10/0"), 1u) << "a relay team's row has no athlete";
    }
    // The confirmation put the shared tables' indexes back.
    EXPECT_EQ(Module().Games().IndexName(), "key2");
    EXPECT_EQ(Module().Countries().IndexName(), "key_country");

    // The same file again: refused at its first heat, nothing more stored.
    // The new confirmation shows no count of the write before.
    dialogs.ClearShown();
    QueueConfirmation([](TPreImportWindow& confirmation) {
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "");
        PressImport(confirmation);
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Nothing stored - error in line: 1");
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Error in line: 1\r\nResults already exist - aborting..."});
    EXPECT_EQ(Count("ResultsDetails"), 5u);
    EXPECT_EQ(Count("Athletes"), athletesBefore + 10);
}

// Names as start lists write them, surname first and first names first:
// surnames that begin with a prefix of one or two words, and a surname of
// two words without one, in capitals or not. Each is stored whole, and the
// heat written in the other order finds the athletes the first one stored.
TEST_F(ImportWindowsTest, SurnamesOfSeveralWordsAreStoredWholeInEitherNameOrder) {
    const struct {
        const char* order;
        const char* heat;
        const char* names[5];
    } files[] = {
        {"ATHLETE:LAST", "1",
         {"VAN DER BERG Jan", "De La Fuente Maria", "S\xC3\x81NCHEZ RIVERA Luis Alberto", "Van Dijk Kees",
          "Van De Berg Piet"}},
        {"ATHLETE", "2",
         {"Jan van der BERG", "Maria De La Fuente", "Luis Alberto S\xC3\x81NCHEZ RIVERA", "Kees VAN DIJK",
          "Piet Van De Berg"}},
    };
    const std::set<std::string> stored = {"VAN DER BERG|Jan", "DE LA FUENTE|Maria", "S\xC1NCHEZ RIVERA|Luis Alberto",
                                          "VAN DIJK|Kees", "VAN DE BERG|Piet"};
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t athletesBefore = Count("Athletes");
    for (const auto& file : files) {
        SCOPED_TRACE(file.order);
        WriteFile(formatPath, std::string("[A][EVENT] [CATEGORY] [ROUND]\r\n"
                                          "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
                                          "[B][RANK]. [") + file.order + "] ([COUNTRY]) [MARK]\r\n");
        std::string results = std::string("Oslo 2004\n100m Men Final\nHeat ") + file.heat +
                              " Wind: +0.5 Date: 12/06/2004\n";
        for (int i = 0; i < 5; ++i)
            results += std::to_string(i + 1) + ". " + file.names[i] + " (NOR) 10." + std::to_string(50 + i) + "\n";
        WriteFile(resultsPath, results);
        ImportAsRead(window);
        EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
        const std::set<std::string> names = StoredRows("Athletes", {"LastName", "FirstName"});
        for (const std::string& name : stored) EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_EQ(Count("Athletes"), athletesBefore + stored.size()) << "the other order finds the same athletes";
    }
    EXPECT_EQ(Count("ResultsDetails"), 10u);
}

// A federation's list writes names as the program shows them, "SURNAME,
// First names", with or without a blank after the comma. Read surname first
// and then first names first, every first name is stored with its accents,
// and an athlete already stored is found rather than offered again.
TEST_F(ImportWindowsTest, NamesWrittenWithACommaKeepTheirFirstNamesInEitherOrder) {
    const int32_t fra = Add("Countries", {{"Country", "France"}, {"Abbrv", "FRA"}}, "Code");
    const int32_t leGall =
        Add("Athletes", {{"LastName", "LE GALL"}, {"FirstName", "Fran\xE7oise"}, {"LastFirst", "LE GALL, Fran\xE7oise"},
                         {"FirstLast", "Fran\xE7oise, LE GALL"}, {"Country", fra}, {"Category", 2}},
            "Code");
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    SetValue(window.CategoriesList(), "2 - Women", "Women");
    const size_t athletesBefore = Count("Athletes");
    for (const auto& [order, heat] : {std::pair{"ATHLETE:LAST", "1"}, std::pair{"ATHLETE", "2"}}) {
        SCOPED_TRACE(order);
        WriteFile(formatPath, std::string("[A][EVENT] [CATEGORY] [ROUND]\r\n"
                                          "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
                                          "[B][RANK];[") + order + "];[COUNTRY];[MARK];[COMMENTS]\r\n");
        WriteFile(resultsPath, std::string("Paris 2004\n100m Women Final\nHeat ") + heat +
                                   " Wind: +0.5 Date: 12/06/2004\n"
                                   "1;LINDQVIST-HAUGEN, \xC3\x85sa;SWE;11.90;\n"
                                   "2;LE GALL, Fran\xC3\xA7oise;FRA;11.95;\n"
                                   "3;\xC3\x98STBY,Marit;NOR;12.01;PB\n");
        dialogs.ClearShown();
        QueueConfirmation([&](TPreImportWindow& confirmation) {
            const TImportGrids grids = confirmation.Grids();
            ASSERT_EQ(grids.Results.size(), 4u) << "three results and the open row";
            std::vector<std::string> names;
            for (size_t i = 0; i < 3; ++i) names.push_back(grids.Results[i][kResLast] + "|" + grids.Results[i][kResFirst]);
            EXPECT_EQ(names, (std::vector<std::string>{"LINDQVIST-HAUGEN|\xC3\x85sa", "LE GALL|Fran\xC3\xA7oise",
                                                       "\xC3\x98STBY|Marit"}));
            EXPECT_EQ(grids.Results[1][kResAthleteCode], std::to_string(leGall)) << "the stored athlete is found";
            PressImport(confirmation);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogs.AllAnswersUsed());
        EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    }
    const std::set<std::string> names = StoredRows("Athletes", {"LastName", "FirstName"});
    for (const char* name : {"LINDQVIST-HAUGEN|\xC5sa", "LE GALL|Fran\xE7oise", "\xD8STBY|Marit"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(Count("Athletes"), athletesBefore + 2) << "Asa and Marit once, for both heats";
    const std::set<std::string> rows = StoredRows("ResultsDetails", {"HeatGroupNo", "Athlete", "Score"});
    for (const char* heat : {"1", "2"})
        EXPECT_EQ(rows.count(std::string(heat) + "|" + std::to_string(leGall) + "|11.95"), 1u) << heat;
}

// A surname typed into the confirmation in lower case, for a result and
// for a relay member, is stored in capitals, and a first name so typed in
// the one form of first names, as every window stores names; the next
// import that meets those athletes, their surnames typed in other cases,
// finds them rather than storing them again.
TEST_F(ImportWindowsTest, NamesTypedInLowerCaseAreStoredAsWindowsStoreThemAndFoundAgain) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    // Over BERG, Per (results line 2) and DAHL, Kari (relay line 1, first
    // member), whom no stored athlete matches.
    const auto importTyping = [&](const QString& surname, const QString& firstName, const QString& member) {
        dialogs.ClearShown();
        QueueConfirmation([&](TPreImportWindow& confirmation) {
            ShowActive(confirmation);
            TypeIntoCell(confirmation.ResultsGrid(), 2, kResLast, surname);
            if (!firstName.isEmpty()) TypeIntoCell(confirmation.ResultsGrid(), 2, kResFirst, firstName);
            TypeIntoCell(confirmation.RelayGrid(), 1, kRelMember + 1, member);
            PressImport(confirmation);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogs.AllAnswersUsed());
        EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    };
    const auto codeOf = [](const std::string& lastFirst) {
        for (const std::string& row : StoredRows("Athletes", {"LastFirst", "Code"}))
            if (row.rfind(lastFirst + "|", 0) == 0) return row.substr(lastFirst.size() + 1);
        return std::string("none");
    };

    importTyping("dahlie", "per", "eklund");
    const std::set<std::string> athletes = StoredRows("Athletes", {"LastName", "FirstName", "LastFirst", "FirstLast"});
    EXPECT_EQ(athletes.count("DAHLIE|Per|DAHLIE, Per|Per, DAHLIE"), 1u);
    EXPECT_EQ(athletes.count("EKLUND|Kari|EKLUND, Kari|Kari, EKLUND"), 1u);
    const std::set<std::string> lastNames = StoredRows("LastNamesHlp", {"LastName"});
    EXPECT_EQ(lastNames.count("DAHLIE"), 1u);
    EXPECT_EQ(lastNames.count("EKLUND"), 1u);
    EXPECT_EQ(StoredRows("FirstNamesHlp", {"FirstName"}).count("per"), 0u);
    const std::string dahlie = codeOf("DAHLIE, Per"), eklund = codeOf("EKLUND, Kari");
    const size_t athletesAfterFirst = Count("Athletes");

    // Heat 2 of both events, from the same lines.
    std::string next = kMeetingResults;
    for (size_t at = next.find("Heat 1"); at != std::string::npos; at = next.find("Heat 1", at)) next[at + 5] = '2';
    WriteFile(resultsPath, next);
    importTyping("dAHLIE", "", "Eklund");
    EXPECT_EQ(Count("Athletes"), athletesAfterFirst) << "no athlete stored twice";
    const std::set<std::string> results = StoredRows("ResultsDetails", {"Event", "HeatGroupNo", "Cnt", "Athlete"});
    for (const char* heat : {"1", "2"})
        EXPECT_EQ(results.count(std::string("100M|") + heat + "|2|" + dahlie), 1u) << heat;
    const std::set<std::string> teams = StoredRows("RelayDetails", {"HGNo", "Cnt", "Athlete1"});
    for (const char* heat : {"1", "2"}) EXPECT_EQ(teams.count(std::string(heat) + "|1|" + eklund), 1u) << heat;
}

// Closing the confirmation, after a write or without one, lets go of the
// rows the file gave: the window keeps none of them and its grids are back
// to their titles and one empty row, so that nothing of a file stays once
// the windows are closed.
TEST_F(ImportWindowsTest, ClosingTheConfirmationKeepsNoRowOfTheFile) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    TPreImportWindow& confirmation = window.Confirmation();
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "closed after the write" : "closed without a write");
        dialogs.ClearShown();
        QueueConfirmation([write](TPreImportWindow& shown) {
            ASSERT_EQ(shown.Grids().Results.size(), 6u) << "five results and the open row";
            EXPECT_EQ(shown.ResultsGrid().RowCount(), 7);
            EXPECT_EQ(shown.ResultsGrid().Cells(kResLast, 2), "BERG");
            if (write) PressImport(shown);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogs.AllAnswersUsed());
        EXPECT_EQ(dialogs.Messages(), write ? QStringList{"Process completed"} : QStringList{});
        const TImportGrids& kept = confirmation.Grids();
        EXPECT_TRUE(kept.Results.empty());
        EXPECT_TRUE(kept.Relays.empty());
        EXPECT_TRUE(kept.Unmatched.empty());
        for (const TStringGrid* grid : {&confirmation.ResultsGrid(), &confirmation.RelayGrid()}) {
            EXPECT_EQ(grid->RowCount(), 2);
            EXPECT_EQ(grid->Cells(0, 0), "Games");
            for (int c = 0; c < grid->ColCount(); ++c) EXPECT_EQ(grid->Cells(c, 1).toStdString(), "") << c;
        }
    }
    EXPECT_EQ(Count("ResultsDetails"), 5u);
}

// A name read by [ATHLETE:LAST] that ends in its comma ("SMITH JOHN,") has
// its surname before the comma and no first name after it: the
// confirmation refuses the row for the missing first name, with the cell
// selected, and stores nothing, rather than splitting the surname into a
// first name of its own.
TEST_F(ImportWindowsTest, ANameEndingInItsCommaIsRefusedForTheMissingFirstName) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    WriteFile(formatPath, "[A][EVENT] [CATEGORY] [ROUND]\r\n"
                          "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
                          "[B][RANK];[ATHLETE:LAST];[COUNTRY];[MARK];[COMMENTS]\r\n");
    WriteFile(resultsPath, "Oslo 2004\n100m Men Final\nHeat 1 Wind: +0.5 Date: 12/06/2004\n"
                           "1;HANSEN, Ola;NOR;10.45;\n"
                           "2;SMITH JOHN,;NOR;10.61;\n");
    const size_t athletesBefore = Count("Athletes");
    dialogs.ClearShown();
    QueueConfirmation([](TPreImportWindow& confirmation) {
        const TImportGrids grids = confirmation.Grids();
        ASSERT_EQ(grids.Results.size(), 3u) << "two results and the open row";
        EXPECT_EQ(grids.Results[1][kResLast] + "|" + grids.Results[1][kResFirst], "SMITH JOHN|");
        PressImport(confirmation);
        EXPECT_EQ(confirmation.StatusBar().currentMessage().toStdString(), "Nothing stored - error in line: 2");
        EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 2);
        EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(kResFirst));
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages().join("|").toStdString(),
              "Error in line: 2\r\nFirst is empty: the athlete's first name is needed\r\nAborting...");
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("ResultsDetails"), 0u);
    EXPECT_EQ(Count("Athletes"), athletesBefore);
}

TEST_F(ImportWindowsTest, ARefusedRowIsSelectedAndNothingIsStored) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t athletesBefore = Count("Athletes");
    QueueConfirmation([](TPreImportWindow& confirmation) {
        confirmation.ResultsGrid().SetCells(kResCategory, 3, QString());
        PressImport(confirmation);
        EXPECT_EQ(confirmation.ResultsGrid().Row(), 3);
        EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(kResCategory));
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Nothing stored - error in line: 3");
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Error in line: 3\r\nCategory is empty\r\nAborting..."});
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("ResultsDetails"), 0u);
    EXPECT_EQ(Count("Athletes"), athletesBefore);

    // A check of the results pass fails on the relay heat: everything rolled
    // back, the row and the reason named, the cell selected, and the status
    // bar shows no count as if rows were stored.
    dialogs.ClearShown();
    QueueConfirmation([](TPreImportWindow& confirmation) {
        confirmation.ResultsGrid().SetCells(kResRank, 4, QStringLiteral("1st"));
        PressImport(confirmation);
        EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 4);
        EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(kResRank));
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Nothing stored - error in line: 4");
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Error in line: 4\r\nRank \"1st\" must be written in digits "
                          "alone\r\nError in ranking - aborting..."});
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("Athletes"), athletesBefore);
}

// A relay team whose country is not stored is refused by its row, naming the
// abbreviation: the import makes no country. Once the user has added the
// country, the same file is stored and no country is made.
TEST_F(ImportWindowsTest, ARelayTeamOfACountryNotStoredIsRefusedNamingItsRowAndAbbreviation) {
    std::string results = kMeetingResults;
    results.replace(results.find("2. Sweden (SWE) 40.50"), 21, "2. Finland (FIN) 40.50");
    WriteFile(resultsPath, results);
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t countriesBefore = Count("Countries");
    QueueConfirmation([](TPreImportWindow& confirmation) {
        PressImport(confirmation);
        EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 5);
        EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(kResCountryCode));
        EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Nothing stored - error in line: 5");
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(
        dialogs.Messages(),
        QStringList{"Error in line: 5\r\nCountry \"FIN\" not found: no stored country has this "
                    "abbreviation\r\nAborting..."});
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("Countries"), countriesBefore);

    Add("Countries", {{"Country", "Finland"}, {"Abbrv", "FIN"}});
    dialogs.ClearShown();
    QueueConfirmation([](TPreImportWindow& confirmation) { PressImport(confirmation); });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    EXPECT_EQ(Count("RelayDetails"), 2u);
    EXPECT_EQ(Count("Countries"), countriesBefore + 1) << "only the country the user added";
}

// A layout with " | " between its columns and an empty last column, and a
// header line whose wind is empty at its end: the blanks the line ends with
// are not read, and the separator before them still ends the value.
TEST_F(ImportWindowsTest, ASeparatorEndingALineEndsTheValueBeforeIt) {
    WriteFile(formatPath,
              "[A][EVENT] [CATEGORY] [ROUND]\r\n"
              "[A2]Heat [HGNO], [DATE:DD/MM/YY], wind [WIND]\r\n"
              "[B][RANK] | [ATHLETE:LAST] | [COUNTRY] | [MARK] | [COMMENTS]\r\n");
    WriteFile(resultsPath,
              "Oslo 2004 - results\n"
              "100m Men Final\n"
              "Heat 1, 12/06/2004, wind \n"
              "1 | Hansen Ola | NOR | 10.11 | \n"
              "2 | Berg Per | NOR | 10.61 | PB\n");
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    QueueConfirmation([](TPreImportWindow& confirmation) { PressImport(confirmation); });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    TComponent owner(nullptr);
    TQVXTable& heats = Own(owner, "ResultsMaster");
    heats.First();
    ASSERT_FALSE(heats.Eof());
    EXPECT_EQ(heats.FieldByName("Wind").AsString(), "");
    EXPECT_EQ(Module().DateFormat().Format(heats.FieldByName("DateEvent").AsDateTime()),
              "12/06/2004");
    std::set<std::string> rows;
    TQVXTable& details = Own(owner, "ResultsDetails");
    for (details.First(); !details.Eof(); details.Next())
        rows.insert(details.FieldByName("Score").AsString() + "|" +
                    details.FieldByName("Comments").AsString());
    EXPECT_EQ(rows, (std::set<std::string>{"10.11|", "10.61|PB"}));
}

// What the import cannot read is refused in words before any row is shown:
// a misspelled tag and brackets without their partner in the format file,
// named with their line, and a results file in UTF-16.
TEST_F(ImportWindowsTest, AFormatWithAnUnknownTagAndAUtf16FileAreRefusedInWords) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const struct {
        const char* resultLine;
        const char* message;
    } formats[] = {
        {"[B][RANK]. [ATHELTE:LAST] ([COUNTRY]) [MARK]",
         "Unknown tag \"[ATHELTE:LAST]\" in line 3 of the format file"},
        {"[B][RANK]. [ATHLETE:LAST ([COUNTRY]) [MARK]",
         "The tag \"[ATHLETE:LAST (\" in line 3 of the format file has no closing \"]\""},
        {"[B][RANK]. ATHLETE:LAST] ([COUNTRY]) [MARK]",
         "A \"]\" in line 3 of the format file closes no tag: \". ATHLETE:LAST]\""},
    };
    for (const auto& format : formats) {
        std::string text = kMeetingFormat;
        const size_t b = text.find("[B]");
        text.replace(b, text.find("\r\n", b) - b, format.resultLine);
        WriteFile(formatPath, text);
        dialogs.ClearShown();
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{format.message});
        EXPECT_EQ(dialogs.Shown.size(), 1u) << "no confirmation is shown";
    }

    WriteFile(formatPath, kMeetingFormat);
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string(kMeetingResults)) utf16 += std::string{c, '\0'};
    WriteFile(resultsPath, utf16);
    dialogs.ClearShown();
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromStdString(
                                      "The file \"" + resultsPath +
                                      "\" is written in UTF-16, an encoding the program does not "
                                      "read. Save it as UTF-8 or ANSI text and choose it again.")});
    ASSERT_EQ(dialogs.Shown.size(), 1u) << "no confirmation is shown";
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
}

// An athlete or date tag the parser would read otherwise than its writer
// means is refused when the format is read, naming the line and what such a
// tag is read by: an order other than LAST would turn the names round, a
// date part other than DD, MM, YY, MONTH or DAY would be passed over. A date
// the tag cannot read names the line, the date and the tag. The forms the
// parser reads as meant are stored.
TEST_F(ImportWindowsTest, ATagOrDateReadOtherwiseThanWrittenIsRefusedInWords) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const std::string kA2 = "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]";
    const std::string kB = "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]";
    const std::string kDateParts =
        "A date's sub-format is made of DD (day), MM (month), YY (year, in two or four digits), MONTH (month's name) "
        "and DAY (day's name), with the date's separators between them, as in [DATE:DD/MM/YY]";
    const struct {
        std::string from, to;
        std::string message;
    } cases[] = {
        {kB, "[B][RANK]. [ATHLETE:LSAT] ([COUNTRY]) [MARK]",
         "Unknown tag \"[ATHLETE:LSAT]\" in line 3 of the format file\r\n[ATHLETE] reads a name first names "
         "first, [ATHLETE:LAST] surname first"},
        {kB, "[B][RANK]. [ATHLETE:FIRST] ([COUNTRY]) [MARK]",
         "Unknown tag \"[ATHLETE:FIRST]\" in line 3 of the format file\r\n[ATHLETE] reads a name first names "
         "first, [ATHLETE:LAST] surname first"},
        {"[B2][ATHLETE1:LAST], [ATHLETE2:LAST]", "[B2][ATHLETE1:LAST], [ATHLETE2 LAST]",
         "Unknown tag \"[ATHLETE2 LAST]\" in line 4 of the format file\r\n[ATHLETE] reads a name first names "
         "first, [ATHLETE:LAST] surname first"},
        {kA2, "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YYYY]",
         "Unknown tag \"[DATE:DD/MM/YYYY]\" in line 2 of the format file\r\n\"YYYY\" is no part of a date. " +
             kDateParts},
        {kA2, "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE]",
         "Error in line 3 of the results file\r\nThe date \"12/06/2004\" cannot be read by [DATE]\r\nThe tag has no "
         "sub-format to say how a date is written, as [DATE:DD/MM/YY] has (DD the day, MM the month, YY the year in "
         "two or four digits)"},
        {kA2, "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/YY/MM]",
         "Error in line 3 of the results file\r\nThe date \"12/06/2004\" cannot be read by [DATE:DD/YY/MM]\r\nDay "
         "12, month 2004, year 2006: no such date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string format = kMeetingFormat;
        const size_t at = format.find(c.from);
        ASSERT_NE(at, std::string::npos);
        WriteFile(formatPath, format.replace(at, c.from.size(), c.to));
        dialogs.ClearShown();
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromStdString(c.message)});
        EXPECT_EQ(dialogs.Shown.size(), 1u) << "no confirmation is shown";
    }
    EXPECT_EQ(Count("ResultsMaster"), 0u);

    // The order in small letters, and a date read with a blank for the
    // colon, by the month's name.
    WriteFile(formatPath, "[A][EVENT] [CATEGORY] [ROUND]\r\n"
                          "[A2]Heat [HGNO], [DATE DD MONTH YY]\r\n"
                          "[B][RANK]. [ATHLETE:last] ([COUNTRY]) [MARK]\r\n");
    WriteFile(resultsPath, "Oslo 2004\n100m Men Final\nHeat 1, 12 June 2004\n1. Hansen Ola (NOR) 10.45\n");
    ImportAsRead(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    TComponent owner(nullptr);
    TQVXTable& heats = Own(owner, "ResultsMaster");
    heats.First();
    ASSERT_FALSE(heats.Eof());
    EXPECT_EQ(Module().DateFormat().Format(heats.FieldByName("DateEvent").AsDateTime()), "12/06/2004");
    EXPECT_EQ(StoredRows("ResultsDetails", {"Athlete"}), std::set<std::string>{std::to_string(hansen)});
}

// A refusal that quotes a value of 11,000 characters quotes it cut, so that
// its message box fits the screen.
TEST_F(ImportWindowsTest, ARefusalQuotesALongValueCut) {
    const std::string longFirst(11000, 'a');
    std::string results = kMeetingResults;
    results.replace(results.find("Berg Per"), 8, "Berg " + longFirst);
    WriteFile(resultsPath, results);
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    QueueConfirmation([](TPreImportWindow& confirmation) {
        PressImport(confirmation);
        EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 2);
        EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(kResFirst));
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(
        dialogs.Messages(),
        QStringList{QString::fromStdString("Error in line: 2\r\nFirst \"A" + std::string(59, 'a') +
                                           "\xE2\x80\xA6\" is longer than 20 "
                                           "characters\r\nAborting...")});
    EXPECT_EQ(Count("ResultsMaster"), 0u);
}

TEST_F(ImportWindowsTest, AMarkTooLongForItsFieldIsShownWithItsReasonAndNothingIsStored) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t athletesBefore = Count("Athletes");
    QueueConfirmation([](TPreImportWindow& confirmation) {
        // The user types a mark of 30 characters over BERG's.
        ShowActive(confirmation);
        TStringGrid& grid = confirmation.ResultsGrid();
        TypeIntoCell(grid, 2, kResMark, "10.61 (hand timed, wind aided)");
        ASSERT_EQ(grid.Cells(kResMark, 2).size(), 30);
        grid.setCurrentCell(1, 0);
        PressImport(confirmation);
        // The refused cell is the current one.
        EXPECT_EQ(grid.currentRow(), 2);
        EXPECT_EQ(grid.currentColumn(), static_cast<int>(kResMark));
    });
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Error in line: 2\r\nMark \"10.61 (hand timed, wind aided)\" is longer than 10 "
                          "characters\r\nAborting..."});
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("ResultsDetails"), 0u);
    EXPECT_EQ(Count("Athletes"), athletesBefore);
}

TEST_F(ImportWindowsTest, RefusalsOfTheRequestAndOfTheFormat) {
    TImportResultsWindow window(*core, nullptr);
    ShowActive(window);
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    window.StartLineEdit().setText("1");
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    FillForMeeting(window);
    WriteFile(formatPath, "[B][RANK]\r\n");
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(),
              (QStringList{"You must enter the starting line from the results file",
                           "You must choose game where to add the results",
                           "NO SECTION A found at the format settings file"}));
    EXPECT_TRUE(dialogs.AllAnswersUsed()) << "no confirmation was shown";

    // A start line that is no number stops the run with the conversion error.
    WriteFile(formatPath, kMeetingFormat);
    window.StartLineEdit().setText("two");
    dialogs.ClearShown();
    QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"'two' is not a valid integer value"});
    EXPECT_EQ(dialogs.Shown.back().MessageKind, TMsgKind::Error);
}

TEST_F(ImportWindowsTest, SettingsAreSavedAndLoadedAndClosingClearsEverything) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    window.PrefixGrid().SetCells(0, 5, QString());  // rows 1 to 4 are saved
    const std::string path = dir.File("meeting.set");
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.SaveSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Settings have been saved"});
    EXPECT_EQ(dialogs.Shown[0].File.Filter, "Settings files (*.set)|*.set");
    EXPECT_EQ(dialogs.Shown[0].File.InitialDir, QDir::homePath()) << "never the program's folder";

    // Each row's key, a tab and its value.
    std::string expected = "[EVENTS]\r\n";
    for (int i = 0; i < window.EventsList().Count(); ++i)
        expected += window.EventsList().Key(i).toStdString() + "\t" + window.EventsList().Value(i).toStdString() +
                    "\r\n";
    expected += "[/EVENTS]\r\n[CATEGORIES]\r\n";
    for (int i = 0; i < window.CategoriesList().Count(); ++i)
        expected += window.CategoriesList().Key(i).toStdString() + "\t" + (i == 0 ? "Men" : "") + "\r\n";
    expected += "[/CATEGORIES]\r\n[ROUNDS]\r\n";
    for (int i = 0; i < window.RoundsList().Count(); ++i)
        expected += window.RoundsList().Key(i).toStdString() + "\t" + (i == 0 ? "Final" : "") + "\r\n";
    expected += "[/ROUNDS]\r\n[PREFIXES]\r\nDe\r\nDe La\r\nVan\r\nVan De\r\n[/PREFIXES]\r\n";
    const std::string saved = FileText(path);
    EXPECT_EQ(saved, expected);
    EXPECT_NE(saved.find("\r\n100M - 100 Metres\t100m\r\n"), std::string::npos);

    // Saving over it: No keeps the file, Yes writes it.
    dialogs.ClearShown();
    window.RoundsList().SetValue(0, "Finale");
    dialogs.QueueFile(QString::fromStdString(path));
    dialogs.QueueAnswer(TMsgAnswer::No);
    QTest::mouseClick(&window.SaveSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"File already exists.\r\nOvewrite it?"});
    EXPECT_EQ(FileText(path), saved);
    dialogs.QueueFile(QString::fromStdString(path));
    dialogs.QueueAnswer(TMsgAnswer::Yes);
    QTest::mouseClick(&window.SaveSettingsButton(), Qt::LeftButton);
    EXPECT_NE(FileText(path).find("[ROUNDS]\r\n1 - FINAL\tFinale\r\n"), std::string::npos);

    // Closing clears everything and puts the championships back in full view.
    window.reject();
    EXPECT_TRUE(window.ResultsFileEdit().text().isEmpty());
    EXPECT_TRUE(window.FormatFileEdit().text().isEmpty());
    EXPECT_TRUE(window.StartLineEdit().text().isEmpty());
    EXPECT_TRUE(window.Choice().Games().Value().empty());
    EXPECT_TRUE(window.Choice().Championship().Value().empty());
    EXPECT_EQ(window.EventsList().Count(), 0);
    EXPECT_EQ(window.RoundsList().Count(), 0);
    EXPECT_TRUE(window.PrefixGrid().Cells(0, 1).isEmpty());
    EXPECT_TRUE(window.PrefixGrid().Cells(0, 0).isEmpty());
    size_t championships = 0;
    for (Module().Championship().First(); !Module().Championship().Eof(); Module().Championship().Next())
        ++championships;
    EXPECT_EQ(championships, Count("Championship"));
    EXPECT_GE(championships, 2u);

    // Shown again, the lists are empty of values; loading restores them.
    ShowActive(window);
    EXPECT_TRUE(window.EventsList().Value(RowOf(window.EventsList(), "100M - 100 Metres")).isEmpty());
    dialogs.ClearShown();
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.LoadSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown[0].File.InitialDir, QString::fromStdString(dir.Path()))
        << "the folder the settings were saved in";
    EXPECT_EQ(window.EventsList().Value(RowOf(window.EventsList(), "100M - 100 Metres")), "100m");
    EXPECT_EQ(window.RoundsList().Value(0), "Finale");
    EXPECT_EQ(window.PrefixGrid().Cells(0, 4), "Van De");
    EXPECT_EQ(window.PrefixGrid().Cells(0, 5), "Van Der") << "loading writes rows 1 to 4 and leaves the rest";
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// A settings file without the lines that open its sections, as the import
// help once described it (keys, tabs and values, then the prefixes), is
// refused in words, and nothing of it is loaded; so is a file cut off right
// after its first section line, with or without the line's end: a file's
// last line is never read, so that line opens no section either.
TEST_F(ImportWindowsTest, ASettingsFileWithoutSectionsIsRefusedAndLoadsNothing) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const TImportSettings before = window.Settings();
    const std::string path = dir.File("no-sections.set");
    for (const char* text : {"100M - 100 Metres\t100 Metres\r\n4X100 - 4 x 100 Metres Relay\t4 x 100 Metres\r\n"
                             "1 - Men\tMen's\r\n1 - FINAL\tFinale\r\nVon Der\r\nDa\r\n",
                             "[EVENTS]", "[EVENTS]\r\n",
                             "100M - 100 Metres\t100 Metres\r\nVon Der\r\n[PREFIXES]\r\n"}) {
        SCOPED_TRACE(text);
        WriteFile(path, text);
        dialogs.ClearShown();
        dialogs.QueueFile(QString::fromStdString(path));
        QTest::mouseClick(&window.LoadSettingsButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(),
                  QStringList{QString::fromStdString(
                      "The file \"" + path +
                      "\" is no settings file: none of its lines opens a section ([EVENTS], [CATEGORIES], [ROUNDS] "
                      "or [PREFIXES]), so nothing was loaded. Save Settings writes such a file.")});
        EXPECT_EQ(dialogs.Shown.size(), 2u) << "the file chosen, then the message";
        if (dialogs.Shown.size() == 2u) {
            EXPECT_EQ(dialogs.Shown[1].MessageKind, TMsgKind::Error);
        }
        const TImportSettings after = window.Settings();
        for (const auto& [was, is] :
             {std::pair{&before.Events, &after.Events}, std::pair{&before.Categories, &after.Categories},
              std::pair{&before.Rounds, &after.Rounds}}) {
            ASSERT_EQ(was->Rows.size(), is->Rows.size());
            for (size_t i = 0; i < was->Rows.size(); ++i)
                EXPECT_EQ(was->Rows[i].Value, is->Rows[i].Value) << was->Rows[i].Key;
        }
        EXPECT_EQ(after.Prefixes, before.Prefixes);
    }

    // With its section lines the same file loads.
    WriteFile(path, "[EVENTS]\r\n100M - 100 Metres\t100 Metres\r\n[/EVENTS]\r\n[PREFIXES]\r\nVon Der\r\n"
                    "[/PREFIXES]\r\n");
    dialogs.ClearShown();
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.LoadSettingsButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    EXPECT_EQ(window.EventsList().Value(RowOf(window.EventsList(), "100M - 100 Metres")), "100 Metres");
    EXPECT_EQ(window.PrefixGrid().Cells(0, 1), "Von Der");
}

// Saved, an event added in Files > Events, loaded again: each value goes to
// the row it was saved for, and a long jump file is stored as the long jump.
// A file saved without keys loads while it has a value for each row, and
// says so when it no longer fits; a row deleted since is named.
TEST_F(ImportWindowsTest, ASettingsFileGivesEachValueOnlyTheRowItWasSavedFor) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    SetValue(window.EventsList(), "LJ - Long Jump", "Long Jump");
    SetValue(window.EventsList(), "JT - Javelin Throw", "Javelin Throw");
    const std::string path = dir.File("lists.set");
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.SaveSettingsButton(), Qt::LeftButton);
    const std::string saved = FileText(path);
    EXPECT_NE(saved.find("\r\nLJ - Long Jump\tLong Jump\r\n"), std::string::npos) << saved;

    // The same values one a line, as files were saved before keys were written.
    std::string withoutKeys;
    for (const auto& [list, head] : {std::pair<TValueListEditor*, std::string>{&window.EventsList(), "EVENTS"},
                                     {&window.CategoriesList(), "CATEGORIES"},
                                     {&window.RoundsList(), "ROUNDS"}}) {
        withoutKeys += "[" + head + "]\r\n";
        for (int i = 0; i < list->Count(); ++i) withoutKeys += list->Value(i).toStdString() + "\r\n";
        withoutKeys += "[/" + head + "]\r\n";
    }
    withoutKeys += "[PREFIXES]\r\nDe\r\n[/PREFIXES]\r\n";
    const std::string withoutKeysPath = dir.File("without-keys.set");
    WriteFile(withoutKeysPath, withoutKeys);
    const int valuesWithoutKeys = 4;  // 100m, 4x100m, Long Jump, Javelin Throw

    auto reopenAndLoad = [&](const std::string& file) {
        window.reject();
        ShowActive(window);
        dialogs.ClearShown();
        dialogs.QueueFile(QString::fromStdString(file));
        QTest::mouseClick(&window.LoadSettingsButton(), Qt::LeftButton);
    };
    auto value = [](const TValueListEditor& list, const char* key) {
        const int row = RowOf(list, key);
        return row < 0 ? QStringLiteral("(no row)") : list.Value(row);
    };

    reopenAndLoad(withoutKeysPath);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << "a value for each row: it fits";
    EXPECT_EQ(value(window.EventsList(), "LJ - Long Jump"), "Long Jump");
    EXPECT_EQ(value(window.EventsList(), "JT - Javelin Throw"), "Javelin Throw");
    EXPECT_EQ(value(window.RoundsList(), "1 - FINAL"), "Final");

    // An event whose code sorts between the javelin and the long jump.
    const int eventsBefore = window.EventsList().Count();
    Add("Events", {{"Code", "KB"}, {"Title", "Kettlebell Throw"}, {"IsRace", false}, {"IsRelay", false}});
    reopenAndLoad(path);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    ASSERT_EQ(window.EventsList().Count(), eventsBefore + 1);
    EXPECT_EQ(value(window.EventsList(), "JT - Javelin Throw"), "Javelin Throw");
    EXPECT_EQ(value(window.EventsList(), "KB - Kettlebell Throw"), "");
    EXPECT_EQ(value(window.EventsList(), "LJ - Long Jump"), "Long Jump");
    EXPECT_EQ(value(window.EventsList(), "4X100 - 4 x 100 Metres Relay"), "4x100m");
    EXPECT_EQ(value(window.CategoriesList(), "1 - Men"), "Men");

    // A long jump file goes in as the long jump.
    ChooseFilesAndMeeting(window);
    WriteFile(formatPath, "[A][EVENT] - [CATEGORY]\r\n[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\r\n");
    WriteFile(resultsPath, "Oslo 2004\r\nLong Jump - Men\r\n1. Hansen Ola (NOR) 7.95\r\n");
    ImportAsRead(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    EXPECT_EQ(StoredRows("ResultsMaster", {"Event", "Category"}), std::set<std::string>{"LJ|1"});

    // The file without keys no longer fits the Events list: none of its
    // events is placed, and the message says so; the other lists still fit.
    reopenAndLoad(withoutKeysPath);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{QString("The settings file does not fit the lists; these values were not loaded:\r\n"
                                  "Events: %1 values saved by position in %2 lines, which do not fit the list's "
                                  "%3 rows")
                              .arg(valuesWithoutKeys)
                              .arg(eventsBefore)
                              .arg(eventsBefore + 1)});
    for (int i = 0; i < window.EventsList().Count(); ++i)
        EXPECT_EQ(window.EventsList().Value(i), "") << window.EventsList().Key(i).toStdString();
    EXPECT_EQ(value(window.CategoriesList(), "1 - Men"), "Men");
    EXPECT_EQ(value(window.RoundsList(), "1 - FINAL"), "Final");

    // A row deleted since the file was saved is named with its value.
    {
        TComponent owner(nullptr);
        TQVXTable& events = Own(owner, "Events", "key");
        ASSERT_TRUE(events.FindKey({std::string_view("JT")}));
        events.Delete();
    }
    reopenAndLoad(path);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"The settings file does not fit the lists; these values were not loaded:\r\n"
                          "Events: \"Javelin Throw\" for JT - Javelin Throw, a row the list does not hold"});
    EXPECT_EQ(value(window.EventsList(), "LJ - Long Jump"), "Long Jump");
    EXPECT_EQ(value(window.EventsList(), "KB - Kettlebell Throw"), "");
}

// A header whose round, category or event the lists do not hold (letter
// case counts) is refused before anything is stored, naming the line and the
// text, with the cell selected; with the text as the Equivalent Value both
// heats are stored under their round.
TEST_F(ImportWindowsTest, ARoundCategoryOrEventNoListRowHoldsIsRefusedNamingItsLineAndText) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    SetValue(window.RoundsList(), "4 - HEATS", "Heats");
    WriteFile(formatPath, "[A][EVENT] [CATEGORY] [ROUND]\r\n"
                          "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
                          "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\r\n");
    const struct {
        const char* header;
        size_t column;
        const char* reason;
    } cases[] = {
        {"100m Men HEATS", kResRound, "Round \"HEATS\" matches no Equivalent Value of the Rounds list"},
        {"100m Men Qualifying A", kResRound, "Round \"Qualifying A\" matches no Equivalent Value of the Rounds list"},
        {"100m Women Heats", kResCategory, "Category \"Women\" matches no Equivalent Value of the Categories list"},
        {"100 Men Heats", kResEvent, "Event \"100\" matches no Equivalent Value of the Events list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        WriteFile(resultsPath, std::string("Oslo 2004\n") + c.header +
                                   "\nHeat 1 Wind: +0.5 Date: 12/06/2004\n1. Hansen Ola (NOR) 10.45\n"
                                   "2. Berg Per (NOR) 10.61\n\n" + c.header +
                                   "\nHeat 2 Wind: -0.1 Date: 12/06/2004\n1. Lind Sven (SWE) 10.70\n");
        dialogs.ClearShown();
        QueueConfirmation([&c](TPreImportWindow& confirmation) {
            EXPECT_EQ(confirmation.ResultsGrid().Cells(static_cast<int>(c.column), 1), "");
            PressImport(confirmation);
            EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 1);
            EXPECT_EQ(confirmation.ResultsGrid().currentColumn(), static_cast<int>(c.column));
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{QString("Error in line: 1\r\n%1\r\nAborting...").arg(c.reason)});
        EXPECT_EQ(Count("ResultsMaster"), 0u);
        EXPECT_EQ(Count("ResultsDetails"), 0u);
    }

    WriteFile(resultsPath, "Oslo 2004\n100m Men Heats\nHeat 1 Wind: +0.5 Date: 12/06/2004\n"
                           "1. Hansen Ola (NOR) 10.45\n\n100m Men Heats\nHeat 2 Wind: -0.1 Date: 12/06/2004\n"
                           "1. Lind Sven (SWE) 10.70\n");
    ImportAsRead(window);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
    EXPECT_EQ(StoredRows("ResultsMaster", {"Round", "HeatGroupNo"}), (std::set<std::string>{"4|1", "4|2"}));
}

// A round, category or event cell the check refused is filled as a user
// does, right after the refusal: a click on the selected cell, the row's key
// typed, Enter. Imported again, the heats are stored under the key typed.
TEST_F(ImportWindowsTest, AKeyTypedIntoARefusedCellIsStored) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    WriteFile(formatPath, "[A][EVENT] [CATEGORY] [ROUND]\r\n"
                          "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
                          "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\r\n");
    const struct {
        const char* header;
        size_t column;
        const char* key;
        const char* stored;  // event|category|round of both heats
    } cases[] = {
        {"100m Men HEATS", kResRound, "4 - HEATS", "100M|1|4"},
        {"100m Women Final", kResCategory, "2 - Women", "100M|2|1"},
        {"200m Men Final", kResEvent, "200M", "200M|1|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        WriteFile(resultsPath, std::string("Oslo 2004\n") + c.header +
                                   "\nHeat 1 Wind: +0.5 Date: 12/06/2004\n1. Hansen Ola (NOR) 10.45\n\n" + c.header +
                                   "\nHeat 2 Wind: -0.1 Date: 12/06/2004\n1. Lind Sven (SWE) 10.70\n");
        dialogs.ClearShown();
        QueueConfirmation([&c](TPreImportWindow& confirmation) {
            ShowActive(confirmation);
            TStringGrid& grid = confirmation.ResultsGrid();
            for (int row : {1, 2}) {
                PressImport(confirmation);
                ASSERT_EQ(grid.currentRow(), row);
                ASSERT_EQ(grid.currentColumn(), static_cast<int>(c.column));
                ClickAndType(grid, row, c.column, c.key);
                EXPECT_EQ(grid.Cells(static_cast<int>(c.column), row), c.key);
            }
            PressImport(confirmation);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages().size(), 3);
        EXPECT_EQ(dialogs.Messages().back(), "Process completed");
        EXPECT_EQ(StoredRows("ResultsMaster", {"Event", "Category", "Round"}), std::set<std::string>{c.stored});
        EXPECT_EQ(Count("ResultsMaster"), 2u);
        EXPECT_EQ(Count("ResultsDetails"), 2u);
        DropStoredHeats();
    }
}

// A wind in each result line, in either of two layouts: the grid shows each
// row's own; a heat holds one, so a heat whose rows give two is refused
// naming the line and both winds, with nothing stored. A row without a wind
// (a result without a mark) says nothing of its heat's, which takes the
// first wind its rows give. Corrected in the grid, the heats are stored with
// their winds.
TEST_F(ImportWindowsTest, AHeatHoldsTheOneWindItsRowsGiveAndTwoWindsAreRefused) {
    const struct {
        const char* name;
        const char* resultLine;
        std::function<std::string(const char* rank, const char* name, const char* country, const char* mark,
                                  const char* wind)>
            line;
    } layouts[] = {
        {"separated by semicolons", "[B][RANK];[ATHLETE:LAST];[COUNTRY];[MARK];[WIND]",
         [](const char* rank, const char* name, const char* country, const char* mark, const char* wind) {
             return std::string(rank) + ";" + name + ";" + country + ";" + mark + ";" + wind;
         }},
        {"the wind after the mark", "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK] ([WIND])",
         [](const char* rank, const char* name, const char* country, const char* mark, const char* wind) {
             return std::string(rank) + ". " + name + " (" + country + ") " + mark + (*wind ? " (" : "") + wind +
                    (*wind ? ")" : "");
         }},
    };
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const size_t athletesBefore = Count("Athletes");
        WriteFile(formatPath, std::string("[A][EVENT] [CATEGORY] [ROUND]\r\n[A2]Heat [HGNO]\r\n") +
                                  layout.resultLine + "\r\n");
        const auto& line = layout.line;
        WriteFile(resultsPath, "Oslo 2004 - results\n100m Men Final\nHeat 1\n" +
                                   line("1", "Hansen Ola", "NOR", "10.45", "+0.5") + "\n" +
                                   line("2", "Berg Per", "NOR", "10.61", "+0.5") + "\n" +
                                   line("", "Lind Sven", "SWE", "DNF", "") + "\n\n100m Men Final\nHeat 2\n" +
                                   line("", "Dahl Kari", "NOR", "DNS", "") + "\n" +
                                   line("1", "Moe Jon", "NOR", "10.90", "-0.3") + "\n" +
                                   line("2", "Ask Eva", "SWE", "11.00", "+1.2") + "\n");
        dialogs.ClearShown();
        QueueConfirmation([](TPreImportWindow& confirmation) {
            ShowActive(confirmation);
            TStringGrid& grid = confirmation.ResultsGrid();
            QStringList winds;
            for (int row = 1; row <= 6; ++row) winds << grid.Cells(kResWind, row);
            EXPECT_EQ(winds, (QStringList{"+0.5", "+0.5", "", "", "-0.3", "+1.2"})) << "each row's own";
            PressImport(confirmation);
            EXPECT_EQ(grid.currentRow(), 6);
            EXPECT_EQ(grid.currentColumn(), static_cast<int>(kResWind));
            EXPECT_EQ(confirmation.StatusBar().currentMessage(), "Nothing stored - error in line: 6");
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(),
                  QStringList{"Error in line: 6\r\nWind \"+1.2\" differs from \"-0.3\" of line 5: a heat holds one "
                              "wind\r\nAborting..."});
        EXPECT_EQ(Count("ResultsMaster"), 0u);
        EXPECT_EQ(Count("ResultsDetails"), 0u);
        EXPECT_EQ(Count("Athletes"), athletesBefore);

        // The user corrects the wind in the grid.
        dialogs.ClearShown();
        QueueConfirmation([](TPreImportWindow& confirmation) {
            ShowActive(confirmation);
            TypeIntoCell(confirmation.ResultsGrid(), 6, kResWind, "-0.3");
            PressImport(confirmation);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{"Process completed"});
        EXPECT_EQ(StoredRows("ResultsMaster", {"HeatGroupNo", "Wind"}), (std::set<std::string>{"1|+0.5", "2|-0.3"}));
        EXPECT_EQ(Count("ResultsDetails"), 6u);
        DropStoredHeats();
    }
}

// A date in each result line: a heat holds one, as it holds one wind. The
// first row with a date gives it to its heat (a row without one says nothing
// of it), dates are compared as dates (the same day typed in another form
// is the same date), and a heat whose rows give two dates is refused naming
// the line and both, with nothing stored. Each heat takes its own.
TEST_F(ImportWindowsTest, AHeatHoldsTheOneDateItsRowsGiveAndTwoDatesAreRefused) {
    const struct {
        const char* name;
        const char* dates[3];  // of heat 1's rows
        const char* typed;     // over the second row's date, when not null
        const char* message;   // the refusal; "Process completed" when empty
        const char* stored;    // heat 1's date then
    } cases[] = {
        {"the same date in two forms", {"12/06/2004", "12/06/2004", ""}, "12/6/04", "", "12/06/2004"},
        {"two dates", {"12/06/2004", "13/06/2004", ""}, nullptr,
         "Error in line: 2\r\nDate \"13/06/2004\" differs from \"12/06/2004\" of line 1: a heat holds one "
         "date\r\nAborting...",
         ""},
        {"no date, then a date", {"", "13/06/2004", "13/06/2004"}, nullptr, "", "13/06/2004"},
    };
    // The stored heats, each as its number and date.
    const auto heatDates = [this] {
        TComponent owner(nullptr);
        TQVXTable& heats = Own(owner, "ResultsMaster");
        std::set<std::string> dates;
        for (heats.First(); !heats.Eof(); heats.Next()) {
            const TField& date = heats.FieldByName("DateEvent");
            dates.insert(heats.FieldByName("HeatGroupNo").AsString() + "|" +
                         (date.IsNull() ? "" : Module().DateFormat().Format(date.AsDateTime())));
        }
        return dates;
    };
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    WriteFile(formatPath,
              "[A][EVENT] [CATEGORY] [ROUND]\r\n[A2]Heat [HGNO]\r\n[B][RANK];[ATHLETE:LAST];[COUNTRY];[MARK];"
              "[DATE:DD/MM/YY]\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t athletesBefore = Count("Athletes");
        WriteFile(resultsPath, std::string("Oslo 2004 - results\n100m Men Final\nHeat 1\n") +
                                   "1;Hansen Ola;NOR;10.45;" + c.dates[0] + "\n2;Berg Per;NOR;10.61;" + c.dates[1] +
                                   "\n;Lind Sven;SWE;DNF;" + c.dates[2] +
                                   "\n\n100m Men Final\nHeat 2\n1;Moe Jon;NOR;10.90;14/06/2004\n");
        const bool refused = *c.message != '\0';
        dialogs.ClearShown();
        QueueConfirmation([&c, refused](TPreImportWindow& confirmation) {
            ShowActive(confirmation);
            TStringGrid& grid = confirmation.ResultsGrid();
            if (c.typed) TypeIntoCell(grid, 2, kResDate, c.typed);
            PressImport(confirmation);
            if (!refused) return;
            EXPECT_EQ(grid.currentRow(), 2);
            EXPECT_EQ(grid.currentColumn(), static_cast<int>(kResDate));
            EXPECT_EQ(confirmation.StatusBar().currentMessage().toStdString(), "Nothing stored - error in line: 2");
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages().join("|").toStdString(), refused ? c.message : "Process completed");
        if (refused) {
            EXPECT_EQ(Count("ResultsMaster"), 0u);
            EXPECT_EQ(Count("ResultsDetails"), 0u);
            EXPECT_EQ(Count("Athletes"), athletesBefore);
        } else {
            EXPECT_EQ(heatDates(), (std::set<std::string>{std::string("1|") + c.stored, "2|14/06/2004"}));
            EXPECT_EQ(Count("ResultsDetails"), 4u);
        }
        DropStoredHeats();
    }
}

// A heat the file holds twice, a heat under whose key a row stands without
// the heat, or a relay team typed twice: the write names the row and the heat
// in words and stores nothing, never the table's refusal of a key.
TEST_F(ImportWindowsTest, AHeatOrTeamStoredTwiceIsNamedInWordsAndNothingIsStored) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    // Each block begins with its event line.
    const std::string heat1 = "100m Men Final\nHeat 1 Wind: +0.5 Date: 12/06/2004\n";
    const std::string heat2 = "100m Men Final\nHeat 2 Wind: -0.1 Date: 12/06/2004\n";
    const struct {
        const char* name;
        std::string results;
        std::function<void()> before;
        std::function<void(TPreImportWindow&)> typed;
        const char* message;
    } cases[] = {
        {"the heat's number written twice",
         "Oslo 2004\n" + heat1 + "1. Hansen Ola (NOR) 10.45\n2. Berg Per (NOR) 10.61\n\n" + heat1 +
             "1. Lind Sven (SWE) 10.70\n",
         {}, {},
         "Error in line: 3\r\nHeat 1 of 100M, 1 - Men, 1 - FINAL is read twice: line 1 holds its result 1 "
         "too\r\nAborting..."},
        {"the heat again after another one",
         "Oslo 2004\n" + heat1 + "1. Hansen Ola (NOR) 10.45\n\n" + heat2 +
             "1. Berg Per (NOR) 10.61\n\n" + heat1 + "1. Lind Sven (SWE) 10.70\n",
         {}, {},
         "Error in line: 3\r\nHeat 1 of 100M, 1 - Men, 1 - FINAL is read twice: line 1 starts it too\r\nAborting..."},
        {"a relay team's counter typed over another's", kMeetingResults, {},
         [](TPreImportWindow& confirmation) { confirmation.RelayGrid().SetCells(kRelCounter, 2, "1"); },
         "Error in relay line: 2\r\nThe relay team of result 1 of heat 1 of 4X100, 1 - Men, 1 - FINAL is read "
         "twice: relay line 1 holds it too\r\nAborting..."},
        {"a result row stored without its heat",
         "Oslo 2004\n" + heat1 + "1. Hansen Ola (NOR) 10.45\n2. Berg Per (NOR) 10.61\n",
         [this] {
             Add("ResultsDetails", {{"Games", 14}, {"Championship", oslo}, {"Category", 1}, {"Event", "100M"},
                                    {"Round", 1}, {"HeatGroupNo", 1}, {"Cnt", 2}, {"Position", 2},
                                    {"Athlete", hansen}, {"Country", nor}});
         },
         {},
         "Error in line: 1\r\nResults of heat 1 of 100M, 1 - Men, 1 - FINAL stand under its key without the heat "
         "(typed in Add New Results and not saved): save or cancel them there first\r\nAborting..."},
    };
    const size_t athletesBefore = Count("Athletes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(resultsPath, c.results);
        if (c.before) c.before();
        const size_t resultsBefore = Count("ResultsDetails");
        dialogs.ClearShown();
        QueueConfirmation([&c](TPreImportWindow& confirmation) {
            if (c.typed) c.typed(confirmation);
            PressImport(confirmation);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{c.message});
        EXPECT_EQ(Count("ResultsMaster"), 0u);
        EXPECT_EQ(Count("ResultsDetails"), resultsBefore);
        EXPECT_EQ(Count("RelayDetails"), 0u);
        EXPECT_EQ(Count("Athletes"), athletesBefore);
    }
}

// On a 1280 x 1024 screen the window opens whole, with every button in it,
// even with codes and titles as long as their fields allow.
TEST_F(ImportWindowsTest, TheWindowFitsA1280By1024ScreenWithItsButtonsInReach) {
    Add("Events", {{"Code", "WWWWWWWWWW"}, {"Title", std::string(30, 'W')}, {"IsRace", false}, {"IsRelay", false}});
    Add("Categories", {{"Code", 999999}, {"Category", std::string(25, 'W')}});
    Add("Rounds", {{"Code", 999999}, {"Round", std::string(25, 'W')}});
    TImportResultsWindow window(*core, nullptr);
    ShowActive(window);
    QApplication::processEvents();
    const QRect frame = window.frameGeometry();
    EXPECT_LE(frame.width(), 1280);
    EXPECT_LE(frame.height(), 1024);
    EXPECT_LE(window.minimumSizeHint().width(), 1280);
    EXPECT_LE(window.minimumSizeHint().height(), 1024);
    for (QPushButton* button : window.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(button->isVisible());
        const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.rect().contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    }
}

}  // namespace
}  // namespace qvx::app::testing
