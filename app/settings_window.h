// The Settings window: the three display choices as radio groups of two
// columns, in the order name appearance, name preference, country's
// selection, and "Save". Shown, it reads Settings.ini into the groups (every
// group at its first item when the file is missing); Save writes the file
// anew (lines: appearance, country's selection, preference), gives the
// choices to the live settings and closes. Closed any other way it changes
// nothing and makes no file.
#pragma once

#include <QtWidgets/QDialog>

class QButtonGroup;
class QPushButton;

namespace qvx::app {

class TApplicationCore;
struct TDisplayChoices;

class TSettingsWindow : public QDialog {
  public:
    TSettingsWindow(TApplicationCore& core, QWidget* parent);

    // The groups' buttons: id 0 and 1 are the items.
    QButtonGroup& NameAppearanceGroup() const { return *appearance_; }
    QButtonGroup& NamePreferenceGroup() const { return *preference_; }
    QButtonGroup& CountrySelectionGroup() const { return *country_; }
    QPushButton& SaveButton() const { return *save_; }

    // What showing the window does; an error of the file goes to the error box.
    void LoadChoices();
    // The "Save" button.
    void Save();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TDisplayChoices Shown() const;
    void Show(const TDisplayChoices& choices);

    TApplicationCore& core_;
    QButtonGroup* appearance_;
    QButtonGroup* preference_;
    QButtonGroup* country_;
    QPushButton* save_;
};

}  // namespace qvx::app
