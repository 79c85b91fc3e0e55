/*
 * Edits country records through bound controls and leaves posting and deleting to the navigator,
 * apart from a guard that can stop a deletion. When the window is hidden it also resets the
 * Athletes table, which is shared through the data module, so the state left there does not carry
 * over to the next window.
 */
#include "app/masterdata/countries_window.h"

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
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// The registry gets this factory during static initialisation, ahead of the main window's check of
// which commands to enable.
const bool countriesRegistered = RegisterWindow(TWindowId::Countries, [](TWindowContext& context) {
    return std::make_unique<TCountriesWindow>(context.Core, context.MainWindow);
});

}  // namespace

TCountriesWindow::TCountriesWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().Countries(), parent), core_(core) {
    setWindowTitle(QStringLiteral("Countries"));
    TDataSource& source = core.DataMDL().Source("Countries");
    // Hidden, and there for the delete guard below, which turns its text back into the country's
    // code.
    code_ = Bound(new TDBEdit(this), source, "Code");
    code_->hide();
    country_ = Bound(new TDBEdit, source, "Country");
    abbrv_ = Bound(new TDBEdit, source, "Abbrv");
    abbrv_->CharCase = TDBEdit::TCharCase::Upper;
    auto* comments = Bound(new TDBMemo, source, "Comments");
    flagButton_ = SideButton(QStringLiteral("Flag"));
    flag_ = PictureOf(source, "Flag", 150, 100);
    navigator_ = qvx::app::Navigator(source, this, *country_);
    search_ = SideButton(QStringLiteral("Search Countries"));
    LayOutRecordWindow(*this, {{{"Country", country_, true}, {"Abbrv", abbrv_}}, comments, flagButton_, flag_,
                               navigator_, search_});

    // The text is read when the button is pressed, so the guard checks the country shown at that
    // moment.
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

// A dialog can end through accept or reject without a close event, but it is hidden each time, so
// the reset belongs here.
void TCountriesWindow::hideEvent(QHideEvent* event) {
    // What other windows' look-ups may have left on Athletes (a range, another
    // index) goes, so the lists that follow see every athlete in name order.
    TQVXTable& athletes = core_.DataMDL().Athletes();
    // A table that is not open is left alone; there is no range or order on it to undo.
    if (athletes.Active()) {
        RunGuarded(&athletes, [&] {
            // The range is dropped first, while the index it was set on is still the current one;
            // then the table goes to name order. The guard keeps an error here from stopping the
            // base class's handling below.
            athletes.CancelRange();
            athletes.SetIndexName("key_name");
        });
    }
    QDialog::hideEvent(event);
}

}  // namespace qvx::app
