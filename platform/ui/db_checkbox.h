// TDBCheckBox: a check box over a field whose text is compared with
// ValueChecked and ValueUnchecked (each one or more ';'-separated texts,
// compared without regard to case; the first is what is written). A user's
// toggle (click or Space) puts the dataset into edit mode; leaving or Enter
// writes the field, Escape drops the change. A field that cannot be modified
// refuses the toggle. OnClick follows each user toggle.
#pragma once

#include <QtWidgets/QCheckBox>

#include "platform/ui/data_control.h"

namespace qvx {

class TDBCheckBox : public TDataControlWidget<QCheckBox> {
  public:
    explicit TDBCheckBox(QWidget* parent = nullptr);

    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");
    std::function<void()> OnClick;

    void RefreshFromData() override;
    bool LeaveControl() override;

  protected:
    void nextCheckState() override;
    bool HandleKey(QKeyEvent& key) override;

  private:
    void WriteField();
};

}  // namespace qvx
