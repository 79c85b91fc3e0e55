// "Look up Athletes": finds athletes by the beginning of their "Last, First"
// name on the shared Athletes component and lets the user pick one or create
// one from the text ("New Athlete", which a caller may disable). Closed by OK
// it leaves the picked athlete current; however it closes, the listing is
// removed from Athletes.
#pragma once

#include <QtWidgets/QDialog>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/athlete_lookup.h"

class QLineEdit;
class QPushButton;

namespace qvx {
class TDBGrid;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TQuickCreation;

// Shows Look up Athletes modally with an empty text; the chosen athlete's
// Code when it closes with OK on an athlete, nullopt otherwise.
std::optional<int32_t> LookUpAthlete(TApplicationCore& core, QWidget* parent, bool allowNewAthlete);

class TLookUpAthletesWindow : public QDialog {
  public:
    TLookUpAthletesWindow(TApplicationCore& core, QWidget* parent);
    ~TLookUpAthletesWindow() override;

    QLineEdit& NameEdit() const { return *name_; }
    QPushButton& SearchButton() const { return *search_; }
    TDBGrid& Grid() const { return *grid_; }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& NewAthleteButton() const { return *newAthlete_; }
    TQuickCreation& QuickCreation() const { return *quick_; }

    // "Search", "New Athlete".
    void Search();
    void NewAthlete();
    // The athlete Athletes stands on.
    std::optional<int32_t> CurrentCode() const { return lookup_.CurrentCode(); }

    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TApplicationCore& core_;
    TAthleteLookup lookup_;
    QLineEdit* name_;
    QPushButton* search_;
    TDBGrid* grid_;
    QPushButton* ok_;
    QPushButton* newAthlete_;
    std::unique_ptr<TQuickCreation> quick_;
};

}  // namespace qvx::app
