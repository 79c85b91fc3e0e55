// The main window's menus and tool bar, the registry's part in them, and the
// program's start when the database cannot be opened.
#include <gmock/gmock.h>

#include <QtGui/QKeySequence>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <fstream>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "app/tests/app_test_support.h"
#include "engine/access/table_component.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/dialogs_script.h"

namespace qvx::app::testing {
namespace {

// Each menu's lines as "caption" or "-" for a separator.
std::vector<std::pair<QString, QStringList>> MenuLines(TMainWindow& window) {
    std::vector<std::pair<QString, QStringList>> menus;
    for (QAction* title : window.menuBar()->actions()) {
        QStringList lines;
        // The texts keep their ampersands, so comparing these lines checks the mnemonics along
        // with the captions and their order.
        for (QAction* item : title->menu()->actions()) lines << (item->isSeparator() ? QStringLiteral("-") : item->text());
        menus.emplace_back(title->text(), lines);
    }
    return menus;
}

// Runs each test over its own temporary folder with scripted dialogs in place of real ones. scope_
// is declared after dialogs and so is destroyed first, while the service it refers to is still
// alive.
class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() : scope_(dialogs) {}
    TScriptedDialogs dialogs;
    qvx::testing::TTempDir dir;

  private:
    TDialogServiceScope scope_;
};

TEST_F(MainWindowTest, MenusToolBarAndMnemonicsAreThoseOfTheProgram) {
    auto core = CoreIn(dir, "tulvamor");
    TMainWindow window(*core);
    EXPECT_EQ(window.windowTitle(), "MRV (Miravell)");
    using Lines = QStringList;
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"&Files", Lines{"&Games", "&Championships", "&Events", "C&ountries", "-", "&Athletes", "-", "E&xit"}},
        {"&Results", Lines{"Add &New Results", "-", "&Edit/Search Results"}},
        {"Re&ports", Lines{"By &Championship", "By &Event", "By &Athlete", "By C&ountry", "-",
                           "Athletes A&lphabetically", "Athletes by Cou&ntry", "-", "Countries"}},
        {"&Help", Lines{"&Contents", "&Settings", "-", "Athletes &Relate", "&First Names Assistant", "-",
                        "&Import Results", "&Export Results", "-", "A&bout"}},
    };
    EXPECT_EQ(MenuLines(window), expected);

    // The menus' keys: Alt and the mnemonic letter.
    const QStringList keys = {"Alt+F", "Alt+R", "Alt+P", "Alt+H"};
    // Pairs by position: the titles must stand in the order of keys, so "Re&ports", the third, has
    // to give Alt+P.
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(QKeySequence::mnemonic(window.menuBar()->actions()[i]->text()), QKeySequence(keys[i]));
    EXPECT_EQ(QKeySequence::mnemonic(window.ExitAction().text()), QKeySequence("Alt+X"));
    EXPECT_EQ(QKeySequence::mnemonic(window.Action(TWindowId::ReportAthletesByCountry).text()),
              QKeySequence("Alt+N"));
    // This caption is plain "Countries": without an ampersand Qt returns an empty key sequence.
    EXPECT_TRUE(QKeySequence::mnemonic(window.Action(TWindowId::ReportCountries).text()).isEmpty());

    // Tool bar: buttons in order with their hints, two dividers.
    QStringList bar;
    for (QAction* action : window.ToolBar().actions()) {
        // Separators have to be left out before the cast below, since their widget is not a
        // QToolButton and the assertion would end the test.
        if (action->isSeparator()) {
            bar << "|";
            continue;
        }
        auto* button = qobject_cast<QToolButton*>(window.ToolBar().widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), button->text());
        bar << button->toolTip();
    }
    EXPECT_EQ(bar, (QStringList{"Games", "Championships", "Athletes", "|", "Add New Results",
                                "Edit/Search Results", "|", "Report By Championship", "Report By event",
                                "Report By Athlete", "Report By Country"}));
}

TEST_F(MainWindowTest, TheStatusBarShowsTheDataFolderWhoseDatabaseIsOpen) {
    auto core = CoreIn(dir, "tulvamor");
    TMainWindow window(*core);
    window.show();
    const QString folder = QString::fromStdString(dir.File("data"));
    // A label counts as visible only once its window is shown, hence the show() above. QStatusBar
    // hides ordinary widgets while a temporary message is up and keeps permanent ones, so asking
    // again after showMessage tells the two apart.
    auto shownLabel = [&window] {
        QStringList texts;
        for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        return texts;
    };
    EXPECT_EQ(shownLabel(), QStringList{"Data folder: " + folder});
    // A hint in the status bar leaves it shown.
    window.statusBar()->showMessage("Games");
    EXPECT_EQ(shownLabel(), QStringList{"Data folder: " + folder});
}

