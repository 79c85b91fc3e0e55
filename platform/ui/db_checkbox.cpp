/*
 * Maps a field's text to a tick and back. RefreshFromData sets the tick from the field,
 * nextCheckState handles the user's toggle and marks the link modified, and WriteField turns the
 * tick into text when the link asks for pending data.
 */
#include "platform/ui/db_checkbox.h"

#include <QtWidgets/QApplication>

#include "platform/data/field.h"
#include "platform/ui/ui_guard.h"
#include "platform/ui/ui_text.h"

namespace qvx {

namespace {

// Entries are compared untrimmed: with "Yes; Y" the text "yes" matches but "y" does not.
bool MatchesOneOf(const QString& text, const QString& values) {
    for (const QString& v : values.split(QLatin1Char(';')))
        if (text.compare(v, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString FirstOf(const QString& values) {
    return values.section(QLatin1Char(';'), 0, 0);
}

}  // namespace

TDBCheckBox::TDBCheckBox(QWidget* parent) : TDataControlWidget<QCheckBox>(parent) {
    link_.OnUpdateData = [this] { WriteField(); };
    RefreshFromData();
}

void TDBCheckBox::RefreshFromData() {
    updating_ = true;
    bool checked = false;
    ReadField([&](TField& field) {
        checked = !field.IsNull() && MatchesOneOf(AnsiToQString(field.Text()), ValueChecked);
    });
    setChecked(checked);
    updating_ = false;
}

// Edit comes before the base toggle, so a refusal leaves the tick as it was. OnClick waits until
// the guarded block has ended.
void TDBCheckBox::nextCheckState() {
    bool toggled = false;
    RunGuarded(DataSource(), [&] {
        if (!CanEditHere() || !link_.Edit()) {
            QApplication::beep();
            return;
        }
        QCheckBox::nextCheckState();
        link_.SetModified();
        toggled = true;
    });
    if (toggled && OnClick) OnClick();
}

void TDBCheckBox::WriteField() {
    if (TField* field = Field())
        field->SetText(QStringToAnsi(FirstOf(isChecked() ? ValueChecked : ValueUnchecked)).value_or(std::string()));
}

bool TDBCheckBox::LeaveControl() {
    return WriteChange();
}

bool TDBCheckBox::HandleKey(QKeyEvent& key) {
    return HandleEscapeAndEnter(key);
}

}  // namespace qvx
