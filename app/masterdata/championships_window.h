// The Championships window: one edition of a games series (games, number,
// series number, title, year, city, dates, logo, comments) with the
// navigator, "Add Logo" and "Search Champs". Delete is guarded: a
// championship with heats stays.
#pragma once

#include "app/masterdata/masterdata_form.h"

class QPushButton;

namespace qvx {
class TDBEdit;
class TDBImage;
class TDBLookupComboPlus;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TSearchChampionshipsWindow;

class TChampionshipsWindow : public TRecordWindow {
  public:
    TChampionshipsWindow(TApplicationCore& core, QWidget* parent);
    ~TChampionshipsWindow() override;

    TDBLookupComboPlus& GamesCombo() const { return *games_; }
    TDBImage& Logo() const { return *logo_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    QPushButton& AddLogoButton() const { return *addLogo_; }
    QPushButton& SearchButton() const { return *search_; }

  private:
    TApplicationCore& core_;
    TDBLookupComboPlus* games_;
    TDBImage* logo_;
    TDBNavigator* navigator_;
    QPushButton* addLogo_;
    QPushButton* search_;
    TSearchChampionshipsWindow* searchWindow_ = nullptr;
};

}  // namespace qvx::app
