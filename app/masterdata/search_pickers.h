// The pickers the master-data windows open. Their combos are bound to no
// field: picking a row makes it the current row of the shared table, so the
// window that opened the picker shows it when the picker closes. Each picker
// opens with the focus in its first box. While the window's record is being
// typed, a picker searches its table as stored and picking a row stores the
// record first, or shows why not, as moving to another record does
// (lookup_combo.h); closing a picker without a pick never changes the
// record being typed.
//   Search Games:         "Games" over Games; "OK" closes.
//   Search Championships: "Games" over Games and "Championship" over
//                         Championship; leaving "Games" with a games chosen
//                         restricts Championship to it; closing removes that
//                         range (none when it set none).
//   Search Countries:     "Country" over Countries; "OK" closes.
//   Search Athlete:       "Last Name" over LastNamesHlp, "First Name" over
//                         FirstNamesHlp, "OK" and "Cancel"; the Athletes
//                         window reads the two values.
#pragma once

#include <QtWidgets/QDialog>

#include <string>

class QPushButton;

namespace qvx {
class TDBLookupComboPlus;
}

namespace qvx::app {

class TApplicationCore;

class TSearchGamesWindow : public QDialog {
  public:
    TSearchGamesWindow(TApplicationCore& core, QWidget* parent);
    TDBLookupComboPlus& GamesCombo() const { return *games_; }
    QPushButton& OkButton() const { return *ok_; }

  private:
    TDBLookupComboPlus* games_;
    QPushButton* ok_;
};

class TSearchChampionshipsWindow : public QDialog {
  public:
    TSearchChampionshipsWindow(TApplicationCore& core, QWidget* parent);
    TDBLookupComboPlus& GamesCombo() const { return *games_; }
    TDBLookupComboPlus& ChampionshipCombo() const { return *championship_; }
    QPushButton& OkButton() const { return *ok_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    TApplicationCore& core_;
    TDBLookupComboPlus* games_;
    TDBLookupComboPlus* championship_;
    QPushButton* ok_;
    bool rangeSet_ = false;  // since the window was shown
};

class TSearchCountriesWindow : public QDialog {
  public:
    TSearchCountriesWindow(TApplicationCore& core, QWidget* parent);
    TDBLookupComboPlus& CountryCombo() const { return *country_; }
    QPushButton& OkButton() const { return *ok_; }

  private:
    TDBLookupComboPlus* country_;
    QPushButton* ok_;
};

class TSearchAthleteWindow : public QDialog {
  public:
    TSearchAthleteWindow(TApplicationCore& core, QWidget* parent);
    TDBLookupComboPlus& LastNameCombo() const { return *lastName_; }
    TDBLookupComboPlus& FirstNameCombo() const { return *firstName_; }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& CancelButton() const { return *cancel_; }
    // The chosen names in the engine's text.
    std::string LastName() const;
    std::string FirstName() const;

  private:
    TDBLookupComboPlus* lastName_;
    TDBLookupComboPlus* firstName_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace qvx::app
