#include "app/masterdata/championships_window.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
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

const bool championshipsRegistered = RegisterWindow(TWindowId::Championships, [](TWindowContext& context) {
    return std::make_unique<TChampionshipsWindow>(context.Core, context.MainWindow);
});

}  // namespace

TChampionshipsWindow::TChampionshipsWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Championships"));
    TDataMDL& module = core.DataMDL();
    TDataSource& source = module.Source("Championship");
    auto* grid = new QGridLayout(this);

    games_ = LookupCombo(module.Source("Games"), "Code", "Game", &source, "Games");
    auto* no = Bound(new TDBEdit, source, "No");
    auto* serNo = Bound(new TDBEdit, source, "SerNo");
    auto* title = Bound(new TDBEdit, source, "Title");
    auto* year = Bound(new TDBEdit, source, "Year");
    auto* city = Bound(new TDBEdit, source, "City");
    auto* start = Bound(new TDBEdit, source, "DateStart");
    auto* end = Bound(new TDBEdit, source, "DateEnd");
    auto* comments = Bound(new TDBMemo, source, "Comments");
    logo_ = Bound(new TDBImage, source, "Logo");
    logo_->Stretch = true;
    logo_->setMinimumSize(160, 120);
    addLogo_ = new QPushButton(QStringLiteral("Add Logo"));
    addLogo_->setAutoDefault(false);
    navigator_ = qvx::app::Navigator(source, this);
    search_ = new QPushButton(QStringLiteral("Search Champs"));
    search_->setAutoDefault(false);

    struct Row {
        const char* caption;
        QWidget* control;
        bool key;
    };
    const Row rows[] = {{"Games", games_, true},      {"No", no, true},
                        {"Series #", serNo, true},    {"Title", title, false},
                        {"Year", year, false},        {"City", city, false},
                        {"Starting Date", start, false}, {"Ending Date", end, false}};
    int row = 0;
    for (const Row& r : rows) {
        grid->addWidget(Caption(QString::fromLatin1(r.caption), r.control, r.key), row, 0);
        grid->addWidget(r.control, row, 1);
        ++row;
    }
    grid->addWidget(Caption(QStringLiteral("Comments"), comments), row, 0, Qt::AlignTop);
    grid->addWidget(comments, row, 1, 1, 2);
    grid->addWidget(addLogo_, 0, 2);
    grid->addWidget(logo_, 1, 2, row - 1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(navigator_);
    bottom->addStretch();
    bottom->addWidget(search_);
    grid->addLayout(bottom, row + 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    games_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardChampionshipDeletion(core_.DataMDL().Championship().FieldByName("Code").AsInteger());
        });
    };
    connect(addLogo_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Championship", "Logo", BitmapFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] {
        if (searchWindow_ == nullptr) searchWindow_ = new TSearchChampionshipsWindow(core_, this);
        Dialogs().ExecModal(*searchWindow_);
    });
}

TChampionshipsWindow::~TChampionshipsWindow() = default;

}  // namespace qvx::app
