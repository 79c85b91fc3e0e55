// Shots of the report selection windows on a sample database with the rows
// that put the layouts to the test (report_showcase_rows.h), each with a few
// choices made; the preview of the championships report; and every report
// written to a PDF (reports_<name>.pdf), which the script turns into page
// images: the heat reports over two championships and over texts at their
// full length, the results of a country and of an athlete, and the lists.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStatusBar>

#include <filesystem>
#include <string>

#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/testing/sample_database.h"
#include "app/reports/testing/report_showcase_rows.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/list_selection_windows.h"
#include "app/reports/report_run.h"
#include "app/reports/results_selection_window.h"
#include "engine/access/table_component.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/report_preview.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using namespace qvx::app;
using namespace qvx::app::testing;

// The games series of the two championships and of the full-length texts.
constexpr int32_t kTwoChampionshipsGames = 90, kFullLengthGames = 91;

// Builds one sample database in a temporary folder and runs every block below on the same core,
// data module and settings. A block opens one selection window, or only the rules behind it, makes
// its choices, writes its PDF and hides or closes what it opened before the next block starts. dir
// is declared before core, so the folder is removed only after core has been destroyed.
void ReportWindows(const QDir& out) {
    QTemporaryDir dir;
    const std::string program = dir.filePath(QStringLiteral("program")).toStdString();
    std::filesystem::create_directories(program);
    // Copies the layouts to where TAppPaths is told the program lives. copy_file throws when a
    // target already exists, which the fresh temporary folder rules out; any other failure throws
    // too and ends the shot in main's handler.
    for (const auto& entry : std::filesystem::directory_iterator(QVX_REPORT_LAYOUTS_DIR))
        std::filesystem::copy_file(entry.path(), program + "/" + entry.path().filename().string());
    TApplicationCore core(TAppPaths(program, dir.filePath(QStringLiteral("data")).toStdString()),
                          SecretBuffer(kDefaultDatabasePassword));
    core.Paths().MakeDataDir();
    TSampleOptions options;
    options.Athletes = 80;
    options.Championships = 3;
    options.ResultRows = 500;
    options.PhotoEvery = 0;
    {
        // The inner scope destroys maker before the core creates its own data module, so the two
        // never exist together. Both get the same password; with different ones the core could not
        // open what maker wrote.
        TDataMDL maker;
        MakeSampleDatabase(maker, core.Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword), options);
    }
    TDataMDL& module = core.CreateDataModule();
    // Without a main window the shot ends here, before any picture or PDF is written.
    if (!core.CreateMainWindow().Succeeded()) return;
    TLiveSettings& settings = core.LiveSettings();
    // Both sets of rows are added after the main window was created, so a list filled at the start
    // does not hold them. The athlete block below depends on this order.
    const TTwoChampionships two = AddTwoChampionships(kTwoChampionshipsGames);
    const TFullLengthRows full = AddFullLengthRows(kFullLengthGames);

    // Choices: the games of the two championships with every championship,
    // the men's 100 metres (a round of three heats), the athlete who ran
    // every round of both; the country and the athlete whose texts have
    // their full length.
    const std::string games = std::to_string(kTwoChampionshipsGames);
    const std::string event = "100M";
    const std::string category = std::to_string(kShowcaseMen);
    const std::string country = std::to_string(full.Nations[0]);
    const std::string athlete = std::to_string(full.Athlete);

    // The dialogs are answered by script, since nobody sits at the display to close them. scope is
    // declared after dialogs and so ends first, never outliving the object it refers to.
    TScriptedDialogs dialogs;
    TDialogServiceScope scope(dialogs);
    auto pdf = [&out](const char* name) { return out.filePath(QString::fromLatin1(name)).toStdString(); };

    {
        TChampionshipsSelectionWindow window(module, settings, core.Paths());
        // The window is made visible here, so Capture leaves it where it is, lets it settle and
        // grabs it.
        window.show();
        // A choice is set by its key written as text, here "90", not by the caption the box
        // displays.
        window.ChoiceBox(TChampionshipsReportWindow::Games).SetValue(games);
        Capture(window, out, QStringLiteral("reports_championships.png"));
        // Must be queued before ShowReport, which opens the preview: the handler takes its picture
        // while the preview is up, then answers Rejected as the dialog's result so that the call
        // can return.
        dialogs.QueueModal([&out](QDialog& preview) {
            preview.resize(900, 760);
            Capture(preview, out, QStringLiteral("reports_preview.png"));
            return int(QDialog::Rejected);
        });
        window.ShowReport();
        // Runs the report a second time from the same rules, so the PDF holds the choices just
        // previewed.
        RunReport(window.Rules(), PdfDelivery(pdf("reports_championships.pdf")));
        window.hide();
    }
    {
        // The rules work without their window. The order is the same wherever they are used alone:
        // Activate, the choices, RunReport, then Close.
        TChampionshipsReportWindow rules(module, settings, core.Paths());
        rules.Activate();
        rules.Choose(TChampionshipsReportWindow::Games, games);
        rules.Order = TChampionshipsReportWindow::TOrder::ByDate;
        RunReport(rules, PdfDelivery(pdf("reports_championships_by_date.pdf")));
        // The same rules serve a second report, so the order set for the first has to be put back.
        // Without this line the full-length report would come out by date as well; only the games
        // change, from 90 to 91.
        rules.Order = TChampionshipsReportWindow::TOrder::ByEvent;
        rules.Choose(TChampionshipsReportWindow::Games, std::to_string(kFullLengthGames));
        RunReport(rules, PdfDelivery(pdf("reports_championships_full_length.pdf")));
        rules.Close();
    }
    {
        TEventsReportWindow rules(module, settings, core.Paths());
        rules.Activate();
        rules.Choose(TEventsReportWindow::Games, std::to_string(kFullLengthGames));
        // The event's key is already text and goes in as it is, while the games and the category
        // are numbers and are converted first.
        rules.Choose(TEventsReportWindow::Event, kFullEventCode);
        rules.Choose(TEventsReportWindow::Category, std::to_string(kFullCategory));
        RunReport(rules, PdfDelivery(pdf("reports_events_full_length.pdf")));
        rules.Close();
    }
    {
        TCountryResultsReportWindow rules(module, settings, core.Paths());
        rules.Activate();
        // Each entry of two.Athletes is a pair: second is the country's key, used here, and first
        // is the athlete's key, used for the athlete's window further down.
        rules.Choose(TCountryResultsReportWindow::Country, std::to_string(two.Athletes[0].second));
        rules.Choose(TCountryResultsReportWindow::Games, games);
        RunReport(rules, PdfDelivery(pdf("reports_country_results_two_championships.pdf")));
        rules.Close();
    }
    {
        // The athletes' combo lists the athletes of the program's start:
        // the full-length athlete, added since, is chosen in the rules.
        TAthleteResultsReportWindow rules(module, settings, core.Paths());
        rules.Activate();
        rules.Choose(TAthleteResultsReportWindow::Athlete, athlete);
        RunReport(rules, PdfDelivery(pdf("reports_athlete_results_full_length.pdf")));
        rules.Close();
    }
    {
        TEventsSelectionWindow window(module, settings, core.Paths());
        window.show();
        window.ChoiceBox(TEventsReportWindow::Games).SetValue(games);
        window.ChoiceBox(TEventsReportWindow::Event).SetValue(event);
        window.ChoiceBox(TEventsReportWindow::Category).SetValue(category);
        Capture(window, out, QStringLiteral("reports_events.png"));
        RunReport(window.Rules(), PdfDelivery(pdf("reports_events.pdf")));
        window.hide();
    }
    {
        // settings is shared with the other blocks. The choice is made before the window is
        // constructed, so the window can take it up from the start, and is put back at the end of
        // the block for the windows that follow.
        settings.Choices.CountrySelection = TCountrySelection::ByName;
        TCountryResultsSelectionWindow window(module, settings, core.Paths());
        window.show();
        window.ChoiceBox(TCountryResultsReportWindow::Country).SetValue(country);
        window.ChoiceBox(TCountryResultsReportWindow::Games).SetValue(std::to_string(kFullLengthGames));
        Capture(window, out, QStringLiteral("reports_country_results.png"));
        RunReport(window.Rules(), PdfDelivery(pdf("reports_country_results.pdf")));
        window.hide();
        settings.Choices.CountrySelection = TCountrySelection::ByAbbreviation;
    }
    {
        TAthleteResultsSelectionWindow window(module, settings, core.Paths(), TAthleteLookUp());
        window.show();
        window.ChoiceBox(TAthleteResultsReportWindow::Athlete).SetValue(std::to_string(two.Athletes[0].first));
        RunReport(window.Rules(), PdfDelivery(pdf("reports_athlete_results.pdf")));
        // Set after the report has run and just before the capture, so nothing in between replaces
        // it. Given no timeout, the message stays until it is cleared or replaced. The text is
        // passed with its length, so it needs no terminating zero.
        window.StatusBar().showMessage(
            QString::fromLatin1(kStatusFromRelays.data(), qsizetype(kStatusFromRelays.size())));
        Capture(window, out, QStringLiteral("reports_athlete_results.png"));
        window.hide();
    }
    {
        TAthletesAlphaSelectionWindow window(module, core.Paths());
        window.show();
        window.FromBox().setText(QStringLiteral("A"));
        RunReport(window.Rules(), PdfDelivery(pdf("reports_athletes_alpha.pdf")));
        window.ShowReport();
        Capture(window, out, QStringLiteral("reports_athletes_alpha.png"));
        window.hide();
    }
    {
        TAthletesCountrySelectionWindow window(module, core.Paths());
        window.show();
        window.CountryBox().SetValue(country);
        Capture(window, out, QStringLiteral("reports_athletes_country.png"));
        // The country also goes straight into the rules' own field, so the run below uses it
        // whether or not the box has passed its value on.
        window.Rules().Country = country;
        RunReport(window.Rules(), PdfDelivery(pdf("reports_athletes_country.pdf")));
        window.hide();
    }
    {
        TCountriesReportWindow rules(module, core.Paths());
        rules.Activate();
        RunReport(rules, PdfDelivery(pdf("reports_countries.pdf")));
        rules.Close();
    }
}

// The constant exists for its initialiser, which puts the shot on the list before main walks
// through it.
const bool kRegistered = AddShot(QStringLiteral("reports"), ReportWindows);

}  // namespace
}  // namespace qvx::screenshots
