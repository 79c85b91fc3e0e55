// "Relay Team Details": the four members of the relay team of the current
// result row, each with a member combo over the shared Athletes and a country
// combo over Countries, bound to the row's RelayDetails row. A member left
// without a country takes the team's (its result row's); a member created
// here with a country chosen in Add Athlete takes that one. OK
// stores a started or changed team, unless another copy of the program
// deleted or moved the team's result row meanwhile: then nothing is stored,
// the window closes and says so (relay_team.h); Cancel, or closing the window any other
// way, drops the change and any text still being typed: a click on Cancel
// does not leave the combo being typed in, so a refused text (a name without
// a comma) never holds the window open. Enter presses the focused button;
// in a combo it only takes what was typed (neither button is the default).
#pragma once

#include <QtWidgets/QDialog>

#include <array>
#include <memory>

class QPushButton;

namespace qvx {
class TDBLookupComboPlus;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;
class TQuickCreation;

class TRelayTeamWindow : public QDialog {
  public:
    TRelayTeamWindow(TApplicationCore& core, QWidget* parent);
    ~TRelayTeamWindow() override;

    // Members 0 to 3 and their country combos.
    TDBLookupComboPlus& MemberCombo(int member) const { return *members_.at(static_cast<size_t>(member)); }
    TDBLookupComboPlus& CountryCombo(int member) const { return *countries_.at(static_cast<size_t>(member)); }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& CancelButton() const { return *cancel_; }
    TQuickCreation& QuickCreation() const { return *quick_; }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void MemberLeft(int member);

    TApplicationCore& core_;
    std::array<TDBLookupComboPlus*, 4> members_{};
    std::array<TDBLookupComboPlus*, 4> countries_{};
    QPushButton* ok_;
    QPushButton* cancel_;
    std::unique_ptr<TQuickCreation> quick_;
};

}  // namespace qvx::app
