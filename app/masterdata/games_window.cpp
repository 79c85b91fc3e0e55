#include "app/masterdata/games_window.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/masterdata/search_pickers.h"
#include "app/window_registry.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

const bool gamesRegistered = RegisterWindow(TWindowId::Games, [](TWindowContext& context) {
    return std::make_unique<TGamesWindow>(context.Core, context.MainWindow);
});

}  // namespace

TGamesWindow::TGamesWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Games"));
    TDataSource& games = core.DataMDL().Source("Games");
    auto* grid = new QGridLayout(this);

    code_ = Bound(new TDBEdit, games, "Code");
    game_ = Bound(new TDBEdit, games, "Game");
    comments_ = Bound(new TDBMemo, games, "Comments");
    logo_ = Bound(new TDBImage, games, "Logo");
    logo_->Stretch = true;
    logo_->setMinimumSize(160, 120);
    addLogo_ = new QPushButton(QStringLiteral("Add Logo"));
    addLogo_->setAutoDefault(false);
    navigator_ = qvx::app::Navigator(games, this);
    search_ = new QPushButton(QStringLiteral("Search Games"));
    search_->setAutoDefault(false);

    grid->addWidget(Caption(QStringLiteral("Code"), code_, true), 0, 0);
    grid->addWidget(code_, 0, 1);
    grid->addWidget(Caption(QStringLiteral("Game"), game_, true), 1, 0);
    grid->addWidget(game_, 1, 1);
    grid->addWidget(Caption(QStringLiteral("Comments"), comments_), 2, 0, Qt::AlignTop);
    grid->addWidget(comments_, 2, 1);
    grid->addWidget(logo_, 0, 2, 3, 1);
    grid->addWidget(addLogo_, 3, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(navigator_);
    bottom->addStretch();
    bottom->addWidget(search_);
    grid->addLayout(bottom, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    code_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardGamesDeletion(CodeFromText(QStringToAnsiLossy(code_->text())));
        });
    };
    connect(addLogo_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Games", "Logo", BitmapFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] {
        if (searchWindow_ == nullptr) searchWindow_ = new TSearchGamesWindow(core_, this);
        Dialogs().ExecModal(*searchWindow_);
    });
}

TGamesWindow::~TGamesWindow() = default;

}  // namespace qvx::app
