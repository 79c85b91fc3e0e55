/*
 * Runs the modal athlete search and hands back the code of the row it ends on. The name text goes
 * to lookup_, which works on the shared Athletes component, and the grid shows that component's
 * rows, so the current row is the choice itself and no separate selection is kept. Closing the
 * dialog ends the listing through lookup_.Closed().
 */
#include "app/entry/look_up_athletes.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/entry/quick_creation_windows.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

std::optional<int32_t> LookUpAthlete(TApplicationCore& core, QWidget* parent, bool allowNewAthlete) {
    TLookUpAthletesWindow window(core, parent);
    window.NewAthleteButton().setEnabled(allowNewAthlete);
    if (Dialogs().ExecModal(window) != QDialog::Accepted) return std::nullopt;
    // Read after done() has already called lookup_.Closed(), so this relies on Closed leaving the
    // picked athlete current.
    return window.CurrentCode();
}

TLookUpAthletesWindow::TLookUpAthletesWindow(TApplicationCore& core, QWidget* parent)
    : QDialog(parent), core_(core), lookup_(core.DataMDL()) {
    setWindowTitle(QStringLiteral("Look up Athletes"));
    // The windows quick_ makes are owned by it and are also Qt children of this dialog. Members
    // are destroyed before the QDialog base, so those windows have left the child list before Qt
    // deletes what remains in it.
    quick_ = std::make_unique<TQuickCreation>(core.DataMDL(), core.LiveSettings(), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Athlete's Name (Last, First)"), this));
    auto* line = new QHBoxLayout;
    name_ = new QLineEdit(this);
    search_ = new QPushButton(QStringLiteral("Search"), this);
    // QDialog would otherwise let Enter press an auto-default button; here Enter means search in
    // the name and accept in the grid.
    search_->setAutoDefault(false);
    line->addWidget(name_, 1);
    line->addWidget(search_);
    layout->addLayout(line);
    grid_ = new TDBGrid(this);
    grid_->SetDataSource(&core.DataMDL().Source("Athletes"));
    grid_->SetColumns({TDBGridColumn("LastFirst")});
    grid_->SetReadOnly(true);
    grid_->SetRowSelect(true);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setMinimumSize(fontMetrics().averageCharWidth() * 48, fontMetrics().height() * 14);
    layout->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    newAthlete_ = new QPushButton(QStringLiteral("New Athlete"), this);
    for (QPushButton* button : {ok_, newAthlete_}) button->setAutoDefault(false);
    buttons->addWidget(newAthlete_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    name_->installEventFilter(this);
    grid_->OnKeyDown = [this](QKeyEvent& key, bool& handled) {
        // Other keys leave handled untouched and stay with the grid.
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return;
        handled = true;
        accept();
    };
    connect(search_, &QPushButton::clicked, this, [this] { Search(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(newAthlete_, &QPushButton::clicked, this, [this] { NewAthlete(); });
}

// Covers a window destroyed without done() having run. After a normal close this is a second call,
// so Closed must bear being repeated.
TLookUpAthletesWindow::~TLookUpAthletesWindow() { lookup_.Closed(); }

bool TLookUpAthletesWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the name runs the search.
    if (watched == name_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Search();
            // Stops the key here, so that it does not reach the dialog as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TLookUpAthletesWindow::Search() {
    RunGuarded(nullptr, [this] { lookup_.Search(name_->text().toStdString()); });
}

void TLookUpAthletesWindow::NewAthlete() {
    RunGuarded(nullptr, [this] {
        const TQuickAthleteOutcome outcome = lookup_.NewAthlete(
            name_->text().toStdString(), core_.LiveSettings(), quick_->AthleteDialog());
        if (!outcome.Message.empty()) ShowMessage(QString::fromStdString(outcome.Message));
        // Only an accepted athlete replaces the text; after a refusal or a cancel the typed name
        // stays to be corrected.
        if (outcome.Accepted) name_->setText(QString::fromStdString(outcome.LastFirst));
    });
    name_->repaint();
    name_->setFocus(Qt::OtherFocusReason);
}

// Accept, reject and the window's close button all end here, so the listing is removed before
// ExecModal returns to the caller.
void TLookUpAthletesWindow::done(int result) {
    lookup_.Closed();
    QDialog::done(result);
}

}  // namespace qvx::app
