/*
 * Funnels Qt's signals for undo, selection, cursor, modified flag and clipboard into Changed,
 * which calls OnStateChange. Only the undo state is kept here, stored before the call so that the
 * callback reads the new value.
 */
#include "platform/ui/text_editor.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>

namespace qvx {

TTextEditor::TTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::undoAvailable, this, [this](bool available) {
        canUndo_ = available;
        Changed();
    });
    connect(this, &QPlainTextEdit::copyAvailable, this, [this](bool) { Changed(); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { Changed(); });
    connect(this, &QPlainTextEdit::modificationChanged, this, [this](bool) { Changed(); });
    // The clipboard outlives the editor; passing this as context ends the connection with the
    // editor.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { Changed(); });
}

QStringList TTextEditor::Lines() const {
    QStringList lines;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) lines.push_back(b.text());
    // A document has at least one block, so empty text would otherwise read as one empty line.
    if (lines.size() == 1 && lines[0].isEmpty()) lines.clear();
    return lines;
}

void TTextEditor::SetLines(const QStringList& lines) {
    setPlainText(lines.join(QLatin1Char('\n')));
    document()->clearUndoRedoStacks();
    document()->setModified(false);
    canUndo_ = false;
    Changed();
}

}  // namespace qvx
