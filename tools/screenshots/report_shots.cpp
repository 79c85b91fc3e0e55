// Shots of the report selection windows on a sample database, each with a few
// choices made; the preview of the championships report; and every report
// written to a PDF (reports_<layout>.pdf), which the script turns into page
// images.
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
using qvx::app::testing::MakeSampleDatabase;
using qvx::app::testing::TSampleOptions;

// A field of a results table's first row, as text.
std::string FirstOf(const char* tableName, const char* field) {
    TQVXTable table(nullptr);
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(tableName);
    table.Open();
    table.First();
    return table.FieldByName(field).AsString();
}

void ReportWindows(const QDir& out) {
    QTemporaryDir dir;
    const std::string program = dir.filePath(QStringLiteral("program")).toStdString();
    std::filesystem::create_directories(program);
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
        TDataMDL maker;
        MakeSampleDatabase(maker, core.Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword), options);
    }
    TDataMDL& module = core.CreateDataModule();
    if (!core.CreateMainWindow().Succeeded()) return;
    TLiveSettings& settings = core.LiveSettings();

    // Choices from the sample: the games and championship of the first
    // result row, its event and category, the country and athlete of it.
    const std::string games = FirstOf("ResultsDetails", "Games");
    const std::string championship = FirstOf("ResultsDetails", "Championship");
    const std::string event = FirstOf("ResultsDetails", "Event");
    const std::string category = FirstOf("ResultsDetails", "Category");
    const std::string country = FirstOf("ResultsDetails", "Country");
    const std::string athlete = FirstOf("ResultsDetails", "Athlete");

    TScriptedDialogs dialogs;
    TDialogServiceScope scope(dialogs);
    auto pdf = [&out](const char* name) { return out.filePath(QString::fromLatin1(name)).toStdString(); };

    {
        TChampionshipsSelectionWindow window(module, settings, core.Paths());
        window.show();
        window.ChoiceBox(TChampionshipsReportWindow::Games).SetValue(games);
        window.ChoiceBox(TChampionshipsReportWindow::Championship).SetValue(championship);
        Capture(window, out, QStringLiteral("reports_championships.png"));
        dialogs.QueueModal([&out](QDialog& preview) {
            preview.resize(900, 760);
            Capture(preview, out, QStringLiteral("reports_preview.png"));
            return int(QDialog::Rejected);
        });
        window.ShowReport();
        RunReport(window.Rules(), PdfDelivery(pdf("reports_championships.pdf")));
        window.hide();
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
        settings.Choices.CountrySelection = TCountrySelection::ByName;
        TCountryResultsSelectionWindow window(module, settings, core.Paths());
        window.show();
        window.ChoiceBox(TCountryResultsReportWindow::Country).SetValue(country);
        window.ChoiceBox(TCountryResultsReportWindow::Games).SetValue(games);
        Capture(window, out, QStringLiteral("reports_country_results.png"));
        RunReport(window.Rules(), PdfDelivery(pdf("reports_country_results.pdf")));
        window.hide();
        settings.Choices.CountrySelection = TCountrySelection::ByAbbreviation;
    }
    {
        TAthleteResultsSelectionWindow window(module, settings, core.Paths(), TAthleteLookUp());
        window.show();
        window.ChoiceBox(TAthleteResultsReportWindow::Athlete).SetValue(athlete);
        RunReport(window.Rules(), PdfDelivery(pdf("reports_athlete_results.pdf")));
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

const bool kRegistered = AddShot(QStringLiteral("reports"), ReportWindows);

}  // namespace
}  // namespace qvx::screenshots
