#include "app/masterdata/countries_window.h"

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
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

const bool countriesRegistered = RegisterWindow(TWindowId::Countries, [](TWindowContext& context) {
    return std::make_unique<TCountriesWindow>(context.Core, context.MainWindow);
});

}  // namespace

TCountriesWindow::TCountriesWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Countries"));
    TDataSource& source = core.DataMDL().Source("Countries");
    auto* grid = new QGridLayout(this);

    code_ = Bound(new TDBEdit(this), source, "Code");
    code_->hide();
    country_ = Bound(new TDBEdit, source, "Country");
    abbrv_ = Bound(new TDBEdit, source, "Abbrv");
    abbrv_->CharCase = TDBEdit::TCharCase::Upper;
    auto* comments = Bound(new TDBMemo, source, "Comments");
    flag_ = Bound(new TDBImage, source, "Flag");
    flag_->Stretch = true;
    flag_->setMinimumSize(150, 100);
    flagButton_ = new QPushButton(QStringLiteral("Flag"));
    flagButton_->setAutoDefault(false);
    navigator_ = qvx::app::Navigator(source, this);
    search_ = new QPushButton(QStringLiteral("Search Countries"));
    search_->setAutoDefault(false);

    grid->addWidget(Caption(QStringLiteral("Country"), country_, true), 0, 0);
    grid->addWidget(country_, 0, 1);
    grid->addWidget(Caption(QStringLiteral("Abbrv"), abbrv_), 1, 0);
    grid->addWidget(abbrv_, 1, 1);
    grid->addWidget(Caption(QStringLiteral("Comments"), comments), 2, 0, Qt::AlignTop);
    grid->addWidget(comments, 2, 1);
    grid->addWidget(flagButton_, 0, 2);
    grid->addWidget(flag_, 1, 2, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(navigator_);
    bottom->addStretch();
    bottom->addWidget(search_);
    grid->addLayout(bottom, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    country_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 32);

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardCountryDeletion(CodeFromText(QStringToAnsiLossy(code_->text())));
        });
    };
    connect(flagButton_, &QPushButton::clicked, this,
            [this] { ChoosePicture(core_, "Countries", "Flag", BitmapFilter()); });
    connect(search_, &QPushButton::clicked, this, [this] {
        if (searchWindow_ == nullptr) searchWindow_ = new TSearchCountriesWindow(core_, this);
        Dialogs().ExecModal(*searchWindow_);
    });
}

TCountriesWindow::~TCountriesWindow() = default;

void TCountriesWindow::hideEvent(QHideEvent* event) {
    // What other windows' look-ups may have left on Athletes (a range, another
    // index) goes, so the lists that follow see every athlete in name order.
    TQVXTable& athletes = core_.DataMDL().Athletes();
    if (athletes.Active()) {
        athletes.CancelRange();
        athletes.SetIndexName("key_name");
    }
    QDialog::hideEvent(event);
}

}  // namespace qvx::app
