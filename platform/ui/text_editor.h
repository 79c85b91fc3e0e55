// TTextEditor: a plain multi-line text editor that reports what its Edit menu
// needs: whether there is a selection (Cut, Copy), whether it can undo, and
// whether the clipboard holds text to paste; OnStateChange follows every change
// of those, of the text's modified flag and of the caret's place (line and
// column, both from 1). Lines() gives the text as plain lines.
#pragma once

#include <QtWidgets/QPlainTextEdit>

#include <functional>

namespace qvx {

class TTextEditor : public QPlainTextEdit {
  public:
    explicit TTextEditor(QWidget* parent = nullptr);

    bool HasSelection() const { return textCursor().hasSelection(); }
    bool CanUndo() const { return canUndo_; }
    bool CanPaste() const { return canPaste(); }
    bool Modified() const { return document()->isModified(); }
    void SetModified(bool value) { document()->setModified(value); }
    int CaretLine() const { return textCursor().blockNumber() + 1; }
    int CaretColumn() const { return textCursor().positionInBlock() + 1; }

    QStringList Lines() const;
    // Replaces the text; undo starts afresh and the text is not modified.
    void SetLines(const QStringList& lines);

    std::function<void()> OnStateChange;

  private:
    void Changed() {
        if (OnStateChange) OnStateChange();
    }
    bool canUndo_ = false;
};

}  // namespace qvx
