// How the user's input reaches a text control (a one-line edit, a multi-line
// edit): which of Qt's events change the text, and the caret (cursor and
// selection) kept across the text being set anew.
//
// A data-aware text control puts its dataset into edit mode before such an
// event reaches it, so that the change applies to the record as the edit read
// it (data_control.h); the caret keeps its place in the new text.
#pragma once

#include <QtCore/QEvent>
#include <QtCore/QString>

class QLineEdit;
class QPlainTextEdit;

namespace qvx {

// Whether the event, reaching a text control that can be edited, changes its
// text: a printable character (one the code page can hold), Backspace,
// Delete and the deleting shortcuts, Paste, Cut, Undo, Redo; Enter in a
// multi-line control; a drop, an input method's committed text, and the
// middle button's paste of the selection. Keys that only move the caret or
// select do not. Anything it misses still reaches the control after the fact
// (the control's own check then applies, data_control.h).
bool IsTextChangingEvent(const QEvent& event, bool multiLine);

// The caret as character positions in Text: the selection's anchor and the
// cursor (equal without a selection).
struct TCaret {
    int Anchor = 0;
    int Position = 0;
    QString Text;
};

TCaret CaretOf(const QLineEdit& edit);
TCaret CaretOf(const QPlainTextEdit& edit);
// Puts the caret back into the control's text, each position carried over
// by CarryPosition from the caret's Text.
void SetCaret(QLineEdit& edit, const TCaret& caret);
void SetCaret(QPlainTextEdit& edit, const TCaret& caret);

// Where a position in the text before stands in the text after: the end
// stays the end; otherwise the same place when the text up to it is
// unchanged, the same distance from the end when the text after it is
// unchanged, else the same number cut to the new length.
int CarryPosition(const QString& before, const QString& after, int position);

}  // namespace qvx
