// The Countries window: a country's name, abbreviation (typed in upper
// case), flag and comments, with the navigator, "Flag" and "Search
// Countries". Delete is guarded: a country with result rows or athletes
// stays. Every post of a country keeps the countries' rule of the Add
// Country dialog (app/core's country_rule.h).
// Closing puts Athletes back on its own order without a range.
#pragma once

#include "app/masterdata/masterdata_form.h"

class QPushButton;

namespace qvx {
class TDBEdit;
class TDBImage;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TSearchCountriesWindow;

class TCountriesWindow : public TRecordWindow {
  public:
    TCountriesWindow(TApplicationCore& core, QWidget* parent);
    ~TCountriesWindow() override;

    TDBEdit& CodeEdit() const { return *code_; }
    TDBEdit& CountryEdit() const { return *country_; }
    TDBEdit& AbbrvEdit() const { return *abbrv_; }
    TDBImage& Flag() const { return *flag_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    QPushButton& FlagButton() const { return *flagButton_; }
    QPushButton& SearchButton() const { return *search_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    TApplicationCore& core_;
    TDBEdit* code_;
    TDBEdit* country_;
    TDBEdit* abbrv_;
    TDBImage* flag_;
    TDBNavigator* navigator_;
    QPushButton* flagButton_;
    QPushButton* search_;
    TSearchCountriesWindow* searchWindow_ = nullptr;
};

}  // namespace qvx::app
