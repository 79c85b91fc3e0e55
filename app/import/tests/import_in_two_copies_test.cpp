// The import while another copy of the program, a real second process on the
// same data folder, enters results in Add New Results: a heat that copy is
// entering, and rows a copy left under a heat's key without the heat, are
// never stored over nor taken over by the import. It refuses in words naming
// the line and the heat, stores nothing, and the other copy then saves its
// heat whole. The heat the import writes is its own until the write ends:
// no copy starts entering it meanwhile. Two copies importing at once write
// one after the other: the second waits for its turn, saying so in its
// status bar, and a wait that cannot end ends in words.
#include <gmock/gmock.h>

#include <QtCore/QTimer>
#include <QtWidgets/QStatusBar>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/heat_key.h"
#include "app/core/tests/app_instance.h"
#include "app/interchange/import_write.h"
#include "app/import/tests/import_windows_fixture.h"
#include "engine/access/database_component.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;

class ImportInTwoCopiesTest : public ImportWindowsTest {
  protected:
    // The meeting's relay heat, the fourth line of its results grid.
    THeatKey RelayHeat() const { return {14, oslo, 1, "4X100", 1, 1}; }
    // The other copy's command that types a row and posts it.
    static std::string TypeRowThere(int32_t cnt, int32_t country) {
        return "type-row " + std::to_string(cnt) + " " + std::to_string(country);
    }
    // The stored rows of every heat: event, heat number and Nbr.
    static std::set<std::string> ResultRows() {
        return StoredRows("ResultsDetails", {"Event", "HeatGroupNo", "Cnt"});
    }
    // The other copy's import of the meeting's file into a championship, as
    // the confirmation writes it: its answer, "P" when it stops at its
    // second row, inside its transaction, until told to go on.
    std::string ImportThere(AppInstance& other, int32_t games, int32_t championship, bool stop) {
        return other.Ask("import " + formatPath + " " + resultsPath + " 2 " + std::to_string(games) + " " +
                         std::to_string(championship) + (stop ? " 2" : ""));
    }
    // The stored heats: championship and event.
    static std::set<std::string> StoredHeats() { return StoredRows("ResultsMaster", {"Championship", "Event"}); }
    std::set<std::string> MeetingHeats(int32_t championship) const {
        return {std::to_string(championship) + "|100M", std::to_string(championship) + "|4X100"};
    }
};

constexpr const char* kWaitingStatus = "Waiting for another copy of the program to finish its import... 0 s";

