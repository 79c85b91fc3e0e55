// The two small dialogs of quick creation and what the windows share to run
// it: "Add Athlete" (the names and the country of the athlete being inserted
// in the shared Athletes component) and "Add Country" (the abbreviation of
// the country being inserted in the shared Countries component), shown
// modally through the dialog service; TQuickCreation answers a combo's
// new-row event with app/core's quick creation and shows its messages.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <string>

#include "app/core/quick_creation.h"

class QPushButton;
class QVBoxLayout;

namespace qvx {
class TDBEdit;
class TDBLookupComboPlus;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;
class TLiveSettings;
class TQuickCreation;

class TAddCountryWindow : public QDialog {
  public:
    TAddCountryWindow(TDataMDL& module, QWidget* parent);

    TDBEdit& CountryEdit() const { return *country_; }
    TDBEdit& AbbrvEdit() const { return *abbrv_; }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& CancelButton() const { return *cancel_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // OK (also Return): closes with OK when the country may be stored, else
    // shows why and stays open on the field to correct.
    void Ok();

    TDataMDL& module_;
    TDBEdit* country_;
    TDBEdit* abbrv_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

class TAddAthleteWindow : public QDialog {
  public:
    TAddAthleteWindow(TDataMDL& module, TLiveSettings& settings, QWidget* parent);
    ~TAddAthleteWindow() override;

    TDBEdit& FirstNameEdit() const { return *firstName_; }
    TDBEdit& LastNameEdit() const { return *lastName_; }
    TDBLookupComboPlus& CountryCombo() const { return *country_; }
    QPushButton& OkButton() const { return *ok_; }
    QPushButton& CancelButton() const { return *cancel_; }
    // The quick creation of its country combo (Add Country opens from it).
    TQuickCreation& QuickCreation() const { return *quick_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Ok();

    TDataMDL& module_;
    TLiveSettings& settings_;
    TDBEdit* firstName_;
    TDBEdit* lastName_;
    TDBLookupComboPlus* country_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::unique_ptr<TQuickCreation> quick_;
};

// OK and Cancel at the right of a dialog's last line; Enter presses OK
// when okIsDefault, and Enter on a focused button presses that button. A
// click on Cancel takes no focus, so it closes the dialog without the
// focused field being left first.
void AddOkCancelLine(QDialog& dialog, QVBoxLayout& layout, QPushButton*& ok, QPushButton*& cancel,
                     bool okIsDefault);

class TQuickCreation {
  public:
    // The dialogs are made at their first use, as children of parent.
    TQuickCreation(TDataMDL& module, TLiveSettings& settings, QWidget* parent);
    ~TQuickCreation();
    TQuickCreation(const TQuickCreation&) = delete;
    TQuickCreation& operator=(const TQuickCreation&) = delete;

    // A combo's new-row event for a typed athlete: the stored athlete of
    // that name, else quick creation (app/core's AthleteForTypedText); a
    // refusal shows its message; on success the combo takes the code and,
    // for an athlete just created, countryCombo (when given) its country.
    // The combo is refreshed and keeps the focus either way.
    void AthleteTyped(TDBLookupComboPlus& combo, const std::string& text, bool& accept,
                      TNameOrder order, TDBLookupComboPlus* countryCombo);
    // A combo's new-row event for a typed country.
    void CountryTyped(TDBLookupComboPlus& combo, const std::string& text, bool& accept);

    // Runs the Add Athlete dialog for the athlete being inserted.
    TAddAthleteDialog& AthleteDialog();
    TAddAthleteWindow& AddAthleteWindow();
    TAddCountryWindow& AddCountryWindow();

  private:
    class TAthleteRun;
    class TCountryRun;

    TDataMDL& module_;
    TLiveSettings& settings_;
    QWidget* parent_;
    std::unique_ptr<TAddAthleteWindow> athleteWindow_;
    std::unique_ptr<TAddCountryWindow> countryWindow_;
    std::unique_ptr<TAthleteRun> athleteRun_;
    std::unique_ptr<TCountryRun> countryRun_;
};

}  // namespace qvx::app
