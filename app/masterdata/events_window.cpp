/*
 * Edits the events in a grid whose two flag columns borrow a floating check box while a flag is
 * being changed. The grid's key hook passes a typed character to the box of the current column,
 * and the box's own key hook sends Tab and the arrows back to the grid. The value is written when
 * the box is left within its record and discarded when the current row changes under it. These
 * handlers have no mode variable: they go by the grid's current index and by whether a box is
 * visible or focused.
 */
#include "app/masterdata/events_window.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/delete_guards.h"
#include "app/masterdata/masterdata_form.h"
#include "app/window_registry.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/ui/db_checkbox.h"
#include "platform/ui/db_grid.h"

namespace qvx::app {

namespace {

// The constant exists for its initializer, which registers the window during static
// initialization; the window itself is built when the lambda is called.
const bool eventsRegistered = RegisterWindow(TWindowId::Events, [](TWindowContext& context) {
    return std::make_unique<TEventsWindow>(context.Core, context.MainWindow);
});

// These positions must match the order given to SetColumns: Code is 0, Title 1, IsRace 2 and
// IsRelay 3.
constexpr int kRaceColumn = 2;
constexpr int kRelayColumn = 3;

TDBGridColumn FlagColumn(const char* field, const char* title) {
    TDBGridColumn column(field, QString::fromLatin1(title));
    column.TitleAlignment = Qt::AlignCenter;
    column.Alignment = Qt::AlignCenter;
    column.Width = 12;  // room for the box's caption "Not a relay"
    return column;
}

bool IsTab(const QKeyEvent& key) { return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab; }

// A typed character (Space included), not a control key such as Enter or Escape.
bool IsCharacter(const QKeyEvent& key) { return !key.text().isEmpty() && key.text().at(0).isPrint(); }

// Sends a typed character's press and release to the widget.
void PassCharacter(QWidget& widget, const QKeyEvent& key) {
    // A Qt check box toggles when Space is released, so a press without its release would leave
    // the box held down and its value unchanged.
    QKeyEvent press(QEvent::KeyPress, key.key(), key.modifiers(), key.text());
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key(), key.modifiers(), key.text());
    QApplication::sendEvent(&widget, &release);
}

}  // namespace

TEventsWindow::TEventsWindow(TApplicationCore& core, QWidget* parent)
    : TRecordWindow(core.DataMDL().Events(), parent), core_(core) {
    setWindowTitle(QStringLiteral("Events"));
    TDataSource& source = core.DataMDL().Source("Events");
    auto* layout = new QVBoxLayout(this);
    grid_ = new TDBGrid(this);
    grid_->SetDataSource(&source);
    grid_->SetColumns({TDBGridColumn("Code"), TDBGridColumn("Title"), FlagColumn("IsRace", "Race?"),
                       FlagColumn("IsRelay", "Relay?")});
    // Tab and Shift+Tab walk the cells (from a flag's box too, see below).
    grid_->setTabKeyNavigation(true);
    // The qualified name is needed because the class's own Navigator() hides the free function.
    navigator_ = qvx::app::Navigator(source, this, *grid_);
    layout->addWidget(grid_, 1);
    layout->addWidget(navigator_);
    resize(640, 420);

    // As children of the viewport the boxes share its coordinates, so a cell's visualRect serves
    // directly as their geometry.
    race_ = Bound(new TDBCheckBox(grid_->viewport()), source, "IsRace");
    relay_ = Bound(new TDBCheckBox(grid_->viewport()), source, "IsRelay");
    for (TDBCheckBox* box : {race_, relay_}) {
        box->ValueChecked = QStringLiteral("True");
        box->ValueUnchecked = QStringLiteral("False");
        box->setAutoFillBackground(true);
        box->hide();
        box->OnClick = [this] { SetCaptions(); };
        box->OnExit = [box] { box->hide(); };
        box->OnKeyDown = [this, box](QKeyEvent& key, bool& handled) {
            if (key.key() == Qt::Key_Space) return;  // toggles
            if (IsCharacter(key)) {
                handled = true;  // any other character does nothing here
                return;
            }
            if (!IsTab(key) && !key.text().isEmpty()) return;  // Enter, Escape: the box's own
            // The box is left before the grid sees the key. If Down reached the grid first, the
            // row would change under a visible box and the handler below would drop the value
            // instead of writing it.
            ReturnToGrid(*box);
            QApplication::sendEvent(grid_, &key);
            handled = true;
        };
    }
    SetCaptions();

    grid_->OnKeyDown = [this](QKeyEvent& key, bool& handled) {
        TDBCheckBox* box = BoxOfColumn(grid_->currentIndex().column());
        if (box == nullptr || !IsCharacter(key)) return;
        ShowBoxOverCurrentCell(*box);
        PassCharacter(*box, key);
        handled = true;
    };
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                TDBCheckBox* box = BoxOfColumn(previous.column());
                if (box == nullptr || !box->isVisible()) return;
                // A box over row 4, column 2 is written when the current cell becomes row 4,
                // column 3, but dropped when it becomes row 5, column 2.
                if (current.isValid() && current.row() == previous.row()) {
                    if (current.column() != previous.column()) ReturnToGrid(*box);
                    return;
                }
                // Another row (or none): the record the box stood for was
                // posted or cancelled, and the box has nothing left to write.
                DropBox(*box);
            });

    navigator_->BeforeAction = [this](TNavigateBtn button, bool& abort) {
        GuardDelete(button, abort, [this] {
            return GuardEventDeletion(core_.DataMDL().Events().FieldByName("Code").AsString());
        });
    };
}

// An invalid index has column -1 and so yields null too, which lets the callers skip a separate
// check for a missing current cell.
TDBCheckBox* TEventsWindow::BoxOfColumn(int column) const {
    if (column == kRaceColumn) return race_;
    if (column == kRelayColumn) return relay_;
    return nullptr;
}

// The record's value is loaded first, so that a toggle starts from it, and the captions follow
// because they are read from the checked state.
void TEventsWindow::ShowBoxOverCurrentCell(TDBCheckBox& box) {
    box.RefreshFromData();
    SetCaptions();
    box.setGeometry(grid_->visualRect(grid_->currentIndex()));
    box.show();
    box.raise();
    box.setFocus(Qt::OtherFocusReason);
}

void TEventsWindow::ReturnToGrid(TDBCheckBox& box) {
    if (box.hasFocus())
        grid_->setFocus(Qt::OtherFocusReason);  // leaving writes the box's value
    else
        box.LeaveControl();
    // Hiding comes after the focus has moved, since Qt passes the focus of a hidden widget to the
    // next one in the tab order, which need not be the grid.
    box.hide();
}

void TEventsWindow::DropBox(TDBCheckBox& box) {
    // The link is reset before the focus moves, because losing the focus would otherwise write the
    // old value into the record that is now current.
    box.DataLink().Reset();
    if (box.hasFocus()) grid_->setFocus(Qt::OtherFocusReason);
    box.hide();
}

void TEventsWindow::SetCaptions() {
    race_->setText(race_->isChecked() ? QStringLiteral("Race") : QStringLiteral("Not a race"));
    relay_->setText(relay_->isChecked() ? QStringLiteral("Relay") : QStringLiteral("Not a relay"));
}

}  // namespace qvx::app
