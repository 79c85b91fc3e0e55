// The Athletes window: an athlete's first and last name (combos over the
// name lists that take new names), the two display strings, country,
// category, comments and photo, with the navigator, "Add Photo" and "Search
// Athlete".
//
// The table work goes through TAthletesWindowRules: a post (the navigator's,
// and the one a move, Insert, Search Athlete's OK or closing makes of a
// pending change) brings the athletes mirror in step by the athlete's code;
// Delete, once its guard let it pass and the user agreed, removes the
// athlete and its mirror row. Entering either display-string edit builds both
// from the names. A new first name typed into its box is stored in the form
// of app/core's first_name_form.h, in the case the user wrote it (the box
// matches list names with their case).
#pragma once

#include "app/masterdata/masterdata_form.h"

#include <memory>

class QPushButton;

namespace qvx {
class TDBEdit;
class TDBImage;
class TDBLookupComboPlus;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TAthletesWindowRules;
class TSearchAthleteWindow;

class TAthletesWindow : public TRecordWindow {
  public:
    TAthletesWindow(TApplicationCore& core, QWidget* parent);
    ~TAthletesWindow() override;

    TDBLookupComboPlus& FirstNameCombo() const { return *firstName_; }
    TDBLookupComboPlus& LastNameCombo() const { return *lastName_; }
    TDBEdit& LastFirstEdit() const { return *lastFirst_; }
    TDBEdit& FirstLastEdit() const { return *firstLast_; }
    TDBLookupComboPlus& CountryCombo() const { return *country_; }
    TDBLookupComboPlus& CategoryCombo() const { return *category_; }
    TDBImage& Photo() const { return *photo_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    QPushButton& AddPhotoButton() const { return *addPhoto_; }
    QPushButton& SearchButton() const { return *search_; }
    // Made at the first "Search Athlete".
    TSearchAthleteWindow* SearchWindow() const { return searchWindow_; }

    // "Search Athlete".
    void SearchAthlete();
  protected:
    // Closing posts a pending change through the rules, so that it reaches
    // the mirror.
    void PostChange() override;

  private:
    // Posts a pending change of the athlete through the rules; false when
    // refused (the error has been shown).
    bool PostPending();

    TApplicationCore& core_;
    std::unique_ptr<TAthletesWindowRules> rules_;
    TDBEdit* code_;
    TDBLookupComboPlus* firstName_;
    TDBLookupComboPlus* lastName_;
    TDBEdit* lastFirst_;
    TDBEdit* firstLast_;
    TDBLookupComboPlus* country_;
    TDBLookupComboPlus* category_;
    TDBImage* photo_;
    TDBNavigator* navigator_;
    QPushButton* addPhoto_;
    QPushButton* search_;
    TSearchAthleteWindow* searchWindow_ = nullptr;
};

}  // namespace qvx::app
