// The drop-down list of a lookup combo: a pop-up window holding a read-only
// grid of the lookup dataset's ListField, as stored (a record of the list
// being typed shows its stored text, a new one none). The grid's current row is the
// lookup dataset's current record. Keys that are not the list's own (moves,
// Enter, Escape) go on to the combo, so typing continues while the list shows.
#pragma once

#include <QtWidgets/QFrame>

namespace qvx {

class TDBGrid;
class TDBLookupComboPlus;

class TLookupPopup : public QFrame {
  public:
    explicit TLookupPopup(TDBLookupComboPlus& combo);

    TDBGrid& Grid() { return *grid_; }
    // Shows the list under the combo, rows taken up from the dataset first.
    void Open();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    TDBLookupComboPlus& combo_;
    TDBGrid* grid_;
    bool picked_ = false;
    bool forwardingToGrid_ = false;  // a moving key is being sent to the grid
};

}  // namespace qvx