// The other copy enters the meeting's relay heat: before typing a row of it,
// after posting rows 7 and 8 (the file's teams are 1 and 2), and killed
// after posting them, its rows left without their heat. The import is
// refused at the relay heat's line, naming it, and the 100 metres heat
// written before it is rolled back with the athletes made for it. The
// running copy then saves its heat with its rows 7 and 8.
TEST_F(ImportInTwoCopiesTest, AHeatAnotherCopyEntersOrRowsStandingWithoutTheirHeatAreRefusedInWords) {
    const std::string inOtherCopy =
        "Heat 1 of 4X100, 1 - Men, 1 - FINAL is being entered in another copy of the program: save or cancel it "
        "there first";
    const struct {
        const char* name;
        bool rowsTyped, killed;
        std::string reason;
    } cases[] = {
        {"the other copy is entering the heat, no row typed yet", false, false, inOtherCopy},
        {"the other copy is entering the heat, two rows typed", true, false, inOtherCopy},
        {"the rows a killed copy left", true, true,
         "Results of heat 1 of 4X100, 1 - Men, 1 - FINAL stand under its key without the heat (typed in Add New "
         "Results and not saved): save or cancel them there first"},
    };
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const std::set<std::string> othersRows = {"4X100|1|7", "4X100|1|8"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppInstance other(dir.File("data"));
        ASSERT_EQ(other.Started(), "R 0");
        ASSERT_EQ(other.Value(EnterHeatCommand(RelayHeat())), "1");
        const auto typeRows = [&] {
            ASSERT_EQ(other.Value(TypeRowThere(7, nor)), "1");
            ASSERT_EQ(other.Value(TypeRowThere(8, swe)), "1");
        };
        if (c.rowsTyped) typeRows();
        if (c.killed) other.Kill();
        const size_t athletesBefore = Count("Athletes");

        dialogs.ClearShown();
        QueueConfirmation([](TPreImportWindow& confirmation) {
            PressImport(confirmation);
            EXPECT_EQ(confirmation.StatusBar().currentMessage().toStdString(), "Nothing stored - error in line: 4");
            EXPECT_EQ(confirmation.ResultsGrid().currentRow(), 4);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages().join("|").toStdString(), "Error in line: 4\r\n" + c.reason + "\r\nAborting...");
        EXPECT_EQ(Count("ResultsMaster"), 0u);
        EXPECT_EQ(ResultRows(), c.rowsTyped ? othersRows : std::set<std::string>{})
            << "the other copy's rows alone, and as they were";
        EXPECT_EQ(Count("RelayDetails"), 0u);
        EXPECT_EQ(Count("Athletes"), athletesBefore);

        if (!c.killed) {
            if (!c.rowsTyped) typeRows();
            EXPECT_EQ(other.Value("save-heat"), "1");
            EXPECT_EQ(StoredRows("ResultsMaster", {"Event", "HeatGroupNo"}), std::set<std::string>{"4X100|1"});
            EXPECT_EQ(ResultRows(), othersRows);
            other.Quit();
        }
        DropStoredHeats();
    }
}

// While the import writes a heat, the heat is the import's: another copy
// entering it in Add New Results is told it is being entered in another
// copy, from its first row to the commit, or to the rollback of a write
// that fails at a later row; then it is stored (Record already exists) or
// free again. A heat the import does not store is free to that copy all the
// while. No window shows the moment between two rows of a write, so the
// write is followed here through its status texts.
TEST_F(ImportInTwoCopiesTest, TheHeatBeingWrittenIsTheImportsUntilTheWriteEnds) {
    AppInstance other(dir.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const THeatKey heat = {14, oslo, 1, "100M", 1, 3};
    const THeatKey notImported = {14, oslo, 1, "100M", 1, 4};
    const auto row = [&](const char* cnt, const char* rank, const char* last) {
        return TResultsGridRow{"14", std::to_string(oslo), "1 - Men", "100M", "1 - FINAL", "3", "12/06/2004",
                               "+0.5", rank, "0", last, "Per", std::to_string(nor), "NOR", "10.61", "", cnt};
    };
    for (const bool completes : {false, true}) {
        SCOPED_TRACE(completes ? "committed" : "rolled back");
        TImportGrids grids;
        grids.Results = {row("1", "1", "BERG"), row("2", completes ? "2" : "2nd", "LIND"), {}};
        grids.Relays = {{}};
        std::vector<std::string> answers;
        TImportWrite write(Module(), {false, core->Paths().ProgramFile("emptyFlag.bmp")});
        const TImportWriteOutcome outcome = write.Write(grids, [&](std::string_view status) {
            if (status != "Total Results # 2") return;
            answers.push_back(other.Ask(EnterHeatCommand(heat)));
            answers.push_back(other.Value(EnterHeatCommand(notImported)));
            answers.push_back(other.Value("close-heat"));
        });
        EXPECT_EQ(outcome.Kind,
                  completes ? TImportWriteOutcome::TKind::Completed : TImportWriteOutcome::TKind::Failed);
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_THAT(answers[0], HasSubstr("being entered in another copy"));
        EXPECT_EQ(answers[1], "1") << "a heat the import does not store";
        EXPECT_EQ(answers[2], "1");
        if (completes) {
            EXPECT_THAT(other.Ask(EnterHeatCommand(heat)), HasSubstr("Record already exists"));
        } else {
            EXPECT_EQ(other.Value(EnterHeatCommand(heat)), "1") << "free again";
            EXPECT_EQ(other.Value("close-heat"), "1");
        }
    }
    other.Quit();
}

// Two copies import at once: the other copy (a real second process) is
// inside its write, stopped at its second row, when "Import Results To
// Database" is pressed here. This copy waits for its turn, saying so in its
// status bar with the button disabled, and stores nothing meanwhile; once
// the other write has ended it writes.
//  - Both files name the same athletes, new to the database when both were
//    parsed: each write stores its heats, and each athlete is stored once
//    (the second write finds what the first stored).
//  - The other copy stores the heats of this copy's file first: this write
//    is refused at its first line in words and stores nothing.
//  - The window closed while it waits gives the wait up: no message, nothing
//    stored, and the rows the write held go once it has given up. The other
//    copy killed while this one waits (its write never committed) ends the
//    wait: this write stores everything, nothing of the killed write is
//    stored.
TEST_F(ImportInTwoCopiesTest, TwoImportsAtOnceWriteOneAfterTheOtherTheSecondWaitingInWords) {
    TImportResultsWindow window(*core, nullptr);
    FillForMeeting(window);
    const size_t athletesBefore = Count("Athletes");
    AppInstance other(dir.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    std::string othersEnd;
    // This copy's import, with what happens while it waits: whileWaiting
    // runs once, at the first event the window handles after the press,
    // which is in the wait's first pause.
    const auto importHere = [&](std::function<void(TPreImportWindow&)> whileWaiting) {
        dialogs.ClearShown();
        QueueConfirmation([&](TPreImportWindow& confirmation) {
            // Kept by the timer, should it fire after this script.
            auto waited = std::make_shared<bool>(false);
            QTimer::singleShot(0, &confirmation, [waited, whileWaiting, &confirmation] {
                *waited = true;
                EXPECT_EQ(confirmation.StatusBar().currentMessage().toStdString(), kWaitingStatus);
                EXPECT_FALSE(confirmation.ImportButton().isEnabled());
                EXPECT_FALSE(confirmation.ResultsGrid().isEnabled());
                EXPECT_EQ(Count("ResultsMaster"), 0u) << "nothing of either write is stored";
                whileWaiting(confirmation);
            });
            PressImport(confirmation);
            EXPECT_TRUE(*waited);
            EXPECT_TRUE(confirmation.ImportButton().isEnabled());
            EXPECT_TRUE(confirmation.ResultsGrid().isEnabled());
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    };
    const auto letTheOtherGoOn = [&](TPreImportWindow&) { othersEnd = other.Value("go"); };

    ASSERT_EQ(ImportThere(other, 15, riga, true), "P");
    importHere([&](TPreImportWindow& confirmation) {
        const TImportGrids grids = confirmation.Grids();
        EXPECT_EQ(grids.Results[1][kResLast] + " " + grids.Results[1][kResAthleteCode], "BERG 0")
            << "not stored when this copy parsed";
        EXPECT_EQ(grids.Relays[0][kRelMember + 1] + " " + grids.Relays[0][kRelMember], "DAHL 0");
        letTheOtherGoOn(confirmation);
    });
    EXPECT_EQ(othersEnd, "1") << "the other copy's import completed";
    EXPECT_EQ(dialogs.Messages().join("|").toStdString(), "Process completed");
    std::set<std::string> both = MeetingHeats(oslo);
    both.merge(MeetingHeats(riga));
    EXPECT_EQ(StoredHeats(), both);
    EXPECT_EQ(Count("ResultsDetails"), 10u);
    EXPECT_EQ(Count("RelayDetails"), 4u);
    EXPECT_EQ(Count("Athletes"), athletesBefore + 10) << "BERG, LIND and the eight relay members, once";
    EXPECT_EQ(StoredRows("Athletes", {"LastFirst"}).size(), Count("Athletes"));

    DropStoredHeats();
    ASSERT_EQ(ImportThere(other, 14, oslo, true), "P");
    importHere(letTheOtherGoOn);
    EXPECT_EQ(othersEnd, "1");
    EXPECT_EQ(dialogs.Messages().join("|").toStdString(), "Error in line: 1\r\nResults already exist - aborting...");
    EXPECT_EQ(StoredHeats(), MeetingHeats(oslo));
    EXPECT_EQ(Count("ResultsDetails"), 5u) << "the other copy's rows alone";
    other.Quit();

    DropStoredHeats();
    AppInstance killed(dir.File("data"));
    ASSERT_EQ(killed.Started(), "R 0");
    ASSERT_EQ(ImportThere(killed, 15, riga, true), "P");
    importHere([](TPreImportWindow& confirmation) {
        confirmation.reject();
        EXPECT_EQ(confirmation.Grids().Results.size(), 6u) << "the rows stay while the write holds them";
    });
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    EXPECT_TRUE(window.Confirmation().Grids().Results.empty()) << "and go when it has given up";
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    importHere([&](TPreImportWindow&) { killed.Kill(); });
    EXPECT_EQ(dialogs.Messages().join("|").toStdString(), "Process completed");
    EXPECT_EQ(StoredHeats(), MeetingHeats(oslo)) << "nothing of the killed write";
    EXPECT_EQ(Count("ResultsDetails"), 5u);
    EXPECT_EQ(Count("Athletes"), athletesBefore + 10);
}

// A wait that cannot end ends in words, and only such a wait: the other
// copy holds the turn to write (a real second process).
//  - While it shows progress (a heat listed at each look), this write waits
//    for it however long, past the time it gives a write without progress,
//    and writes once it has ended.
//  - When it shows none for that time, the wait ends in words that say what
//    to do, and nothing is written.
//  - A table another copy keeps locked (a transaction held open here) past
//    the engine's wait ends the other copy's import in words, not with the
//    engine's report, and nothing of it is stored.
TEST_F(ImportInTwoCopiesTest, AWaitThatCannotEndEndsInWordsAndNothingIsStored) {
    AppInstance other(dir.File("data"), {"25", "4"});
    ASSERT_EQ(other.Started(), "R 0");
    const auto holdTurnThere = [&](int32_t heat) {
        return other.Value("hold-write-turn " + HeatWords({14, oslo, 1, "100M", 1, heat}) + " 1");
    };
    TImportGrids grids;
    grids.Results = {TResultsGridRow{"14", std::to_string(oslo), "1 - Men", "100M", "1 - FINAL", "3", "12/06/2004",
                                     "+0.5", "1", "0", "BERG", "Per", std::to_string(nor), "NOR", "10.61", "", "1"},
                     TResultsGridRow{}};
    grids.Relays = {{}};
    TImportWriteOptions options{false, core->Paths().ProgramFile("emptyFlag.bmp")};
    options.StalledWriteMs = 200;
    TImportWrite write(Module(), options);
    std::vector<std::string> shown;
    const auto show = [&](std::string_view text) { shown.emplace_back(text); };

    ASSERT_EQ(holdTurnThere(50), "1");
    int looks = 0;
    TImportWriteOutcome outcome = write.Write(grids, show, [&] {
        ++looks;
        EXPECT_EQ(looks < 8 ? holdTurnThere(50 + looks) : other.Value("release-write-turn"), "1");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    });
    EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Completed) << outcome.Message;
    EXPECT_EQ(looks, 8);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), kWaitingStatus);
    EXPECT_EQ(StoredHeats(), std::set<std::string>{std::to_string(oslo) + "|100M"});
    DropStoredHeats();

    ASSERT_EQ(holdTurnThere(60), "1");
    shown.clear();
    looks = 0;
    // Given up after ten seconds, should the wait not end by itself.
    outcome = write.Write(grids, show, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTurnPollMs));
        return ++looks < 100;
    });
    EXPECT_EQ(outcome.Kind, TImportWriteOutcome::TKind::Failed);
    EXPECT_EQ(outcome.Message,
              "Another copy of the program holds the database for an import and has shown no progress for 1 "
              "second: it may have stopped responding.\r\nLet its import finish, or close that copy, then press "
              "\"Import Results To Database\" again.\r\nNothing was stored.");
    EXPECT_EQ(shown.front(), kWaitingStatus);
    EXPECT_EQ(shown.back().rfind("Waiting for another copy", 0), 0u) << "no row was written";
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    ASSERT_EQ(other.Value("release-write-turn"), "1");

    Module().QVXDatabase1().StartTransaction();
    EXPECT_EQ(ImportThere(other, 15, riga, false),
              "E 0 Another copy of the program is storing or changing records and did not let the tables go.  Let "
              "it finish (save or cancel what is being entered there), then press \"Import Results To Database\" "
              "again.  Nothing was stored.");
    Module().QVXDatabase1().Rollback();
    EXPECT_EQ(Count("ResultsMaster"), 0u);
    EXPECT_EQ(Count("ResultsDetails"), 0u);
    other.Quit();
}

}  // namespace
}  // namespace qvx::app::testing
