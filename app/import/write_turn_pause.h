// The pause of an import waiting for its turn to write (import_write_turn.h)
// in the confirmation window: the window's events run meanwhile, so it is
// painted, moved and closed as usual, and closing it gives the wait up at
// once (the pause ends when the window hides, not at its next look).
// From the first pause until Thaw (or the pause object's end), the widgets
// given (the import button and the grids) are disabled: what the user
// pressed the button on is what is written, and no second press starts
// another write. Thaw gives the focus back to the widget that had it.
#pragma once

#include <QtCore/QPointer>

#include <initializer_list>
#include <vector>

class QWidget;

namespace qvx::app {

class TWriteTurnPause {
  public:
    TWriteTurnPause(QWidget& window, std::initializer_list<QWidget*> frozen);
    ~TWriteTurnPause() { Thaw(); }
    TWriteTurnPause(const TWriteTurnPause&) = delete;
    TWriteTurnPause& operator=(const TWriteTurnPause&) = delete;

    // Runs the events for about kTurnPollMs; false when the window is no
    // longer shown.
    bool operator()();
    // Enables again what the pauses disabled.
    void Thaw();

  private:
    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> frozen_;
    std::vector<QPointer<QWidget>> disabled_;
    QPointer<QWidget> focused_;
    bool paused_ = false;
};

}  // namespace qvx::app
