// What the report selection windows share on screen: the caption, a form of
// labelled choices in the order the user meets them (each with its hint
// beside it), room for a window's own controls below the form, and the "Show
// Report" button. A window is a single instance that lives as long as the
// program; showing it activates its rules (its tables opened, its choices
// emptied) and hiding or closing it closes them again, so its tables are open
// only while it is on screen and its choices survive a trip to the preview.
//
// Each opening puts the focus on the first choice, and "Show Report" is the
// default button: Enter runs it, once the focused choice has taken what was
// typed (Enter in a combo's open list only picks the row).
//
// Show Report runs through the window's guard: the rules' refusal or "No
// record found" goes to a plain message box; an error while positioning,
// gathering or loading the layout goes to the error box and no preview is
// shown (the report engine shows its own errors while preparing the pages the
// same way).
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <string_view>

#include "app/reports/report_outcome.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qvx {
class TDBLookupComboPlus;
class TDataSource;
class TReport;
}  // namespace qvx

namespace qvx::app {

// The name a report's PDF is offered under: the report's name (the caption
// without its leading "Report" and colon: "By Championships"), then " - " and
// the choices, blank-separated, when there are any.
QString ReportFileName(const QString& caption, const QStringList& choices);

class TSelectionWindow : public QDialog {
  public:
    QPushButton& ShowReportButton() const { return *showReport_; }
    // Whether the rules are active (between show and hide).
    bool Active() const { return active_; }

    // The button's work: the checks, the positioning and the preview.
    void ShowReport();

  protected:
    TSelectionWindow(std::string_view caption, QWidget* parent);

    // A row of the form: the label (the control its buddy), the control and
    // the hint to its right.
    void AddRow(const QString& label, QWidget* control, const QString& hint = {});
    // A choice: a lookup combo over source, standing for its rows' Code.
    TDBLookupComboPlus* AddChoice(const QString& label, TDataSource& source, const char* keyField,
                                  const char* listField, const QString& hint = {});
    // A control of the window's own between the form and the button.
    void AddBelowForm(QWidget* control);
    // A control under the button (a status bar).
    void AddAtBottom(QWidget* control);

    // Opens the rules' tables and empties the choices; closes them again.
    virtual void Activate() = 0;
    virtual void Deactivate() noexcept = 0;
    // Runs the report with the preview as its delivery and returns the outcome.
    virtual TReportOutcome RunWithPreview() = 0;

    // The delivery of every window: the preview titled with the caption,
    // offering to save its PDF under the report's name and the choices.
    std::function<void(TReport&)> PreviewDelivery() const;
    // The choices as the window shows them, in its order, those made only.
    virtual QStringList ChoiceTexts() const { return {}; }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QVBoxLayout* layout_;
    QGridLayout* form_;
    QPushButton* showReport_;
    QWidget* firstChoice_ = nullptr;  // the first control of the form
    bool active_ = false;
};

}  // namespace qvx::app
