/*
 * Keeps a window's combos and its report rules in step, then runs the report on what the rules
 * hold. ReadChoices is the meeting point: text changes, leaving a combo, the athlete look-up and
 * Show Report go through it, and it copies combo values into the rules and shows back what the
 * rules changed in later choices. A combo's place in combos_ is its choice number in the rules, so
 * the constructors must add combos in the rules' order. The reading_ flag keeps values set by the
 * code itself from being read as the user's.
 */
#include "app/reports/results_selection_window.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStatusBar>

#include <string>

#include "app/core/athletes_mirror_sync.h"
#include "app/core/data_module.h"
#include "app/core/live_settings.h"
#include "app/reports/athlete_results_report.h"
#include "app/reports/country_results_report.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_run.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

TResultsSelectionWindow::TResultsSelectionWindow(std::string_view caption,
                                                 std::unique_ptr<TResultsReportWindow> rules, TDataMDL& module,
                                                 QWidget* parent)
    : TSelectionWindow(caption, parent), module_(module), rules_(std::move(rules)) {}

// The combos are children of the window, so QWidget's destructor deletes them only after this
// class's members, the rules included, are gone. This body is the last point where both still
// exist.
TResultsSelectionWindow::~TResultsSelectionWindow() {
    // The combos let go of the data module's sources before the rules go.
    for (TDBLookupComboPlus* combo : combos_) combo->SetListSource(nullptr);
}

TDBLookupComboPlus* TResultsSelectionWindow::AddChoiceBox(const QString& label, std::string_view tableName,
                                                          const char* listField, const QString& hint) {
    const bool athletes = tableName == "AthletesSorted";
    TDataSource& source = athletes ? module_.DSMySQLMemTable() : module_.Source(tableName);
    TDBLookupComboPlus* combo = AddChoice(label, source, athletes ? "code" : "Code", listField, hint);
    if (athletes) {
        if (!mirrorSync_) mirrorSync_ = std::make_unique<TAthletesMirrorSync>(module_);
        combo->OnListSearch = [this](TDBLookupComboPlus&) { mirrorSync_->Sync(); };
    }
    combos_.push_back(combo);
    connect(combo, &QLineEdit::textChanged, this, [this] { ReadChoices(); });
    // This is a single handler: OnLeaving later replaces it for its combo, which is why the
    // handler set there reads the choices too.
    combo->OnExit = [this] { ReadChoices(); };
    return combo;
}

void TResultsSelectionWindow::OnLeaving(size_t choice, std::function<void()> leave) {
    // at() throws std::out_of_range unless the choice's combo has been added, so the constructors
    // call this after AddChoiceBox.
    TDBLookupComboPlus* combo = combos_.at(choice);
    combo->OnExit = [this, combo, leave = std::move(leave)] {
        ReadChoices();
        if (!combo->Value().empty()) leave();
    };
}

void TResultsSelectionWindow::ReadChoices() {
    // Nothing is read while the window is hidden, when the rules are closed, nor from within this
    // method itself: the SetValue below can change a combo's text, which calls back here through
    // textChanged.
    if (reading_ || !Active()) return;
    reading_ = true;
    for (size_t choice = 0; choice < combos_.size(); ++choice) {
        const std::string value = combos_[choice]->Value();
        if (value == rules_->Choice(choice)) continue;
        rules_->Choose(choice, value);
        // Later combos follow the rules at once, before the outer loop reaches them. In the
        // country window games is choice 1 and championship choice 2: when games goes from "3" to
        // "5" and the rules empty choice 2, combo 2 is cleared here, so the next pass finds both
        // sides empty and skips it. Otherwise its old championship would be taken as a fresh
        // choice and put back.
        for (size_t later = choice + 1; later < combos_.size(); ++later)
            if (combos_[later]->Value() != rules_->Choice(later)) combos_[later]->SetValue(rules_->Choice(later));
    }
    reading_ = false;
}

void TResultsSelectionWindow::Activate() {
    rules_->Activate();
    // The window already counts as active at this point, so only this flag stops the emptied
    // combos from being read back as choices one by one.
    reading_ = true;
    for (TDBLookupComboPlus* combo : combos_) combo->SetValue(std::string());
    reading_ = false;
    Activated();
}

void TResultsSelectionWindow::Deactivate() noexcept {
    rules_->Close();
}

QStringList TResultsSelectionWindow::ChoiceTexts() const {
    QStringList texts;
    // A choice counts when its combo has a key value; text alone is not enough.
    for (const TDBLookupComboPlus* combo : combos_)
        if (!combo->Value().empty()) texts << combo->text().trimmed();
    return texts;
}

TReportOutcome TResultsSelectionWindow::RunWithPreview() {
    // Comes before PreviewDelivery, which takes the choice texts for the PDF's name at the moment
    // it is called.
    ReadChoices();
    return RunReport(*rules_, PreviewDelivery());
}

// ---------------------------------------------------------------- by championships

