#include "app/stored_on_show.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include "app/core/application_core.h"
#include "app/core/read_again.h"
#include "platform/ui/shown_data_sets.h"

namespace qvx::app {

TShowStoredRecords::TShowStoredRecords(TApplicationCore& core) : core_(core) {
    QApplication::instance()->installEventFilter(this);
}

TShowStoredRecords::~TShowStoredRecords() {
    if (QApplication::instance() != nullptr) QApplication::instance()->removeEventFilter(this);
}

bool TShowStoredRecords::eventFilter(QObject* watched, QEvent* event) {
    // A spontaneous show is the window system's (a window uncovered or
    // restored); the program's own show opens the window.
    if (event->type() != QEvent::Show || event->spontaneous() || !core_.DataModuleMade()) return false;
    // The program's windows are dialogs; a drop-down list is no window of
    // its own (its combo stands on the row it shows).
    auto* window = qobject_cast<QDialog*>(watched);
    if (window != nullptr && window->isWindow()) ReadAgainShared(core_.DataMDL(), DataSetsShownIn(*window));
    return false;
}

}  // namespace qvx::app
