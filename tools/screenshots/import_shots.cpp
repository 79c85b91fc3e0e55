// Shots of the import and export windows on a sample database: the format
// editor with a format file, Import Results with its lists filled,
// Confirmation Import with both grids as the parser filled them, and Export
// Results with a championship chosen.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

#include <fstream>

#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/testing/sample_database.h"
#include "app/import/export_results_window.h"
#include "app/import/format_editor_window.h"
#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/result_parser.h"
#include "engine/access/table_component.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using namespace qvx::app;

// Takes pictures of the import and export windows, each shot over a fresh sample database with a
// format file and a results file beside it in a temporary folder. TShotProgram builds all of that
// in its constructor, and each shot function makes one, fills its window through the window's own
// controls and hands it to Capture. ImportWindows goes furthest: it also parses the results file
// with the settings the window gives and shows the outcome in the confirmation window. The two
// texts below belong together, since the second is laid out by the patterns of the first.
constexpr const char* kShotFormat =
    "[A][EVENT] [CATEGORY] [ROUND]\r\n"
    "[A2]{Heat|Group} [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
    "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK] [COMMENTS]\r\n"
    "[B2][ATHLETE1:LAST], [ATHLETE2:LAST], [ATHLETE3:LAST], [ATHLETE4:LAST]\r\n";
// Laid out to fit the patterns above: in "1. Hansen Ola (NOR) 10.45 PB" the rank is 1, the athlete
// Hansen Ola, the country NOR, the mark 10.45 and the comment PB. A "-" fills the comment's place
// where there is none. In the relay each team line is followed by a line of four athletes, as [B2]
// asks.
constexpr const char* kShotResults =
    "100m Men Final\r\n"
    "Heat 1 Wind: +0.5 Date: 12/06/2004\r\n"
    "1. Hansen Ola (NOR) 10.45 PB\r\n"
    "2. Berg Per (NOR) 10.61 SB\r\n"
    "3. Van Dijk Jan (NED) 10.70 -\r\n"
    "4. Lind Sven (SWE) 10.82 -\r\n"
    "\r\n"
    "4x100m Men Final\r\n"
    "Heat 1 Wind: 0.0 Date: 13/06/2004\r\n"
    "1. Norway (NOR) 40.10 -\r\n"
    "Dahl Kari, Moe Jon, Ask Eva, Eng Tor\r\n"
    "2. Sweden (SWE) 40.50 -\r\n"
    "Ek Bo, Falk Ulf, Holm Pia, Nyberg Lars\r\n";

// dir is declared before core, so it is destroyed after it: the core is gone before the folder
// with its database is removed.
struct TShotProgram {
    QTemporaryDir dir;
    std::unique_ptr<TApplicationCore> core;
    std::string formatPath, resultsPath;

    TShotProgram() {
        const std::string data = dir.path().toStdString();
        core = std::make_unique<TApplicationCore>(TAppPaths(ProgramDir(), data),
                                                  SecretBuffer(kDefaultDatabasePassword));
        // The folder has to be there before the database is made in it.
        core->Paths().MakeDataDir();
        testing::TSampleOptions options;
        options.Athletes = 60;
        options.ResultRows = 120;
        options.PhotoEvery = 0;
        options.Logos = false;
        {
            // The inner block ends maker's life before the core creates its own data module on the
            // same database.
            TDataMDL maker;
            testing::MakeSampleDatabase(maker, core->Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword),
                                        options);
        }
        core->CreateDataModule();
        core->CreateMainWindow();
        formatPath = data + "/national-format.txt";
        resultsPath = data + "/national-results.txt";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything reads it. Binary mode keeps the CR LF breaks of the text as
        // they are.
        std::ofstream(formatPath, std::ios::binary) << kShotFormat;
        std::ofstream(resultsPath, std::ios::binary) << kShotResults;
    }

    // The games and the code of the sample's first championship, as text.
    std::pair<std::string, std::string> Championship() const {
        TQVXTable& championships = core->DataMDL().Championship();
        // Without this, First would stop at the first record of whatever range was still set, not
        // of the whole table.
        championships.CancelRange();
        championships.First();
        return {championships.FieldByName("Games").AsString(), championships.FieldByName("Code").AsString()};
    }
    // Chooses them in the window's combos.
    void Choose(TGamesChoice& choice) const {
        const auto [games, championship] = Championship();
        choice.Games().SetValue(games);
        // Setting the value in code does not move the focus, so the step that follows leaving the
        // games combo is called by hand, before the championship is chosen.
        choice.GamesLeft();
        choice.Championship().SetValue(championship);
    }
};