TChampionshipsSelectionWindow::TChampionshipsSelectionWindow(TDataMDL& module, const TLiveSettings& settings,
                                                             const TAppPaths& paths, QWidget* parent)
    : TResultsSelectionWindow(kChampionshipsCaption,
                              std::make_unique<TChampionshipsReportWindow>(module, settings, paths), module, parent),
      championships_(static_cast<TChampionshipsReportWindow&>(Rules())) {
    AddChoiceBox(QStringLiteral("&Games"), "Games", "Game");
    AddChoiceBox(QStringLiteral("C&hampionship"), "Championship", "Title", QStringLiteral("(empty for all)"));
    OnLeaving(TChampionshipsReportWindow::Games, [this] { championships_.LeaveGames(); });

    auto* box = new QGroupBox(QStringLiteral(" Order  "), this);
    auto* row = new QHBoxLayout(box);
    order_ = new QButtonGroup(box);
    const QString items[2] = {QStringLiteral("by &Event"), QStringLiteral("by &Date")};
    for (int item = 0; item < 2; ++item) {
        auto* button = new QRadioButton(items[item], box);
        order_->addButton(button, item);
        row->addWidget(button);
    }
    row->addStretch();
    // Activate does not touch the order, so it survives closing and reopening the window, unlike
    // the choices.
    order_->button(0)->setChecked(true);
    // AddBelowForm searches the box's children to place them in the tab order, so the buttons must
    // be in it by now.
    AddBelowForm(box);
}

TReportOutcome TChampionshipsSelectionWindow::RunWithPreview() {
    championships_.Order = order_->checkedId() == 1 ? TChampionshipsReportWindow::TOrder::ByDate
                                            : TChampionshipsReportWindow::TOrder::ByEvent;
    return TResultsSelectionWindow::RunWithPreview();
}

// ---------------------------------------------------------------- by event

TEventsSelectionWindow::TEventsSelectionWindow(TDataMDL& module, const TLiveSettings& settings,
                                               const TAppPaths& paths, QWidget* parent)
    : TResultsSelectionWindow(kEventsCaption, std::make_unique<TEventsReportWindow>(module, settings, paths),
                              module, parent) {
    // No OnLeaving step is added in this window, so its combos keep the plain handler that only
    // reads the choices.
    AddChoiceBox(QStringLiteral("&Games"), "Games", "Game");
    AddChoiceBox(QStringLiteral("&Event"), "Events", "Title");
    AddChoiceBox(QStringLiteral("&Category"), "Categories", "Category");
    AddChoiceBox(QStringLiteral("&Round"), "Rounds", "Round", QStringLiteral("(Empty for all)"));
}

// ---------------------------------------------------------------- by country

TCountryResultsSelectionWindow::TCountryResultsSelectionWindow(TDataMDL& module, const TLiveSettings& settings,
                                                               const TAppPaths& paths, QWidget* parent)
    : TResultsSelectionWindow(kCountryResultsCaption,
                              std::make_unique<TCountryResultsReportWindow>(module, settings, paths), module,
                              parent),
      settings_(settings) {
    AddChoiceBox(QStringLiteral("C&ountry"), "Countries", "Abbrv");
    AddChoiceBox(QStringLiteral("&Games"), "Games", "Game");
    AddChoiceBox(QStringLiteral("C&hampionship"), "Championship", "Title");
    AddChoiceBox(QStringLiteral("&Event"), "Events", "Title");
    AddChoiceBox(QStringLiteral("&Category"), "Categories", "Category");
    OnLeaving(TCountryResultsReportWindow::Games,
              [this] { static_cast<TCountryResultsReportWindow&>(Rules()).LeaveGames(); });
}

void TCountryResultsSelectionWindow::Activated() {
    // Set at each opening, so a name field changed in the settings shows the next time the window
    // opens; the constructor's "Abbrv" only serves until then.
    ChoiceBox(TCountryResultsReportWindow::Country).SetListField(settings_.CountryNameField());
}

// ---------------------------------------------------------------- by athlete

TAthleteResultsSelectionWindow::TAthleteResultsSelectionWindow(TDataMDL& module, const TLiveSettings& settings,
                                                               const TAppPaths& paths, TAthleteLookUp lookUp,
                                                               QWidget* parent)
    : TResultsSelectionWindow(kAthleteResultsCaption,
                              std::make_unique<TAthleteResultsReportWindow>(module, settings, paths), module,
                              parent),
      settings_(settings),
      lookUp_(std::move(lookUp)) {
    TDBLookupComboPlus* athlete = AddChoiceBox(QStringLiteral("&Athlete"), "AthletesSorted", "LastFirst");
    AddChoiceBox(QStringLiteral("&Games"), "Games", "Game");
    AddChoiceBox(QStringLiteral("C&hampionship"), "Championship", "Title");
    AddChoiceBox(QStringLiteral("&Event"), "Events", "Title");
    AddChoiceBox(QStringLiteral("C&ountry"), "Countries", "Abbrv");
    OnLeaving(TAthleteResultsReportWindow::Games,
              [this] { static_cast<TAthleteResultsReportWindow&>(Rules()).LeaveGames(); });
    athlete->OnKeyDown = [this](QKeyEvent& key, bool& handled) {
        if (key.key() != Qt::Key_F1 || key.modifiers() != Qt::NoModifier) return;
        handled = true;
        LookUpAthlete();
    };

    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    AddAtBottom(status_);
    static_cast<TAthleteResultsReportWindow&>(Rules()).OnStatus = [this](std::string_view text) {
        status_->showMessage(AnsiToQString(text));
        // The gathering runs inside the button's handler: the text is drawn now.
        status_->repaint();
    };
}

void TAthleteResultsSelectionWindow::Activated() {
    ChoiceBox(TAthleteResultsReportWindow::Country).SetListField(settings_.CountryNameField());
}

void TAthleteResultsSelectionWindow::LookUpAthlete() {
    if (!lookUp_) return;
    const std::optional<int32_t> code = lookUp_(this);
    if (!code) return;
    ChoiceBox(TAthleteResultsReportWindow::Athlete).SetValue(std::to_string(*code));
    // textChanged stays silent when the new athlete's name reads the same as the old one's; this
    // read passes the new code on regardless.
    ReadChoices();
}

}  // namespace qvx::app
