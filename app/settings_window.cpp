/*
 * Ties three pairs of radio buttons to one struct of display choices, using each button's id as
 * the number of its enum value. Shown() turns the checked ids into the struct and Show() checks
 * the buttons that match one; loading and saving both go through these two. Loading happens on
 * each show event, before the base class handles it, while saving happens on a click and closes
 * the dialog only when it succeeds.
 */
#include "app/settings_window.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_error.h"
#include "app/core/application_core.h"
#include "app/core/settings_file.h"
#include "app/window_registry.h"
#include "platform/ui/dialogs.h"

namespace qvx::app {

namespace {

// A radio group of two columns, at its first item.
QButtonGroup* AddGroup(QWidget* window, QVBoxLayout* layout, const QString& caption,
                       const QString& first, const QString& second) {
    // The box belongs to the window, and the grid, group and buttons belong to the box, so Qt
    // deletes them all with the window.
    auto* box = new QGroupBox(caption, window);
    auto* grid = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    const QString items[2] = {first, second};
    for (int item = 0; item < 2; ++item) {
        auto* button = new QRadioButton(items[item], box);
        // The id is given explicitly because Shown() casts it to an enum; left out, Qt would
        // assign negative ids of its own.
        group->addButton(button, item);
        grid->addWidget(button, 0, item);
    }
    // With one button checked from the start, checkedId() does not return -1, its answer for an
    // empty selection.
    group->button(0)->setChecked(true);
    layout->addWidget(box);
    return group;
}

// The item must be 0 or 1, as button() returns null for other ids.
void Check(QButtonGroup& group, int item) { group.button(item)->setChecked(true); }

// The constant exists for its initializer, which registers the factory during static
// initialization; the window itself is made when the factory is called.
const bool settingsRegistered = RegisterWindow(TWindowId::Settings, [](TWindowContext& context) {
    return std::make_unique<TSettingsWindow>(context.Core, context.MainWindow);
});

}  // namespace

TSettingsWindow::TSettingsWindow(TApplicationCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    appearance_ = AddGroup(this, layout, QStringLiteral("  Athletes Name Appearance  "),
                           QStringLiteral("LastName, FirstName"), QStringLiteral("FirstName, LastName"));
    preference_ = AddGroup(this, layout, QStringLiteral("  Athlete's Name Preference  "),
                           QStringLiteral("By Original Athlete's Name"),
                           QStringLiteral("By Athlete's Related Preference"));
    country_ = AddGroup(this, layout, QStringLiteral("  Country's Selection  "),
                        QStringLiteral("By Abbreviation"), QStringLiteral("By Name"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    save_ = new QPushButton(QStringLiteral("Save"), this);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
}

TDisplayChoices TSettingsWindow::Shown() const {
    TDisplayChoices choices;
    choices.NameAppearance = static_cast<TNameAppearance>(appearance_->checkedId());
    choices.CountrySelection = static_cast<TCountrySelection>(country_->checkedId());
    choices.NamePreference = static_cast<TNamePreference>(preference_->checkedId());
    return choices;
}

void TSettingsWindow::Show(const TDisplayChoices& choices) {
    Check(*appearance_, static_cast<int>(choices.NameAppearance));
    Check(*country_, static_cast<int>(choices.CountrySelection));
    Check(*preference_, static_cast<int>(choices.NamePreference));
}

void TSettingsWindow::LoadChoices() {
    // Starting from the current picks keeps the struct complete for Show() even if the load
    // throws.
    TDisplayChoices shown = Shown();
    try {
        LoadSettingsWindowChoices(core_.Paths().SettingsFile(), shown);
    } catch (const EAppError& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    }
    Show(shown);
}

void TSettingsWindow::Save() {
    try {
        SaveSettingsWindowChoices(core_.Paths().SettingsFile(), Shown(), core_.LiveSettings());
    } catch (const EAppError& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
        // The dialog stays open with its picks, so the user can try again.
        return;
    }
    accept();
}

void TSettingsWindow::showEvent(QShowEvent* event) {
    LoadChoices();
    QDialog::showEvent(event);
}

}  // namespace qvx::app
