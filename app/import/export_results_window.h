// "Export Results": the games and the championship to export, the
// " Delimiter " group ("Tab", "Comma (,)", "Semicolon (;)", in three
// columns, "Tab" at first), "Proceed" and a status bar. Proceed checks the
// choices (a games and a championship must both be chosen, so the window
// offers no "empty for all" choice), asks for the file (and whether to
// overwrite one that exists), writes the export (results_export_run.h) with
// the line count running in the status bar, and ends with "Process ended!".
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class QButtonGroup;
class QPushButton;
class QStatusBar;

namespace qvx::app {

class TApplicationCore;
class TGamesChoice;

class TExportResultsWindow : public QDialog {
  public:
    TExportResultsWindow(TApplicationCore& core, QWidget* parent);
    ~TExportResultsWindow() override;

    TGamesChoice& Choice() const { return *choice_; }
    QButtonGroup& DelimiterGroup() const { return *delimiter_; }
    QPushButton& ProceedButton() const { return *proceed_; }
    QStatusBar& StatusBar() const { return *status_; }

    // The "Proceed" button.
    void Proceed();

  private:
    TApplicationCore& core_;
    std::unique_ptr<TGamesChoice> choice_;
    QButtonGroup* delimiter_;
    QPushButton* proceed_;
    QStatusBar* status_;
};

}  // namespace qvx::app
