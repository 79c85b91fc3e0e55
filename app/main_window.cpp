/*
 * Turns two constant tables into the menus and the tool bar, and runs the commands chosen from
 * them. The menus are built first: each command line becomes an action kept in actions_ under its
 * window id, and the tool bar then picks its actions out of that map, so both share one action per
 * command. A chosen command goes to Run, which opens the window through windows_ and does the
 * extra table work two of the commands need. Closing takes one path, closeEvent, whether it starts
 * at the Exit item or at the window itself.
 */
#include "app/main_window.h"

#include <QtCore/QDir>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include "app/core/application_core.h"
#include "app/core/main_window_rules.h"
#include "platform/ui/ui_guard.h"

namespace qvx::app {

namespace {

// One line of a menu: a command with its caption and tool bar hint, or a
// separator (Separator set), or the menu's title (Menu set).
struct TMenuLine {
    // BuildMenus tests Menu, then Separator, then Exit, and takes a line with none of them set as
    // a command. Id therefore counts only for commands; titles, separators and the exit line carry
    // Games as a mere filler.
    const char* Menu = nullptr;
    const char* Caption = nullptr;
    TWindowId Id = TWindowId::Games;
    const char* Hint = nullptr;
    bool Separator = false;
    bool Exit = false;
};

TMenuLine MenuTitle(const char* title) { return {title}; }
TMenuLine Item(const char* caption, TWindowId id, const char* hint = nullptr) {
    return {nullptr, caption, id, hint};
}
// The fields are filled by position, so reordering the members of TMenuLine would silently change
// what this and the other helpers set.
TMenuLine Separator() { return {nullptr, nullptr, TWindowId::Games, nullptr, true}; }
TMenuLine ExitItem() { return {nullptr, "E&xit", TWindowId::Games, nullptr, false, true}; }

// The order is the layout: a line belongs to the nearest title above it, so the table must begin
// with a title. Each window id stands here once, because actions_ holds a single action per id and
// a second line would replace the first in the map.
const TMenuLine kMenus[] = {
    MenuTitle("&Files"),
    Item("&Games", TWindowId::Games, "Games"),
    Item("&Championships", TWindowId::Championships, "Championships"),
    Item("&Events", TWindowId::Events),
    Item("C&ountries", TWindowId::Countries),
    Separator(),
    Item("&Athletes", TWindowId::Athletes, "Athletes"),
    Separator(),
    ExitItem(),
    MenuTitle("&Results"),
    Item("Add &New Results", TWindowId::AddNewResults, "Add New Results"),
    Separator(),
    Item("&Edit/Search Results", TWindowId::SearchResults, "Edit/Search Results"),
    MenuTitle("Re&ports"),
    Item("By &Championship", TWindowId::ReportByChampionship, "Report By Championship"),
    Item("By &Event", TWindowId::ReportByEvent, "Report By event"),
    Item("By &Athlete", TWindowId::ReportByAthlete, "Report By Athlete"),
    Item("By C&ountry", TWindowId::ReportByCountry, "Report By Country"),
    Separator(),
    Item("Athletes A&lphabetically", TWindowId::ReportAthletesAlphabetically),
    Item("Athletes by Cou&ntry", TWindowId::ReportAthletesByCountry),
    Separator(),
    Item("Countries", TWindowId::ReportCountries),
    MenuTitle("&Help"),
    Item("&Contents", TWindowId::Help),
    Item("&Settings", TWindowId::Settings),
    Separator(),
    Item("Athletes &Relate", TWindowId::AthletesRelate),
    Item("&First Names Assistant", TWindowId::FirstNamesAssistant),
    Separator(),
    Item("&Import Results", TWindowId::ImportResults),
    Item("&Export Results", TWindowId::ExportResults),
    Separator(),
    Item("A&bout", TWindowId::About),
};

// The tool bar, left to right; Divider marks a divider.
constexpr int kDivider = -1;
// Plain ints, so that the divider value can stand among the window ids. Each id listed here must
// also have a line in kMenus: Action looks it up with at(), which throws for an id no menu line
// has added.
constexpr int kToolBar[] = {
    int(TWindowId::Games),
    int(TWindowId::Championships),
    int(TWindowId::Athletes),
    kDivider,
    int(TWindowId::AddNewResults),
    int(TWindowId::SearchResults),
    kDivider,
    int(TWindowId::ReportByChampionship),
    int(TWindowId::ReportByEvent),
    int(TWindowId::ReportByAthlete),
    int(TWindowId::ReportByCountry),
};

}  // namespace

// BuildMenus must run before BuildToolBar, which takes its actions from the map the menus fill.
// windows_ is ready by then, as a member initialised before this body, and BuildMenus asks it
// which commands can open.
TMainWindow::TMainWindow(TApplicationCore& core, const TWindowRegistry& registry)
    : core_(core), storedOnShow_(core), windows_(registry, TWindowContext{core, this}) {
    setWindowTitle(QStringLiteral("MRV (Miravell)"));
    // The area behind the windows in the workspace colour.
    auto* workspace = new QWidget(this);
    // A plain child widget does not paint its own palette's background unless this is set, so
    // without it the colour chosen below would not show.
    workspace->setAutoFillBackground(true);
    QPalette palette = workspace->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    workspace->setPalette(palette);
    setCentralWidget(workspace);
    BuildMenus();
    BuildToolBar();
    // Which database is open: its folder, kept while hints come and go.
    const QString folder = QDir::toNativeSeparators(QString::fromStdString(core.Paths().DataDir()));
    auto* dataFolder = new QLabel(QStringLiteral("Data folder: %1").arg(folder), this);
    dataFolder->setToolTip(QDir::toNativeSeparators(QString::fromStdString(core.Paths().DatabaseFile())));
    dataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addPermanentWidget(dataFolder);
}

TMainWindow::~TMainWindow() = default;

// The menu pointer carries the current title from line to line: a title line replaces it, and the
// lines after it are added to that menu.
void TMainWindow::BuildMenus() {
    QMenu* menu = nullptr;
    for (const TMenuLine& line : kMenus) {
        if (line.Menu != nullptr) {
            menu = menuBar()->addMenu(QString::fromUtf8(line.Menu));
        } else if (line.Separator) {
            menu->addSeparator();
        } else if (line.Exit) {
            exit_ = menu->addAction(QString::fromUtf8(line.Caption));
            // Going through close() rather than quitting at once sends the command through
            // closeEvent, so an open window can still refuse.
            connect(exit_, &QAction::triggered, this, &QWidget::close);
        } else {
            QAction* action = menu->addAction(QString::fromUtf8(line.Caption));
            if (line.Hint != nullptr) {
                action->setToolTip(QString::fromUtf8(line.Hint));
                // A text-only tool button shows the icon text. For "By &Championship" the menu
                // keeps its short caption while the button reads "Report By Championship"; without
                // a hint Qt would derive "By Championship" from the caption.
                action->setIconText(QString::fromUtf8(line.Hint));
            }
            // The state is set once, here, so a window has to be registered before the main window
            // is built for its command to be enabled.
            action->setEnabled(windows_.CanOpen(line.Id));
            const TWindowId id = line.Id;
            connect(action, &QAction::triggered, this, [this, id] { Run(id); });
            actions_[id] = action;
        }
    }
}

void TMainWindow::BuildToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Tool bar"));
    toolBar_->setObjectName(QStringLiteral("MainToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (int entry : kToolBar) {
        if (entry == kDivider) {
            toolBar_->addSeparator();
            continue;
        }
        // The action is the menu's own, not a copy: a disabled command is disabled in both places,
        // and a click on the button ends in the same Run call.
        QAction& action = Action(static_cast<TWindowId>(entry));
        // The button shows the hint (the caption without its mnemonic) and
        // gives it as its tool tip.
        toolBar_->addAction(&action);
        if (QWidget* button = toolBar_->widgetForAction(&action)) button->setToolTip(action.toolTip());
    }
}

// Works from the top down. With a search dialog open over the Athletes window, the dialog is
// closed first, then Athletes, and only then this window. The first one that refuses makes the
// whole close fail, and those already closed stay closed.
void TMainWindow::closeEvent(QCloseEvent* event) {
    // The modal windows over this one, the topmost first.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // Closing a window that is already hidden would bring the loop no nearer to its end, and
        // closing this one from here would re-enter this handler.
        if (modal == this || !modal->isVisible()) break;
        if (!modal->close()) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

// The steps share one guard, so an exception in an earlier step skips the later ones: if
// BeforeAthleteReport fails, the report is not opened. That preparation is also skipped when the
// window cannot be opened. AfterAddNewResults runs once Open has returned, unless the result is
// -1.
void TMainWindow::Run(TWindowId id) {
    // An error goes to the application's error box (an abort stays silent).
    RunGuarded(nullptr, [this, id] {
        if (id == TWindowId::ReportByAthlete && windows_.CanOpen(id)) BeforeAthleteReport(core_.DataMDL());
        const int result = windows_.Open(id);
        if (id == TWindowId::AddNewResults && result != -1) AfterAddNewResults(core_.DataMDL());
    });
}

}  // namespace qvx::app
