#include "app/reports/selection_window.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "platform/ui/data_control.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/report.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx::app {

TSelectionWindow::TSelectionWindow(std::string_view caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(AnsiToQString(caption));
    layout_ = new QVBoxLayout(this);
    form_ = new QGridLayout;
    form_->setColumnStretch(1, 1);
    form_->setHorizontalSpacing(8);
    layout_->addLayout(form_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    showReport_ = new QPushButton(QStringLiteral("Show Report"), this);
    // The default whichever control has the focus.
    showReport_->setAutoDefault(false);
    showReport_->setDefault(true);
    buttons->addWidget(showReport_);
    layout_->addStretch();
    layout_->addLayout(buttons);
    connect(showReport_, &QPushButton::clicked, this, [this] { ShowReport(); });
}

void TSelectionWindow::AddRow(const QString& label, QWidget* control, const QString& hint) {
    const int row = form_->rowCount();
    auto* caption = new QLabel(label, this);
    caption->setBuddy(control);
    form_->addWidget(caption, row, 0);
    form_->addWidget(control, row, 1);
    if (!hint.isEmpty()) form_->addWidget(new QLabel(hint, this), row, 2);
    if (firstChoice_ == nullptr) firstChoice_ = control;
    // Tab goes through the controls in the order they were added, the button last.
    QWidget::setTabOrder(control, showReport_);
}

TDBLookupComboPlus* TSelectionWindow::AddChoice(const QString& label, TDataSource& source, const char* keyField,
                                                const char* listField, const QString& hint) {
    auto* combo = new TDBLookupComboPlus(this);
    combo->SetListSource(&source);
    combo->SetKeyField(keyField);
    combo->SetListField(listField);
    combo->setMinimumWidth(260);
    AddRow(label, combo, hint);
    return combo;
}

void TSelectionWindow::AddBelowForm(QWidget* control) {
    // Before the stretch and the button row.
    layout_->insertWidget(layout_->count() - 2, control);
    for (QWidget* child : control->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) QWidget::setTabOrder(child, showReport_);
}

void TSelectionWindow::AddAtBottom(QWidget* control) {
    layout_->addWidget(control);
}

void TSelectionWindow::ShowReport() {
    // Enter leaves the focus in the choice: what leaving it would do comes
    // first (a click on the button has done it already).
    if (!WriteFocusedControl(*this)) return;
    RunGuarded(nullptr, [this] {
        const TReportOutcome outcome = RunWithPreview();
        if (!outcome.ShowsPreview()) qvx::ShowMessage(AnsiToQString(outcome.Message));
    });
}

QString ReportFileName(const QString& caption, const QStringList& choices) {
    QString name = caption;
    if (name.startsWith(QStringLiteral("Report"))) name = name.mid(6);
    name = name.remove(QLatin1Char(':')).simplified();
    const QString chosen = choices.join(QLatin1Char(' ')).simplified();
    return chosen.isEmpty() ? name : name + QStringLiteral(" - ") + chosen;
}

std::function<void(TReport&)> TSelectionWindow::PreviewDelivery() const {
    const QString title = windowTitle();
    const QString fileName = ReportFileName(title, ChoiceTexts());
    return [title, fileName](TReport& report) {
        report.Title = title;
        report.FileName = fileName;
        report.ShowReport();
    };
}

void TSelectionWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (active_) return;
    active_ = true;
    RunGuarded(nullptr, [this] { Activate(); });
    // Typing goes to the first choice, whatever had the focus when the
    // window was last closed (the focus chain alone may start at the button).
    if (firstChoice_ != nullptr) firstChoice_->setFocus(Qt::OtherFocusReason);
}

void TSelectionWindow::hideEvent(QHideEvent* event) {
    // A window minimised is still open.
    if (active_ && !event->spontaneous()) {
        active_ = false;
        Deactivate();
    }
    QDialog::hideEvent(event);
}

}  // namespace qvx::app