TEST_F(MainWindowTest, ACommandIsEnabledExactlyWhenItsWindowIsRegistered) {
    auto core = CoreIn(dir, "tulvamor");
    // Declared before the window that is made with it: a window set keeps only a reference to its
    // registry, so the registry has to live longer.
    TWindowRegistry registry;
    int made = 0;
    registry.AddWindow(TWindowId::Games, [&made](TWindowContext& context) {
        ++made;
        auto window = std::make_unique<QDialog>(context.MainWindow);
        window->setWindowTitle("Games");
        return window;
    });
    // The runner throws on purpose. TWindowSet::Open lets the exception pass, so the error box has
    // to come from the code around the menu action.
    registry.AddCommand(TWindowId::ReportCountries,
                        [](TWindowContext&) { throw std::runtime_error("Cannot read the layout"); });
    TMainWindow window(*core, registry);
    // A command's error goes to the error box; the main window goes on.
    window.Action(TWindowId::ReportCountries).trigger();
    EXPECT_EQ(dialogs.Messages(), QStringList{"Cannot read the layout"});
    // Games has a maker and Athletes has neither maker nor runner. Exit is the main window's own
    // action and does not depend on the registry.
    EXPECT_TRUE(window.Action(TWindowId::Games).isEnabled());
    EXPECT_FALSE(window.Action(TWindowId::Athletes).isEnabled());
    EXPECT_TRUE(window.ExitAction().isEnabled());

    // Made once, shown modally at every opening: it keeps its state.
    dialogs.QueueModal([](QDialog& shown) {
        // The first opening leaves 7 on the dialog as a dynamic property and the second returns
        // that property as its modal result. Open hands the result on, so 7 below proves that the
        // same dialog came back; a newly made one would give 0.
        shown.setProperty("state", 7);
        return int(QDialog::Accepted);
    });
    dialogs.QueueModal([](QDialog& shown) { return shown.property("state").toInt(); });
    window.Action(TWindowId::Games).trigger();
    EXPECT_EQ(window.Windows().Open(TWindowId::Games), 7);
    EXPECT_EQ(made, 1);
    // Unlike a disabled menu item, Open can be called for an unregistered id; it then returns -1
    // and shows nothing.
    EXPECT_EQ(window.Windows().Open(TWindowId::Athletes), -1);

    // The program's own registry has a window or a command for every item of
    // the menus: a window family left out of the link leaves its items off.
    TMainWindow program(*core);
    // Counts through the enum's consecutive values, 0 for Games to 20 for About. An id added after
    // About would not be reached unless this bound moves too.
    for (int id = int(TWindowId::Games); id <= int(TWindowId::About); ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(program.Action(TWindowId(id)).isEnabled());
    }
}

TEST_F(MainWindowTest, AFailedOpenIsShownAndTheMainWindowComesUpAllTheSame) {
    {
        // The first start creates the database under one password. Its core and windows are gone
        // at the end of the block, before the second core opens the same data folder with a
        // different password. The password files do not clash, as CoreIn puts the password in
        // their names.
        auto creator = CoreIn(dir, "first secret");
        TStartedProgram program = StartProgram(*creator, false);
        ASSERT_TRUE(program.Outcome.Succeeded()) << program.Outcome.Error;
        EXPECT_TRUE(dialogs.Messages().isEmpty());
    }
    auto core = CoreIn(dir, "another secret");
    TStartedProgram program = StartProgram(*core, true);
    ASSERT_FALSE(program.Outcome.Succeeded());
    // Has to be an assertion that stops the test: the lines below index the first message.
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Messages()[0], QString::fromStdString(program.Outcome.Error));
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
    // Both passwords contain "secret", so this one check would catch either of them in the
    // message, and also the path of a password file, whose name includes its password.
    EXPECT_THAT(program.Outcome.Error, ::testing::Not(::testing::HasSubstr("secret")));
    EXPECT_TRUE(program.MainWindow->isVisible());
    // The window state is a set of flags, so only the maximized bit is tested.
    EXPECT_TRUE(program.MainWindow->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(core->DataMDL().Athletes().Active());
    // The show still loaded (here: wrote) Settings.ini.
    EXPECT_TRUE(std::ifstream(core->Paths().SettingsFile()).good());
}

}  // namespace
}  // namespace qvx::app::testing
