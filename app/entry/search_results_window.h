// "Search Results" selects heats by games, championship, event, category and
// round (an empty combo matches any value) and leads to "View Results", where
// the user moves through the heats found, and from its OK to "Results" on the
// heat shown. The window stays open for the next search until Cancel.
//
// "View Results" shows the current heat of the selection read-only, its rows
// in a grid, with a navigator over the heats and OK.
#pragma once

#include <QtWidgets/QDialog>

#include <array>
#include <memory>

#include "app/core/results_search.h"

class QLabel;
class QPushButton;

namespace qvx {
class TDBEdit;
class TDBGrid;
class TDBLookupComboPlus;
class TDBMemo;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TResultsWindow;

class TViewResultsWindow : public QDialog {
  public:
    TViewResultsWindow(TApplicationCore& core, QWidget* parent);

    QLabel& HeatNumberLabel() const { return *heatNumberLabel_; }
    TDBGrid& RowsGrid() const { return *rows_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    QPushButton& OkButton() const { return *ok_; }
    // The read-only edits: games, championship, event, category, round, heat
    // number, date, wind.
    TDBEdit& HeaderEdit(int index) const { return *edits_.at(static_cast<size_t>(index)); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowHeatNumberLabel();

    TApplicationCore& core_;
    std::array<TDBEdit*, 8> edits_{};
    TDBMemo* comments_;
    QLabel* heatNumberLabel_;
    TDBGrid* rows_;
    TDBNavigator* navigator_;
    QPushButton* ok_;
};

class TSearchResultsWindow : public QDialog {
  public:
    enum TCombo { scGames, scChampionship, scEvent, scCategory, scRound };

    TSearchResultsWindow(TApplicationCore& core, QWidget* parent);
    ~TSearchResultsWindow() override;

    TDBLookupComboPlus& Combo(TCombo which) const { return *combos_[which]; }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& CancelButton() const { return *cancel_; }
    TViewResultsWindow& ViewResults();
    TResultsWindow& Results();

    // OK: the heats found are shown; the window stays open.
    void Search();

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    THeatSelection Selection() const;

    TApplicationCore& core_;
    TResultsSearch search_;
    std::array<TDBLookupComboPlus*, 5> combos_{};
    QPushButton* ok_;
    QPushButton* cancel_;
    std::unique_ptr<TViewResultsWindow> view_;
    std::unique_ptr<TResultsWindow> results_;
};

}  // namespace qvx::app
