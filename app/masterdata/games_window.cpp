/*
 * Shows one games record in bound controls over the shared Games table. The search picker works on
 * that same table, so a pick moves this window to the picked row without a value being handed
 * back.
 */
#include "app/masterdata/games_window.h"

#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/masterdata/search_pickers.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// The registration is a side effect of initializing this constant.
const bool gamesRegistered = RegisterWindow(TWindowId::Games, [](TWindowContext& context) {
    return std::make_unique<TGamesWindow>(context.Core, context.MainWindow);
});

}  // namespace

TGamesWindow::TGamesWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().Games(), parent), core_(core) {
    setWindowTitle(QStringLiteral("Games"));
    TDataSource& games = core.DataMDL().Source("Games");
    code_ = Bound(new TDBEdit, games, "Code");
    game_ = Bound(new TDBEdit, games, "Game");
    comments_ = Bound(new TDBMemo, games, "Comments");
    addLogo_ = SideButton(QStringLiteral("Add Logo"));
    logo_ = PictureOf(games, "Logo", 160, 120);
    navigator_ = qvx::app::Navigator(games, this, *code_);
    search_ = SideButton(QStringLiteral("Search Games"));
    LayOutRecordWindow(*this, {{{"Code", code_, true}, {"Game", game_, true}}, comments_, addLogo_, logo_,
                               navigator_, search_});

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            // The code checked is the one the box shows, converted from the box's text, and not a
            // value read from the field.
            return GuardGamesDeletion(CodeFromText(QStringToAnsiLossy(code_->text())));
        });
    };
    connect(addLogo_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Games", "Logo", BitmapFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] {
        // The picker is built on the first search and reused afterwards. Its parent is this
        // window, which therefore owns it.
        if (searchWindow_ == nullptr) searchWindow_ = new TSearchGamesWindow(core_, this);
        Dialogs().ExecModal(*searchWindow_);
    });
}

// Nothing is released by hand: the controls and the picker are child widgets, which Qt deletes
// with their parent.
TGamesWindow::~TGamesWindow() = default;

}  // namespace qvx::app
