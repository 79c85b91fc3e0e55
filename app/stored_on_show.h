// Every window shows what is stored when it opens. While a TShowStoredRecords
// lives, a window of the program (a dialog) that is shown (opened, not merely
// uncovered) first reads again those of the data module's shared tables it
// shows (shown_data_sets.h, read_again.h): rows another copy of the program
// stored after this copy read the table are there, also in a table it found
// empty, and so are rows of a range whose set this copy filled before they
// were stored (a heat's rows in View Results). A table holding a change, or
// whose details hold one, is left as it is.
#pragma once

#include <QtCore/QObject>

namespace qvx::app {

class TApplicationCore;

class TShowStoredRecords : public QObject {
  public:
    // Watches every window of the application from now on; reads nothing
    // while the core has no data module.
    explicit TShowStoredRecords(TApplicationCore& core);
    ~TShowStoredRecords() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TApplicationCore& core_;
};

}  // namespace qvx::app
