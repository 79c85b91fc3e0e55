// The Reports menu as the program builds it: every report command enabled
// through the registry, each opening its selection window with its caption,
// the countries report as a command ("No record found" on a new database,
// which has no countries), and F1 in the athlete window opening the results
// entry's Look up Athletes without its New Athlete.
#include <gmock/gmock.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/entry/look_up_athletes.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/list_selection_windows.h"
#include "app/reports/results_selection_window.h"
#include "app/tests/app_test_support.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

class ReportWindowsRegistryTest : public ::testing::Test {
  protected:
    ReportWindowsRegistryTest() : scope_(dialogs) {}
    TScriptedDialogs dialogs;
    qvx::testing::TTempDir dir;

  private:
    TDialogServiceScope scope_;
};

TEST_F(ReportWindowsRegistryTest, EveryReportCommandOpensItsWindowOrRunsItsReport) {
    auto core = CoreIn(dir, "report windows");
    TStartedProgram program = StartProgram(*core, false);
    ASSERT_TRUE(program.Outcome.Succeeded()) << program.Outcome.Error;
    TMainWindow& main = *program.MainWindow;

    const std::vector<std::pair<TWindowId, QString>> windows = {
        {TWindowId::ReportByChampionship, "Report: By Championships"},
        {TWindowId::ReportByEvent, "Report By: Event"},
        {TWindowId::ReportByAthlete, "Report: Results by Athlete"},
        {TWindowId::ReportByCountry, "Report: Results By Country"},
        {TWindowId::ReportAthletesAlphabetically, "Report: Athletes Alphabetically"},
        {TWindowId::ReportAthletesByCountry, "Report: Athletes By Country"},
    };
    for (const auto& [id, caption] : windows) {
        SCOPED_TRACE(caption.toStdString());
        ASSERT_TRUE(main.Action(id).isEnabled());
        QString shown;
        dialogs.QueueModal([&shown](QDialog& window) {
            shown = window.windowTitle();
            return int(QDialog::Rejected);
        });
        main.Action(id).trigger();
        EXPECT_EQ(shown, caption);
        EXPECT_EQ(main.Windows().Window(id)->parentWidget(), &main);
    }
    EXPECT_NE(dynamic_cast<TAthletesCountrySelectionWindow*>(main.Windows().Window(TWindowId::ReportAthletesByCountry)),
              nullptr);

    // The countries report has no window: a new database has no countries.
    ASSERT_TRUE(main.Action(TWindowId::ReportCountries).isEnabled());
    main.Action(TWindowId::ReportCountries).trigger();
    EXPECT_EQ(dialogs.Messages(), QStringList{"No record found"});
    EXPECT_EQ(main.Windows().Window(TWindowId::ReportCountries), nullptr);

    // F1 in the athlete choice opens Look up Athletes, which may not create
    // an athlete here; cancelled, it leaves the choice empty.
    auto* athlete = dynamic_cast<TAthleteResultsSelectionWindow*>(main.Windows().Window(TWindowId::ReportByAthlete));
    ASSERT_NE(athlete, nullptr);
    athlete->show();
    TDBLookupComboPlus& combo = athlete->ChoiceBox(TAthleteResultsReportWindow::Athlete);
    combo.setFocus();
    bool lookedUp = false;
    dialogs.QueueModal([&lookedUp](QDialog& shown) {
        auto* lookUp = dynamic_cast<TLookUpAthletesWindow*>(&shown);
        EXPECT_NE(lookUp, nullptr);
        if (lookUp) {
            lookedUp = true;
            EXPECT_FALSE(lookUp->NewAthleteButton().isEnabled());
        }
        return int(QDialog::Rejected);
    });
    QTest::keyClick(&combo, Qt::Key_F1);
    EXPECT_TRUE(lookedUp);
    EXPECT_EQ(combo.Value(), "");
    athlete->hide();
}

}  // namespace
}  // namespace qvx::app::testing