// Goes by the key's exact text: a key that is not in the list changes nothing and reports nothing,
// so a wrong one shows only as an empty value in the picture.
void SetListValue(TValueListEditor& list, const QString& key, const QString& value) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Key(i) == key) list.SetValue(i, value);
}

void FormatEditor(const QDir& out) {
    TShotProgram program;
    TImportResultsEditorWindow editor(*program.core, nullptr);
    program.core->SetCommandLineFile(program.formatPath);
    Capture(editor, out, QStringLiteral("import_format_editor.png"));
}

void ImportWindows(const QDir& out) {
    TShotProgram program;
    TImportResultsWindow window(*program.core, nullptr);
    window.show();
    window.ResultsFileEdit().setText(QString::fromStdString(program.resultsPath));
    window.FormatFileEdit().setText(QString::fromStdString(program.formatPath));
    window.StartLineEdit().setText(QStringLiteral("1"));
    program.Choose(window.Choice());
    // The key is the database's entry, the value the wording in the results file: "100m" here is
    // the start of "100m Men Final" in kShotResults.
    SetListValue(window.EventsList(), QStringLiteral("100M - 100 Metres"), QStringLiteral("100m"));
    SetListValue(window.EventsList(), QStringLiteral("4X100 - 4 x 100 Metres Relay"), QStringLiteral("4x100m"));
    SetListValue(window.CategoriesList(), QStringLiteral("1 - Men"), QStringLiteral("Men"));
    SetListValue(window.RoundsList(), QStringLiteral("1 - FINAL"), QStringLiteral("Final"));
    Capture(window, out, QStringLiteral("import_results.png"));

    // What "Import Results" hands to the confirmation window.
    TModuleImportLookups lookups;
    const TAppDateFormat& dates = program.core->DataMDL().DateFormat();
    // Read after the edits and lists above are filled, since the parser works from this copy.
    const TImportSettings settings = window.Settings();
    // The lambda refers to the date format inside the core's data module, so the parser must not
    // outlive program.
    const TResultParser parser(settings, lookups, [&dates](TDateTime date) { return dates.Format(date); });
    const TParseOutcome outcome = parser.ParseFiles(
        {"1", window.Choice().Games().Value(), window.Choice().Championship().Value()}, program.formatPath,
        program.resultsPath);
    TPreImportWindow& confirmation = window.Confirmation();
    confirmation.ShowGrids(outcome.Grids);
    Capture(confirmation, out, QStringLiteral("import_confirmation.png"));
    confirmation.reject();
}

void ExportWindow(const QDir& out) {
    TShotProgram program;
    TExportResultsWindow window(*program.core, nullptr);
    window.show();
    program.Choose(window.Choice());
    Capture(window, out, QStringLiteral("export_results.png"));
}

// Runs during static initialisation, so nothing has to call it. && stops at the first AddShot that
// returns false, and the shots after it are then not registered.
const bool kImportShotsRegistered = AddShot(QStringLiteral("import_format_editor"), FormatEditor) &&
                                    AddShot(QStringLiteral("import_results"), ImportWindows) &&
                                    AddShot(QStringLiteral("export_results"), ExportWindow);

}  // namespace
}  // namespace qvx::screenshots
