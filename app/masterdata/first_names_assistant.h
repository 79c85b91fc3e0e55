// The First Names Assistant: "Go" puts the first-name list on the first name
// at or after the text entered (on the last name when every name comes
// before it); the grid below lists the names and edits them as a data grid
// does.
#pragma once

#include "app/masterdata/masterdata_form.h"

class QLineEdit;
class QPushButton;

namespace qvx {
class TDBGrid;
}

namespace qvx::app {

class TApplicationCore;

class TFirstNamesAssistantWindow : public TRecordWindow {
  public:
    TFirstNamesAssistantWindow(TApplicationCore& core, QWidget* parent);

    QLineEdit& NameEdit() const { return *edit_; }
    QPushButton& GoButton() const { return *go_; }
    TDBGrid& Grid() const { return *grid_; }

  private:
    TApplicationCore& core_;
    QLineEdit* edit_;
    QPushButton* go_;
    TDBGrid* grid_;
};

}  // namespace qvx::app
