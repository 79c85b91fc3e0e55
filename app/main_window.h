// The main window "MRV (Miravell)": the menus and the tool bar that open
// every other window through the window registry, a status bar that shows
// the data folder whose database is open (the caption is the program's
// fixed title), and the workspace-coloured area behind. A command whose
// window is not registered is disabled. "Add New Results" and "By Athlete"
// do their table work around their windows (main_window_rules.h); "E&xit"
// closes the window, which ends the program. Closing it, however it comes
// (E&xit, its close box, the program's quit), first closes the windows open
// over it, each as its own close does: one that stays open (a question
// answered "go back") keeps the program running.
#pragma once

#include <QtWidgets/QMainWindow>

#include <map>

#include "app/stored_on_show.h"
#include "app/window_registry.h"

class QAction;
class QToolBar;

namespace qvx::app {

class TApplicationCore;

class TMainWindow : public QMainWindow {
  public:
    TMainWindow(TApplicationCore& core, const TWindowRegistry& registry = WindowRegistry());
    ~TMainWindow() override;

    QAction& Action(TWindowId id) const { return *actions_.at(id); }
    QAction& ExitAction() const { return *exit_; }
    QToolBar& ToolBar() const { return *toolBar_; }
    TWindowSet& Windows() { return windows_; }

    // What choosing the command does (also what its menu item and button do).
    void Run(TWindowId id);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildToolBar();

    TApplicationCore& core_;
    // Every window opened while the main window lives shows what is stored.
    TShowStoredRecords storedOnShow_;
    TWindowSet windows_;
    std::map<TWindowId, QAction*> actions_;
    QAction* exit_ = nullptr;
    QToolBar* toolBar_ = nullptr;
};

}  // namespace qvx::app
