#include "platform/ui/lookup_popup.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QVBoxLayout>

#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_combo.h"

namespace qvx {

TLookupPopup::TLookupPopup(TDBLookupComboPlus& combo) : QFrame(&combo, Qt::Popup), combo_(combo) {
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    grid_ = new TDBGrid(this);
    grid_->SetReadOnly(true);
    // The names stored, not a name being typed in a record of the list.
    grid_->Model().SetStoredRowsOnly(true);
    grid_->SetRowSelect(true);
    grid_->SetIndicator(false);
    grid_->horizontalHeader()->setVisible(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setShowGrid(false);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(grid_);
    grid_->installEventFilter(this);
    installEventFilter(this);
    connect(grid_, &QAbstractItemView::clicked, this, [this](const QModelIndex&) {
        picked_ = true;
        combo_.PickFromList();
    });
}

void TLookupPopup::Open() {
    grid_->SetDataSource(combo_.ListSource());
    grid_->SetColumns({TDBGridColumn{combo_.ListField()}});
    grid_->Model().Synchronize();
    int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    int rows = std::clamp(grid_->Model().rowCount(), 1, std::max(1, combo_.DropDownRows));
    int frames = 2 * (frameWidth() + grid_->frameWidth() + layout()->contentsMargins().top());
    resize(std::max(combo_.width(), 120), rows * rowHeight + frames);
    QPoint at = combo_.mapToGlobal(QPoint(0, combo_.height()));
    if (QScreen* screen = combo_.screen()) {
        QRect area = screen->availableGeometry();
        if (at.y() + height() > area.bottom()) at.setY(combo_.mapToGlobal(QPoint(0, 0)).y() - height());
    }
    move(at);
    picked_ = false;
    show();
    if (grid_->Model().CurrentRow() >= 0) grid_->scrollTo(grid_->Model().index(grid_->Model().CurrentRow(), 0));
}

bool TLookupPopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (key->modifiers() & Qt::AltModifier) {
                hide();
                return true;
            }
            if (watched != grid_) {
                // The grid ignores a move past its first or last row, and an
                // ignored key goes on to the grid's parent, this pop-up: it
                // is dropped there instead of being sent to the grid again
                // (which never ended).
                if (!forwardingToGrid_) {
                    const QScopedValueRollback<bool> forwarding(forwardingToGrid_, true);
                    QApplication::sendEvent(grid_, event);
                }
                return true;
            }
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            picked_ = true;
            combo_.PickFromList();
            return true;
        case Qt::Key_Escape:
        case Qt::Key_F4:
            hide();
            return true;
        default:
            // Typing goes on in the combo.
            QApplication::sendEvent(&combo_, event);
            return true;
    }
}

void TLookupPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (!picked_) combo_.RefreshFromData();  // the lookup dataset back on the value's row
    picked_ = false;
}

}  // namespace qvx
