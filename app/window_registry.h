// The windows the main window opens, by command. Each window family
// registers how to make its window (once, from a static initialiser in its
// own file), so the main window names no window class and a family plugs in
// without touching it. A command nobody registered yet stays disabled in the
// menu and the tool bar.
//
// A registered window is made at its first opening and kept for the rest of
// the run (TWindowSet), so it keeps its state between openings; each
// opening shows it modally through the dialog service.
#pragma once

#include <functional>
#include <map>
#include <memory>

class QDialog;
class QWidget;

namespace qvx::app {

class TApplicationCore;

// Every command of the main window's menus that opens a window or runs a
// report; "E&xit" is the main window's own.
enum class TWindowId {
    Games,
    Championships,
    Events,
    Countries,
    Athletes,
    AddNewResults,
    SearchResults,
    ReportByChampionship,
    ReportByEvent,
    ReportByAthlete,
    ReportByCountry,
    ReportAthletesAlphabetically,
    ReportAthletesByCountry,
    ReportCountries,
    Help,
    Settings,
    AthletesRelate,
    FirstNamesAssistant,
    ImportResults,
    ExportResults,
    About,
};

// What a window is made with: the program's core (data module, paths, live
// settings) and the main window, its parent.
struct TWindowContext {
    TApplicationCore& Core;
    QWidget* MainWindow = nullptr;
};

// Makes the one instance of a window.
using TWindowMaker = std::function<std::unique_ptr<QDialog>(TWindowContext& context)>;
// Runs a command that has no window of its own (the countries report).
using TCommandRunner = std::function<void(TWindowContext& context)>;

class TWindowRegistry {
  public:
    // A later registration of the same command replaces the earlier one.
    void AddWindow(TWindowId id, TWindowMaker maker);
    void AddCommand(TWindowId id, TCommandRunner runner);
    bool Has(TWindowId id) const;

    const TWindowMaker* Maker(TWindowId id) const;
    const TCommandRunner* Runner(TWindowId id) const;

  private:
    std::map<TWindowId, TWindowMaker> makers_;
    std::map<TWindowId, TCommandRunner> runners_;
};

// The program's registry, which the windows' static initialisers fill.
TWindowRegistry& WindowRegistry();

// For a window family's file: static const bool registered = RegisterWindow(...).
bool RegisterWindow(TWindowId id, TWindowMaker maker);
bool RegisterCommand(TWindowId id, TCommandRunner runner);

// The windows of one run, each made once at its first opening.
class TWindowSet {
  public:
    TWindowSet(const TWindowRegistry& registry, TWindowContext context);
    ~TWindowSet();
    TWindowSet(const TWindowSet&) = delete;
    TWindowSet& operator=(const TWindowSet&) = delete;

    bool CanOpen(TWindowId id) const { return registry_.Has(id); }
    // Runs the command: shows its window modally (made at the first opening)
    // and returns the window's result, or runs its command and returns 0.
    // -1 when nothing is registered for it.
    int Open(TWindowId id);
    // The window made for id so far; null before its first opening.
    QDialog* Window(TWindowId id) const;

  private:
    const TWindowRegistry& registry_;
    TWindowContext context_;
    std::map<TWindowId, std::unique_ptr<QDialog>> windows_;
};

}  // namespace qvx::app
