// Shots of the master-data windows on sample data: Games, Championships,
// Events, Countries, Athletes, Athletes related names, the four pickers and
// the First Names Assistant.
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/name_lists.h"
#include "app/core/own_table.h"
#include "app/core/testing/sample_database.h"
#include "app/masterdata/athletes_related_window.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/first_names_assistant.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/search_pickers.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_combo.h"
#include "screenshot_driver.h"

namespace qvx::screenshots {
namespace {

using namespace qvx::app;

// The program's core started on a sample database in dir.
std::unique_ptr<TApplicationCore> SampleCore(const QTemporaryDir& dir) {
    // The database and the other data go to the temporary folder, while the program folder stays
    // the real one.
    auto core = std::make_unique<TApplicationCore>(TAppPaths(ProgramDir(), dir.path().toStdString()),
                                                   SecretBuffer(kDefaultDatabasePassword));
    // MakeSampleDatabase below writes its file into this folder, so the folder comes first.
    core->Paths().MakeDataDir();
    {
        // maker lives only in this block, so it is gone before the core's own data module is
        // created on the same database.
        TDataMDL maker;
        testing::TSampleOptions options;
        options.Athletes = 160;
        options.ResultRows = 400;
        options.PhotoEvery = 1;
        testing::MakeSampleDatabase(maker, core->Paths().DatabaseFile(), SecretBuffer(kDefaultDatabasePassword),
                                    options);
    }
    core->CreateDataModule();
    core->CreateMainWindow();
    // The name lists hold every athlete's names, as entering them would have made them.
    TOwnTable athletes("Athletes", "key_name");
    // Moves a table object of its own, not the module's Athletes table that the shots later
    // position.
    for (athletes->First(); !athletes->Eof(); athletes->Next()) {
        AddFirstName(core->DataMDL(), athletes->FieldByName("FirstName").AsString());
        AddLastName(core->DataMDL(), athletes->FieldByName("LastName").AsString());
    }
    return core;
}

// The windows show the record their table stands on, so each table is positioned before its window
// is built. The tables belong to the one module and keep their position from shot to shot.
void Windows(const QDir& out) {
    // Destruction runs in reverse order: first the windows, then the core whose tables they use,
    // and the folder last.
    QTemporaryDir dir;
    auto core = SampleCore(dir);
    TDataMDL& module = core->DataMDL();

    module.Games().Locate("Code", Variant(14), {});
    TGamesWindow games(*core, nullptr);
    Capture(games, out, QStringLiteral("masterdata_games.png"));

    module.Championship().First();
    TChampionshipsWindow championships(*core, nullptr);
    Capture(championships, out, QStringLiteral("masterdata_championships.png"));

    module.Events().Locate("Code", Variant("4X100"), {});
    TEventsWindow events(*core, nullptr);
    Capture(events, out, QStringLiteral("masterdata_events.png"));
    // A character typed in the "Relay?" cell brings its check box over the cell.
    TDBGrid& grid = events.Grid();
    grid.setFocus();
    // Column 3, counted from 0, is the "Relay?" cell; the row is the one of the 4X100 event
    // located above.
    grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), 3));
    // The event can live on the stack because sendEvent delivers it before returning and does not
    // take ownership; postEvent would need one on the heap.
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&grid, &x);
    // The same window a second time, now with the check box the key brought up.
    Capture(events, out, QStringLiteral("masterdata_events_check_box.png"));
    events.hide();

    module.Countries().First();
    // Three steps on from the first record, so the fourth country is shown; for the athletes
    // below, five steps lead to the sixth.
    module.Countries().MoveBy(3);
    TCountriesWindow countries(*core, nullptr);
    Capture(countries, out, QStringLiteral("masterdata_countries.png"));

    module.Athletes().First();
    module.Athletes().MoveBy(5);
    TAthletesWindow athletes(*core, nullptr);
    Capture(athletes, out, QStringLiteral("masterdata_athletes.png"));

    module.AthletesRel().First();
    TAthletesRelatedWindow related(*core, nullptr);
    Capture(related, out, QStringLiteral("masterdata_athletes_related.png"));
    module.Athletes().First();
}

// Makes a sample database of its own, so neither the positions nor the edits of the other shot
// reach it.
void Pickers(const QDir& out) {
    QTemporaryDir dir;
    auto core = SampleCore(dir);

    TSearchGamesWindow games(*core, nullptr);
    games.GamesCombo().SetValue("14");
    Capture(games, out, QStringLiteral("masterdata_search_games.png"));

    TSearchChampionshipsWindow championships(*core, nullptr);
    // The first championship's games chosen, the list restricted to it as leaving the combo does.
    TQVXTable& championship = core->DataMDL().Championship();
    // Makes the games code read next that of the table's first championship, so the range set from
    // it holds at least that record.
    championship.First();
    const int32_t gamesCode = championship.FieldByName("Games").AsInteger();
    championships.GamesCombo().SetValue(std::to_string(gamesCode));
    // The same value as start and end keeps only the championships of these games.
    championship.SetRange({Variant(gamesCode)}, {Variant(gamesCode)});
    // Goes to the first record inside the new range, so that the code chosen next is one the
    // restricted list holds.
    championship.First();
    championships.ChampionshipCombo().SetValue(championship.FieldByName("Code").AsString());
    Capture(championships, out, QStringLiteral("masterdata_search_championships.png"));
    championships.hide();

    TSearchCountriesWindow countries(*core, nullptr);
    Capture(countries, out, QStringLiteral("masterdata_search_countries.png"));

    TSearchAthleteWindow athlete(*core, nullptr);
    // The last name is taken three records on from where the table stands, so that the combo gets
    // a name that is in the list.
    core->DataMDL().LastNamesHlp().MoveBy(3);
    athlete.LastNameCombo().SetValue(core->DataMDL().LastNamesHlp().FieldByName("LastName").AsString());
    Capture(athlete, out, QStringLiteral("masterdata_search_athlete.png"));

    TFirstNamesAssistantWindow assistant(*core, nullptr);
    assistant.NameEdit().setText(QStringLiteral("M"));
    // click runs the connected handlers before it returns, so the search for "M" has been started
    // by the time Capture is called.
    assistant.GoButton().click();
    Capture(assistant, out, QStringLiteral("masterdata_first_names_assistant.png"));
}

// The constant has internal linkage through the unnamed namespace, so another source can use the
// same name. Its initialiser registers the shots at program start, the second only if the first
// call returns true.
const bool kRegistered = AddShot(QStringLiteral("masterdata_windows"), Windows) &&
                         AddShot(QStringLiteral("masterdata_pickers"), Pickers);

}  // namespace
}  // namespace qvx::screenshots
