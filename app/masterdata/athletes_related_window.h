// The "Athletes related names" window: two athlete records that are one
// person known under different names, the preferred name and comments, with
// the navigator; nothing beyond its bound controls.
#pragma once

#include "app/masterdata/masterdata_form.h"

namespace qvx {
class TDBEdit;
class TDBLookupComboPlus;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;

class TAthletesRelatedWindow : public TRecordWindow {
  public:
    TAthletesRelatedWindow(TApplicationCore& core, QWidget* parent);

    TDBLookupComboPlus& FirstAthleteCombo() const { return *athleteI_; }
    TDBLookupComboPlus& SecondAthleteCombo() const { return *athleteII_; }
    TDBEdit& PreferredNameEdit() const { return *preferred_; }
    TDBNavigator& Navigator() const { return *navigator_; }

  private:
    TDBLookupComboPlus* athleteI_;
    TDBLookupComboPlus* athleteII_;
    TDBEdit* preferred_;
    TDBNavigator* navigator_;
};

}  // namespace qvx::app
