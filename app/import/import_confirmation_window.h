// "Confirmation Import": what the parser read, the results grid above and
// the relay grid below, both editable cell by cell, and "Import Results To
// Database", which writes them (import_write.h) in one transaction with the
// row counters running in the status bar. The cell (or row) at fault is
// selected: what the pre-check refuses (an incomplete row of the results
// grid, the cell whose text the translation lists do not hold, a cell too
// long for its field in either grid), or where a check or an error stopped
// the write. A write that stored nothing says so in the status bar, and new
// grids (ResetGrids) clear it, so that no count stays shown as if its rows
// were stored. While another copy of the program writes an import, the
// write waits for its turn and says so in the status bar; the window stays
// responsive meanwhile, and closing it gives the wait up.
//
// The window keeps the rows it shows in one place, the import's grids: the
// grids show them, a cell typed into changes them there, and the write reads
// and marks them there. Closing the window, or new grids, lets them go (a
// write that holds them, when it ends), so nothing of a file's rows stays
// once the window is closed.
//
// While the window is shown the shared Games, Championship and Countries
// tables stand on the confirmation's indexes; closing puts them back.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

#include "app/interchange/import_grids.h"

class QPushButton;
class QStatusBar;

namespace qvx {
class TStringGrid;
}

namespace qvx::app {

class TApplicationCore;
template <size_t N>
class TConfirmationCells;

class TPreImportWindow : public QDialog {
  public:
    TPreImportWindow(TApplicationCore& core, QWidget* parent);
    ~TPreImportWindow() override;

    TStringGrid& ResultsGrid() const { return *results_; }
    TStringGrid& RelayGrid() const { return *relays_; }
    QPushButton& ImportButton() const { return *import_; }
    QStatusBar& StatusBar() const { return *status_; }

    // Both grids back to their title row and one empty row; the rows shown
    // before are let go.
    void ResetGrids();
    // Takes the grids and shows their rows under the title rows; their
    // unmatched texts are kept for the write.
    void ShowGrids(TImportGrids grids);
    // The rows under the title rows, as the user left them, with the
    // unmatched texts of the grids shown. Valid until the grids change.
    const TImportGrids& Grids() const { return grids_; }

    // "Import Results To Database".
    void ImportToDatabase();

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The grids' rows are gone: memory they held goes back to the system.
    void LetGridsGo();

    TApplicationCore& core_;
    TImportGrids grids_;
    std::unique_ptr<TConfirmationCells<kResultsGridColumns>> resultCells_;
    std::unique_ptr<TConfirmationCells<kRelayGridColumns>> relayCells_;
    TStringGrid* results_;
    TStringGrid* relays_;
    QPushButton* import_;
    QStatusBar* status_;
    bool indexesSet_ = false;
    // A write holds the rows; the window was closed meanwhile.
    bool writing_ = false;
    bool letGoAfterWrite_ = false;
};

}  // namespace qvx::app
