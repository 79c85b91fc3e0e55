/*
 * Shows a text field in a multi-line editor and carries the user's edits back. RefreshFromData
 * loads the field under updating_, so UserChanged hears only real edits and marks the link
 * modified. The link later calls WriteField through OnUpdateData, which turns the line breaks back
 * into CR LF.
 */
#include "platform/ui/db_memo.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QApplication>

#include "platform/data/fields.h"
#include "platform/ui/ui_text.h"

namespace qvx {

TDBMemo::TDBMemo(QWidget* parent) : TDataControlWidget<QPlainTextEdit>(parent) {
    setTabChangesFocus(true);
    link_.OnUpdateData = [this] { WriteField(); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
    RefreshFromData();
}

void TDBMemo::RefreshFromData() {
    updating_ = true;
    QString text;
    ReadField([&](TField& field) { text = WithLineFeeds(AnsiToQString(field.AsString())); });
    setReadOnly(!CanEditHere());
    // setPlainText resets the cursor and the undo history, so an unchanged text is left alone.
    if (text != toPlainText()) setPlainText(text);
    updating_ = false;
}

bool TDBMemo::ChangesValue(const QEvent& event) const {
    return !isReadOnly() && IsTextChangingEvent(event, true);
}

void TDBMemo::UserChanged() {
    if (updating_) return;
    if (!link_.Editing()) {
        // A change can arrive while the dataset is not yet editing. The typed text and caret are
        // kept aside and put back after AdoptLateChange, with updating_ set so that this is not
        // taken for another edit.
        const QString typed = toPlainText();
        const TCaret caret = Caret();
        if (!AdoptLateChange()) return;
        updating_ = true;
        setPlainText(typed);
        SetCaret(caret);
        updating_ = false;
    }
    link_.SetModified();
}

void TDBMemo::WriteField() {
    TField* field = Field();
    if (field == nullptr) return;
    std::optional<std::string> text = QStringToAnsi(WithCrLf(toPlainText()));
    field->SetAsString(text.value_or(std::string()));
}

bool TDBMemo::LeaveControl() {
    return WriteChange();
}

bool TDBMemo::HandleKey(QKeyEvent& key) {
    // Enter is a line break here.
    if (HandleEscapeAndEnter(key, false)) return true;
    // Keys without text, such as the arrows, pass on to the editor.
    if (!key.text().isEmpty() && !FitsCodePage(key.text())) {
        QApplication::beep();
        return true;
    }
    return false;
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
    if (source != nullptr && source->hasText() && !FitsCodePage(source->text())) {
        QApplication::beep();
        return;
    }
    // Every paste and drop comes here, also the context menu's: the record
    // is read again first.
    if (!BeginUserChange()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace qvx
