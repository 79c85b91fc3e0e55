/*
 * Edits championship records through bound controls, with the Games combo storing the code of the
 * chosen games. Unlike the Athletes window it lets the navigator do its own posting and deleting,
 * and steps in only through BeforeAction, where a guard can stop a deletion. The logo and search
 * buttons open dialogs over the same record window.
 */
#include "app/masterdata/championships_window.h"

#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/masterdata/search_pickers.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app {

namespace {

// Runs during static initialisation and leaves a factory in the registry, so the main window can
// open this window by its id without including its header.
const bool championshipsRegistered = RegisterWindow(TWindowId::Championships, [](TWindowContext& context) {
    return std::make_unique<TChampionshipsWindow>(context.Core, context.MainWindow);
});

}  // namespace

TChampionshipsWindow::TChampionshipsWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().Championship(), parent), core_(core) {
    setWindowTitle(QStringLiteral("Championships"));
    TDataMDL& module = core.DataMDL();
    TDataSource& source = module.Source("Championship");
    // Lists the Games table by its Game name while the record keeps the Code, so renaming a games
    // entry leaves the championships that point to it unchanged.
    games_ = LookupCombo(module.Source("Games"), "Code", "Game", &source, "Games");
    // This edit and the ones below stay local variables because nothing needs them after the
    // layout is made; they work through their binding to the source.
    auto* no = Bound(new TDBEdit, source, "No");
    auto* serNo = Bound(new TDBEdit, source, "SerNo");
    auto* title = Bound(new TDBEdit, source, "Title");
    auto* year = Bound(new TDBEdit, source, "Year");
    auto* city = Bound(new TDBEdit, source, "City");
    auto* start = Bound(new TDBEdit, source, "DateStart");
    auto* end = Bound(new TDBEdit, source, "DateEnd");
    auto* comments = Bound(new TDBMemo, source, "Comments");
    addLogo_ = SideButton(QStringLiteral("Add Logo"));
    logo_ = PictureOf(source, "Logo", 160, 120);
    // The qualified name reaches the free function, which the class's member Navigator() hides.
    navigator_ = qvx::app::Navigator(source, this, *games_);
    search_ = SideButton(QStringLiteral("Search Champs"));
    LayOutRecordWindow(*this, {{{"Games", games_, true},
                                {"No", no, true},
                                {"Series #", serNo, true},
                                {"Title", title},
                                {"Year", year},
                                {"City", city},
                                {"Starting Date", start},
                                {"Ending Date", end}},
                               comments,
                               addLogo_,
                               logo_,
                               navigator_,
                               search_});

    // Called for each navigator action before it happens. GuardDelete receives the button together
    // with abort, and the check is passed as a function, so the code is read from the record that
    // is current when the button is pressed, not from the one shown when the window was built.
    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardChampionshipDeletion(core_.DataMDL().Championship().FieldByName("Code").AsInteger());
        });
    };
    connect(addLogo_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Championship", "Logo", BitmapFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] {
        // Made at the first click and kept for the later ones, so opening the Championships window
        // does not pay for a dialog that may not be used.
        if (searchWindow_ == nullptr) searchWindow_ = new TSearchChampionshipsWindow(core_, this);
        // The result is not looked at: whatever the search does to the table, it does itself
        // before it closes.
        Dialogs().ExecModal(*searchWindow_);
    });
}

TChampionshipsWindow::~TChampionshipsWindow() = default;

}  // namespace qvx::app
