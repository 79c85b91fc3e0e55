// The import while another copy of the program, a real second process on the
// same data folder, enters results in Add New Results: a heat that copy is
// entering, and rows a copy left under a heat's key without the heat, are
// never stored over nor taken over by the import. It refuses in words naming
// the line and the heat, stores nothing, and the other copy then saves its
// heat whole. The heat the import writes is its own until the write ends:
// no copy starts entering it meanwhile.
#include <gmock/gmock.h>

#include <QtWidgets/QStatusBar>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/heat_key.h"
#include "app/core/tests/app_instance.h"
#include "app/interchange/import_write.h"
#include "app/import/tests/import_windows_fixture.h"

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
};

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

}  // namespace
}  // namespace qvx::app::testing
