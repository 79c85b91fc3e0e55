// TDBEdit: a one-line edit of a field. It shows the field's display text, and
// its edit text while it has the focus. The first change the user makes puts
// the dataset into edit mode before it is applied, so that it applies to the
// record as stored (data_control.h); leaving the control or Enter writes the
// field (a value the field refuses shows its error and keeps the focus);
// Escape drops the control's change. A field that cannot be modified refuses typing,
// and so does a character the code page cannot hold.
#pragma once

#include <QtWidgets/QLineEdit>

#include "platform/ui/data_control.h"

namespace qvx {

class TDBEdit : public TDataControlWidget<QLineEdit> {
  public:
    enum class TCharCase { Normal, Upper, Lower };

    explicit TDBEdit(QWidget* parent = nullptr);

    // Typed text is turned into this case as it is typed.
    TCharCase CharCase = TCharCase::Normal;

    void RefreshFromData() override;
    bool LeaveControl() override;

  protected:
    bool HandleKey(QKeyEvent& key) override;
    void EnteredControl() override;
    bool ChangesValue(const QEvent& event) const override;
    TCaret Caret() const override { return CaretOf(*this); }
    void SetCaret(const TCaret& caret) override { qvx::SetCaret(*this, caret); }

  private:
    void UserEdited(const QString& text);
    void WriteField();
};

}  // namespace qvx
