/*
 * Sorts Qt events into those that change a control's text and those that do not, and carries a
 * caret from one text to another. CaretOf takes the positions together with the text they belong
 * to; SetCaret compares that text with the control's present one through CarryPosition. The new
 * text must therefore be in the control before SetCaret runs.
 */
#include "platform/ui/text_input.h"

#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

#include "platform/ui/ui_text.h"

namespace qvx {

namespace {

bool IsTextChangingKey(const QKeyEvent& key, bool multiLine) {
    static const QKeySequence::StandardKey kChanging[] = {QKeySequence::Paste,
                                                          QKeySequence::Cut,
                                                          QKeySequence::Undo,
                                                          QKeySequence::Redo,
                                                          QKeySequence::Delete,
                                                          QKeySequence::Backspace,
                                                          QKeySequence::DeleteStartOfWord,
                                                          QKeySequence::DeleteEndOfWord,
                                                          QKeySequence::DeleteEndOfLine,
                                                          QKeySequence::DeleteCompleteLine};
    for (QKeySequence::StandardKey k : kChanging)
        if (key.matches(k)) return true;
    // The plain key codes also catch Backspace and Delete with modifiers that match none of the
    // shortcuts above.
    switch (key.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return multiLine;
        default:
            break;
    }
    // Arrow keys carry no text and Ctrl combinations may carry a control character, so neither
    // counts as typing.
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() && FitsCodePage(text);
}

}  // namespace

bool IsTextChangingEvent(const QEvent& event, bool multiLine) {
    switch (event.type()) {
        case QEvent::KeyPress:
            return IsTextChangingKey(static_cast<const QKeyEvent&>(event), multiLine);
        case QEvent::Drop:
            return true;
        // Text still being composed is not yet part of the control's text; only a commit or a
        // replacement of existing characters counts.
        case QEvent::InputMethod: {
            const auto& input = static_cast<const QInputMethodEvent&>(event);
            return !input.commitString().isEmpty() || input.replacementLength() > 0;
        }
        case QEvent::MouseButtonRelease:
            return static_cast<const QMouseEvent&>(event).button() == Qt::MiddleButton &&
                   QApplication::clipboard()->supportsSelection();
        default:
            return false;
    }
}

int CarryPosition(const QString& before, const QString& after, int position) {
    const auto length = static_cast<int>(before.size());
    const auto newLength = static_cast<int>(after.size());
    position = std::clamp(position, 0, length);
    // Tested before the prefix, which would also match when text was appended: from "abc" to
    // "abcd", position 3 becomes 4, not 3.
    if (position == length) return newLength;
    if (position <= newLength &&
        QStringView(before).left(position) == QStringView(after).left(position))
        return position;
    // From "ab cd" to "xab cd", position 2 fails the prefix test, but the tail of 3 characters
    // matches, giving 6 - 3 = 3.
    const int tail = length - position;
    if (tail <= newLength && QStringView(before).right(tail) == QStringView(after).right(tail))
        return newLength - tail;
    return std::min(position, newLength);
}

TCaret CaretOf(const QLineEdit& edit) {
    const int position = edit.cursorPosition();
    if (!edit.hasSelectedText()) return {position, position, edit.text()};
    const int start = edit.selectionStart();
    // The anchor is the end of the selection where the cursor is not: with 2 to 5 selected and the
    // cursor at 2, it is 5.
    return {position == start ? edit.selectionEnd() : start, position, edit.text()};
}

TCaret CaretOf(const QPlainTextEdit& edit) {
    const QTextCursor cursor = edit.textCursor();
    return {cursor.anchor(), cursor.position(), edit.toPlainText()};
}

void SetCaret(QLineEdit& edit, const TCaret& caret) {
    const QString text = edit.text();
    const int anchor = CarryPosition(caret.Text, text, caret.Anchor);
    const int position = CarryPosition(caret.Text, text, caret.Position);
    if (anchor == position)
        edit.setCursorPosition(position);
    else
        edit.setSelection(anchor, position - anchor);
}

void SetCaret(QPlainTextEdit& edit, const TCaret& caret) {
    const QString text = edit.toPlainText();
    QTextCursor cursor = edit.textCursor();
    // The first call moves anchor and cursor together, the second only the cursor. This works on a
    // copy, so setTextCursor must hand it back.
    cursor.setPosition(CarryPosition(caret.Text, text, caret.Anchor));
    cursor.setPosition(CarryPosition(caret.Text, text, caret.Position), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

}  // namespace qvx
