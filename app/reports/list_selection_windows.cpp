/*
 * Connects the list reports' rules objects to their windows. Activation opens the rules,
 * RunWithPreview copies the current inputs into them and runs the report, and deactivation closes
 * them. ChoiceTexts separately words the same inputs for display. The countries report goes
 * through the same steps in one function, with no window.
 */
#include "app/reports/list_selection_windows.h"

#include <QtWidgets/QLineEdit>

#include "app/core/data_module.h"
#include "app/reports/athlete_list_reports.h"
#include "app/reports/report_run.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/report.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

namespace {

// The box belongs to parent and the validator to the box, so neither is deleted by hand.
QLineEdit* NameBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setValidator(new TCodePageValidator(box));
    box->setMaxLength(50);
    box->setMinimumWidth(260);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- alphabetically

TAthletesAlphaSelectionWindow::TAthletesAlphaSelectionWindow(TDataMDL& module, const TAppPaths& paths,
                                                             QWidget* parent)
    : TSelectionWindow(kAthletesAlphaCaption, parent),
      rules_(std::make_unique<TAthletesAlphaReportWindow>(module, paths)) {
    from_ = NameBox(this);
    to_ = NameBox(this);
    AddRow(QStringLiteral("&From"), from_);
    AddRow(QStringLiteral("&To"), to_);
}

TAthletesAlphaSelectionWindow::~TAthletesAlphaSelectionWindow() = default;

void TAthletesAlphaSelectionWindow::Activate() { rules_->Activate(); }

void TAthletesAlphaSelectionWindow::Deactivate() noexcept { rules_->Close(); }

TReportOutcome TAthletesAlphaSelectionWindow::RunWithPreview() {
    // The rules receive the texts untrimmed and afresh at each run; the trimming in ChoiceTexts
    // affects only the wording.
    rules_->From = QStringToAnsiLossy(from_->text());
    rules_->To = QStringToAnsiLossy(to_->text());
    return RunReport(*rules_, PreviewDelivery());
}

// "A to D", "from A", "to D".
QStringList TAthletesAlphaSelectionWindow::ChoiceTexts() const {
    const QString from = from_->text().trimmed();
    QString to = to_->text().trimmed();
    // The text that stands for an open end counts as no upper limit: "A" with that text gives
    // "from A", not a span.
    if (to == AnsiToQString(kOpenToText)) to.clear();
    if (!from.isEmpty() && !to.isEmpty()) return {from, QStringLiteral("to"), to};
    if (!from.isEmpty()) return {QStringLiteral("from"), from};
    if (!to.isEmpty()) return {QStringLiteral("to"), to};
    return {};
}

// ---------------------------------------------------------------- by country

TAthletesCountrySelectionWindow::TAthletesCountrySelectionWindow(TDataMDL& module, const TAppPaths& paths,
                                                                 QWidget* parent)
    : TSelectionWindow(kAthletesCountryCaption, parent),
      rules_(std::make_unique<TAthletesCountryReportWindow>(module, paths)) {
    country_ = AddChoice(QStringLiteral("&Pick A Country (empty for all)"), module.Source("Countries"), "Code",
                         "Country");
}

TAthletesCountrySelectionWindow::~TAthletesCountrySelectionWindow() {
    // The combo lists rows through the data module's shared Countries source, so it lets go of it
    // before the window is taken down.
    country_->SetListSource(nullptr);
}

void TAthletesCountrySelectionWindow::Activate() {
    rules_->Activate();
    // Each activation starts without a country, which means all countries.
    country_->SetValue(std::string());
}

void TAthletesCountrySelectionWindow::Deactivate() noexcept { rules_->Close(); }

QStringList TAthletesCountrySelectionWindow::ChoiceTexts() const {
    if (country_->Value().empty()) return {};
    // Value holds the code and serves only to tell whether a country is chosen; the wording uses
    // the text the combo shows.
    return {country_->text().trimmed()};
}

TReportOutcome TAthletesCountrySelectionWindow::RunWithPreview() {
    rules_->Country = country_->Value();
    return RunReport(*rules_, PreviewDelivery());
}

// ---------------------------------------------------------------- countries

void RunCountriesReport(TDataMDL& module, const TAppPaths& paths) {
    TCountriesReportWindow rules(module, paths);
    // The table must be open before RunReport positions it, and both ways out below close it
    // again.
    rules.Activate();
    TReportOutcome outcome;
    try {
        outcome = RunReport(rules, [](TReport& report) {
            report.Title = AnsiToQString(kCountriesCaption);
            report.FileName = ReportFileName(report.Title, {});
            report.ShowReport();
        });
    } catch (...) {
        // Closed by hand before the exception travels on.
        rules.Close();
        throw;
    }
    rules.Close();
    // Shown after the close, so the table is not held open for the message.
    if (!outcome.ShowsPreview()) ShowMessage(AnsiToQString(outcome.Message));
}

}  // namespace qvx::app
