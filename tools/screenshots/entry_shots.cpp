// Shots of the results entry windows on a sample database: Add New Results
// with three rows typed, Results and View Results on a stored heat, Relay Team
// Details on a relay team, Search Results, Look up Athletes after a search,
// Add Athlete and Add Country, alone and opened from Add Athlete.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/testing/sample_database.h"
#include "app/entry/look_up_athletes.h"
#include "app/entry/quick_creation_windows.h"
#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/entry/search_results_window.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/lookup_combo.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using namespace qvx::app;

// The program's core started on a small sample database in dir.
std::unique_ptr<TApplicationCore> EntrySampleCore(const QTemporaryDir& dir) {
    auto core = std::make_unique<TApplicationCore>(TAppPaths(ProgramDir(), dir.path().toStdString()),
                                                   SecretBuffer(kDefaultDatabasePassword));
    core->Paths().MakeDataDir();
    {
        TDataMDL maker;
        testing::TSampleOptions options;
        options.Athletes = 120;
        options.ResultRows = 300;
        testing::MakeSampleDatabase(maker, core->Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword),
                                    options);
    }
    core->CreateDataModule();
    const TStartupOutcome outcome = core->CreateMainWindow();
    if (!outcome.Succeeded()) throw std::runtime_error(outcome.Error);
    return core;
}

// Stands ResultsMaster on its first heat of a relay event (relay) or of another.
void EntryGoToHeat(TDataMDL& module, bool relay) {
    TQVXTable& heats = module.ResultsMaster();
    for (heats.First(); !heats.Eof(); heats.Next())
        if (EventFlagsOf(heats.FieldByName("Event").AsString()).IsRelay == relay) return;
    heats.First();
}

void EntryWindowShots(const QDir& out) {
    QTemporaryDir dir;
    auto core = EntrySampleCore(dir);
    TDataMDL& module = core->DataMDL();

    // Add New Results: a new heat of the first stored heat's round, three rows.
    EntryGoToHeat(module, false);
    const THeatKey stored = HeatKeyOf(module.ResultsMaster());
    {
        TAddNewResultsWindow add(*core, nullptr);
        add.show();
        Settle();
        THeatKey fresh = stored;
        fresh.HeatGroupNo = 9;
        PutHeatKey(module.ResultsMaster(), fresh);
        module.ResultsMaster().FieldByName("Wind").SetAsString("+1.2");
        core->LiveSettings().CurrentCategory = std::to_string(fresh.Category);
        TQVXTable& mirror = module.MySQLMemTable();
        TQVXTable& rows = module.ResultsDetails();
        mirror.First();
        const char* marks[] = {"10.04", "10.11", "10.19"};
        for (int32_t cnt = 1; cnt <= 3; ++cnt, mirror.Next()) {
            rows.Append();
            rows.FieldByName("Cnt").SetAsInteger(cnt);
            rows.FieldByName("Position").SetAsInteger(cnt);
            rows.FieldByName("Athlete").SetAsInteger(mirror.FieldByName("code").AsInteger());
            rows.FieldByName("Country").SetAsInteger(cnt);
            rows.FieldByName("Score").SetAsString(marks[cnt - 1]);
            rows.Post();
        }
        rows.Append();
        add.Row(3).Cnt->setFocus();
        Capture(add, out, QStringLiteral("entry_add_new_results.png"));
        add.Entry().CancelResults();
        add.close();
    }

    // Search Results, then View Results and Results on the heat found.
    {
        TSearchResultsWindow search(*core, nullptr);
        search.show();
        Settle();
        search.Combo(TSearchResultsWindow::scGames).SetValue(std::to_string(stored.Games));
        search.Combo(TSearchResultsWindow::scChampionship).SetValue(std::to_string(stored.Championship));
        Capture(search, out, QStringLiteral("entry_search_results.png"));
        TResultsSearch selection(module);
        THeatSelection chosen;
        chosen.Games = stored.Games;
        chosen.Championship = stored.Championship;
        selection.Select(chosen);
        selection.Relocate(stored);
        Capture(search.ViewResults(), out, QStringLiteral("entry_view_results.png"));
        search.ViewResults().close();
        Capture(search.Results(), out, QStringLiteral("entry_results.png"));
        search.Results().close();
        search.close();
    }

    // Relay Team Details on the first relay team.
    {
        EntryGoToHeat(module, true);
        module.ResultsDetails().First();
        TResultsWindow results(*core, nullptr);
        results.show();
        Settle();
        Capture(results.RelayWindow(), out, QStringLiteral("entry_relay_team_details.png"));
        results.RelayWindow().close();
        results.close();
    }

    // Look up Athletes after a search; Add Athlete and Add Country over rows being inserted.
    {
        TLookUpAthletesWindow lookUp(*core, nullptr);
        module.Athletes().First();
        lookUp.NameEdit().setText(QString::fromStdString(module.Athletes().FieldByName("LastName").AsString().substr(0, 2)));
        lookUp.Search();
        Capture(lookUp, out, QStringLiteral("entry_look_up_athletes.png"));
        lookUp.close();

        TQuickCreation quick(module, core->LiveSettings(), nullptr);
        TQVXTable& athletes = module.Athletes();
        TQVXTable& countries = module.Countries();
        countries.Insert();
        countries.FieldByName("Country").SetAsString("FARLAND");
        Capture(quick.AddCountryWindow(), out, QStringLiteral("entry_add_country.png"));
        quick.AddCountryWindow().close();
        countries.Cancel();

        // Add Country opened from Add Athlete's country combo stands beside it.
        athletes.Insert();
        athletes.FieldByName("LastName").SetAsString("VALE");
        athletes.FieldByName("FirstName").SetAsString("Mira");
        TAddAthleteWindow& addAthlete = quick.AddAthleteWindow();
        Capture(addAthlete, out, QStringLiteral("entry_add_athlete.png"));
        countries.Insert();
        countries.FieldByName("Country").SetAsString("FARLAND");
        TAddCountryWindow& addCountry = addAthlete.QuickCreation().AddCountryWindow();
        addCountry.show();
        CaptureScreen(addCountry, addAthlete.frameGeometry(), out,
                      QStringLiteral("entry_add_country_from_add_athlete.png"));
        addCountry.close();
        countries.Cancel();
        addAthlete.close();
        athletes.Cancel();
    }
}

const bool kEntryShotsRegistered = AddShot(QStringLiteral("entry"), EntryWindowShots);

}  // namespace
}  // namespace qvx::screenshots
