// The Events window: a grid of the events (code, title, "Race?", "Relay?")
// with the navigator. The two flags show as check boxes in their cells,
// drawn in the style of the platform. A character typed in a flag's cell
// (Tab aside) goes to that column's check box, which then stands over the
// cell with the focus, so the space bar toggles the value (the next post
// stores it); leaving the cell, or a key that is no character (arrows, Tab),
// hands the focus and the key back to the grid and hides the box. Tab and
// Shift+Tab move to the next and the previous cell, as in the grid itself. The boxes
// are captioned "Race" / "Not a race" and "Relay" / "Not a relay" as their
// values say. When the grid's current row changes under the box (a post, a
// cancel, a move) the box goes without writing. Delete is guarded: an event
// with heats stays.
#pragma once

#include "app/masterdata/masterdata_form.h"

namespace qvx {
class TDBCheckBox;
class TDBGrid;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;

class TEventsWindow : public TRecordWindow {
  public:
    TEventsWindow(TApplicationCore& core, QWidget* parent);

    TDBGrid& Grid() const { return *grid_; }
    TDBNavigator& Navigator() const { return *navigator_; }
    // DBCheckBox1 (IsRace) and DBCheckBox2 (IsRelay).
    TDBCheckBox& RaceBox() const { return *race_; }
    TDBCheckBox& RelayBox() const { return *relay_; }

  private:
    // The check box of a grid column; null for the other columns.
    TDBCheckBox* BoxOfColumn(int column) const;
    void ShowBoxOverCurrentCell(TDBCheckBox& box);
    // Hides the box, its value written, and gives the focus back to the grid.
    void ReturnToGrid(TDBCheckBox& box);
    // Hides the box without writing its value (its record is no longer the
    // current one), the focus back in the grid.
    void DropBox(TDBCheckBox& box);
    void SetCaptions();

    TApplicationCore& core_;
    TDBGrid* grid_;
    TDBNavigator* navigator_;
    TDBCheckBox* race_;
    TDBCheckBox* relay_;
};

}  // namespace qvx::app
