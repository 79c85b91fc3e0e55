// The Events window: a grid of the events (code, title, "Race?", "Relay?")
// with the navigator. The two flags are check boxes in their cells, drawn in
// the style of the platform; Space in such a cell toggles its value (the next
// post stores it), as a click on the box does. Delete is guarded: an event
// with heats stays.
#pragma once

#include <QtWidgets/QDialog>

namespace qvx {
class TDBGrid;
class TDBNavigator;
}  // namespace qvx

namespace qvx::app {

class TApplicationCore;

class TEventsWindow : public QDialog {
  public:
    TEventsWindow(TApplicationCore& core, QWidget* parent);

    TDBGrid& Grid() const { return *grid_; }
    TDBNavigator& Navigator() const { return *navigator_; }

  private:
    TApplicationCore& core_;
    TDBGrid* grid_;
    TDBNavigator* navigator_;
};

}  // namespace qvx::app
