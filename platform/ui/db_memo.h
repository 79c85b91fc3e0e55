// TDBMemo: a multi-line edit of a text field (a memo, or any field's text).
// Lines are stored with the system's CR LF breaks. The first change puts the
// dataset into edit mode before it is applied, so that it applies to the
// record as stored (data_control.h); leaving writes the field (Enter is a
// line break here), Escape drops the control's change; a field that cannot be
// modified refuses typing, and so does a character the code page cannot hold
// (typed or pasted).
#pragma once

#include <QtWidgets/QPlainTextEdit>

#include "platform/ui/data_control.h"

namespace qvx {

class TDBMemo : public TDataControlWidget<QPlainTextEdit> {
  public:
    explicit TDBMemo(QWidget* parent = nullptr);

    void RefreshFromData() override;
    bool LeaveControl() override;

  protected:
    bool HandleKey(QKeyEvent& key) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool ChangesValue(const QEvent& event) const override;
    TCaret Caret() const override { return CaretOf(*this); }
    void SetCaret(const TCaret& caret) override { qvx::SetCaret(*this, caret); }

  private:
    void UserChanged();
    void WriteField();
};

}  // namespace qvx
