/*
 * Connects a line edit to a field in both directions. RefreshFromData loads the text, length limit
 * and read-only state; UserEdited applies the letter case and marks the link modified; WriteField
 * stores the text when the link asks for it. The updating_ flag marks text set by code, so that it
 * is not taken for typing.
 */
#include "platform/ui/db_edit.h"

#include "platform/data/fields.h"
#include "platform/ui/ui_text.h"

namespace qvx {

TDBEdit::TDBEdit(QWidget* parent) : TDataControlWidget<QLineEdit>(parent) {
    setValidator(new TCodePageValidator(this));
    link_.OnUpdateData = [this] { WriteField(); };
    // Qt emits textEdited for the user's changes but not for setText.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { UserEdited(text); });
    RefreshFromData();
}

void TDBEdit::RefreshFromData() {
    updating_ = true;
    QString text;
    // Edit text needs both the focus and the active record; otherwise the formatted display text
    // is shown.
    bool editText = hasFocus() && OnActiveRecord();
    ReadField([&](TField& field) { text = AnsiToQString(editText ? field.Text() : field.DisplayText()); });
    TField* field = Field();
    bool isText = field != nullptr && (field->DataType() == ftString || field->DataType() == ftFixedChar ||
                                       field->DataType() == ftWideString);
    // A text field of size 20 accepts 20 characters; other types, or a size of 0, get 32767.
    setMaxLength(isText && field->Size() > 0 ? field->Size() : 32767);
    setReadOnly(!CanEditHere());
    // Setting equal text would still move the cursor to the end.
    if (text != this->text()) setText(text);
    updating_ = false;
}

void TDBEdit::EnteredControl() {
    // The edit text replaces the display text while the control has the focus.
    if (!link_.Modified()) RefreshFromData();
}

bool TDBEdit::ChangesValue(const QEvent& event) const {
    return !isReadOnly() && IsTextChangingEvent(event, false);
}

void TDBEdit::UserEdited(const QString& edited) {
    if (updating_) return;
    // Read before setText below can move the caret.
    const TCaret caret = Caret();
    if (!link_.Editing() && !AdoptLateChange()) return;
    QString text = edited;
    switch (CharCase) {
        case TCharCase::Upper: text = text.toUpper(); break;
        case TCharCase::Lower: text = text.toLower(); break;
        case TCharCase::Normal: break;
    }
    updating_ = true;
    if (text != this->text()) setText(text);
    SetCaret(caret);
    updating_ = false;
    link_.SetModified();
}

void TDBEdit::WriteField() {
    TField* field = Field();
    if (field == nullptr) return;
    if (field->DataType() == ftWideString) {
        QString t = text();
        // The size counts UTF-16 units, matching char16_t, so surrogate pairs are copied whole.
        field->SetAsWideString(std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<size_t>(t.size())));
        return;
    }
    // The validator let no character in that the code page cannot hold.
    field->SetText(QStringToAnsi(text()).value_or(std::string()));
}

bool TDBEdit::LeaveControl() {
    bool ok = WriteChange();
    // With the refused text selected, the next typing replaces it.
    if (!ok) selectAll();
    return ok;
}

bool TDBEdit::HandleKey(QKeyEvent& key) {
    bool escape = key.key() == Qt::Key_Escape;
    if (!HandleEscapeAndEnter(key)) return false;
    if (escape) selectAll();
    return true;
}

}  // namespace qvx
