// Export Results driven as a user would: the choices typed into the combos,
// the delimiter clicked, "Proceed" with the dialog double answering; a row
// entered in Add New Results without a position and exported; and the status
// painter's rate.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include "app/core/athletes_mirror.h"
#include "app/entry/results_windows.h"
#include "app/import/export_results_window.h"
#include "app/import/games_choice.h"
#include "app/import/status_painter.h"
#include "app/import/tests/import_window_test_support.h"
#include "app/main_window.h"
#include "app/window_registry.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/tests/ui_test_support.h"

namespace qvx::app::testing {
namespace {

class ExportWindowTest : public ImportWindowTest {
  protected:
    void SetUp() override {
        ImportWindowTest::SetUp();
        // One heat of the 100 metres: HANSEN, and a row without an athlete.
        Add("ResultsMaster", {{"Games", 14}, {"Championship", oslo}, {"Category", 1}, {"Event", "100M"},
                              {"Round", 1}, {"HeatGroupNo", 1}, {"Wind", "+0.5"}});
        Add("ResultsDetails", {{"Games", 14}, {"Championship", oslo}, {"Category", 1}, {"Event", "100M"},
                               {"Round", 1}, {"HeatGroupNo", 1}, {"Cnt", 1}, {"Position", 1},
                               {"Athlete", hansen}, {"Country", nor}, {"Score", "10.45"}, {"Comments", "PB"}});
        Add("ResultsDetails", {{"Games", 14}, {"Championship", oslo}, {"Category", 1}, {"Event", "100M"},
                               {"Round", 1}, {"HeatGroupNo", 1}, {"Cnt", 2}, {"Position", 2},
                               {"Athlete", 0}, {"Country", swe}, {"Score", "10.61"}});
    }

    // Types text into the combo and leaves it by Tab.
    static void Choose(TDBLookupComboPlus& combo, const QString& text) {
        combo.setFocus(Qt::TabFocusReason);
        QTest::keyClicks(&combo, text);
        QTest::keyClick(&combo, Qt::Key_Tab);
    }
};

TEST_F(ExportWindowTest, IsRegisteredAndLaidOutAsTheProgramShowsIt) {
    TWindowContext context{*core, nullptr};
    const TWindowMaker* maker = WindowRegistry().Maker(TWindowId::ExportResults);
    ASSERT_NE(maker, nullptr);
    std::unique_ptr<QDialog> made = (*maker)(context);
    EXPECT_NE(dynamic_cast<TExportResultsWindow*>(made.get()), nullptr);

    TExportResultsWindow window(*core, nullptr);
    EXPECT_EQ(window.windowTitle(), "Export Results");
    const auto boxes = window.findChildren<QGroupBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->title(), " Delimiter ");
    QStringList items;
    for (QAbstractButton* button : window.DelimiterGroup().buttons()) items << button->text();
    EXPECT_EQ(items, (QStringList{"Tab", "Comma (,)", "Semicolon (;)"}));
    EXPECT_EQ(window.DelimiterGroup().checkedId(), 0);
    EXPECT_EQ(window.ProceedButton().text(), "Proceed");
    // A championship must be chosen: no label offers an empty choice.
    for (const QLabel* label : window.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("empty")) << label->text().toStdString();
}

TEST_F(ExportWindowTest, TheHelpMenuOpensImportAndExportResults) {
    TMainWindow main(*core);
    for (TWindowId id : {TWindowId::ImportResults, TWindowId::ExportResults}) {
        QAction& command = main.Action(id);
        EXPECT_TRUE(command.isEnabled()) << command.text().toStdString();
        command.trigger();
        ASSERT_FALSE(dialogs.Shown.empty());
        EXPECT_EQ(dialogs.Shown.back().Kind, TScriptedDialogs::TKind::Modal);
        EXPECT_EQ(dialogs.Shown.back().Text,
                  id == TWindowId::ImportResults ? "Import Results" : "Export Results");
    }
}

TEST_F(ExportWindowTest, ProceedRefusesMissingChoices) {
    TExportResultsWindow window(*core, nullptr);
    ShowActive(window);
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    Choose(window.Choice().Games(), "Nordic");
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), (QStringList{"You must choose games", "You must choose Championship"}));
    EXPECT_TRUE(dialogs.Shown.size() == 2) << "no file was asked for";
}

TEST_F(ExportWindowTest, ExportsTheChampionshipAndAsksBeforeOverwriting) {
    TExportResultsWindow window(*core, nullptr);
    ShowActive(window);
    Choose(window.Choice().Games(), "Nordic");
    // Leaving the games ranged the championships on it: only Oslo is offered.
    TQVXTable& championships = Module().Championship();
    size_t offered = 0;
    for (championships.First(); !championships.Eof(); championships.Next()) {
        EXPECT_EQ(championships.FieldByName("Games").AsInteger(), 14);
        ++offered;
    }
    EXPECT_EQ(offered, 1u);
    Choose(window.Choice().Championship(), "Oslo");
    ASSERT_EQ(window.Choice().ChampionshipCode(), oslo);

    // A cancelled file dialog writes nothing.
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TScriptedDialogs::TKind::SaveFile);
    EXPECT_EQ(dialogs.Shown[0].File.Filter, "Text files (*.txt)|*.txt");
    EXPECT_EQ(dialogs.Shown[0].File.InitialDir, QDir::homePath()) << "never the program's folder";
    dialogs.ClearShown();

    const std::string path = dir.File("oslo.txt");
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    EXPECT_EQ(FileText(path),
              "Nordic Games\tOslo 2004\r\n"
              "Men\t100 Metres\tFINAL\t1\t\t+0.5\r\n"
              "Rank\tAthlete\tCountry\tMark\tComments\r\n"
              "1\tOla HANSEN\tNOR\t10.45\tPB\r\n"
              "2\tSweden\tSWE\t10.61\t\r\n"
              "\r\n");
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process ended!"});
    EXPECT_EQ(window.StatusBar().currentMessage(), "Export Ends. Total lines Written: 5");
    dialogs.ClearShown();

    // The file exists: No keeps it, Yes writes it anew with semicolons. The
    // dialog starts in the folder of the file exported last.
    QTest::mouseClick(window.DelimiterGroup().button(2), Qt::LeftButton);
    dialogs.QueueFile(QString::fromStdString(path));
    dialogs.QueueAnswer(TMsgAnswer::No);
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown[0].File.InitialDir, QString::fromStdString(dir.Path()));
    EXPECT_EQ(dialogs.Messages(), QStringList{"File already exists.\r\nOverwrite it?"});
    EXPECT_EQ(dialogs.Shown.back().Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(FileText(path).substr(0, 23), "Nordic Games\tOslo 2004\r");
    dialogs.ClearShown();
    dialogs.QueueFile(QString::fromStdString(path));
    dialogs.QueueAnswer(TMsgAnswer::Yes);
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    EXPECT_EQ(FileText(path).substr(0, 35), "Nordic Games;Oslo 2004\r\nMen;100 Met");
    EXPECT_EQ(dialogs.Messages().back(), "Process ended!");
}

TEST_F(ExportWindowTest, AFileThatCannotBeWrittenIsShownAndEndsWithoutProcessEnded) {
    TExportResultsWindow window(*core, nullptr);
    ShowActive(window);
    Choose(window.Choice().Games(), "Nordic");
    Choose(window.Choice().Championship(), "Oslo");
    dialogs.QueueFile(QString::fromStdString(dir.File("no-such-folder/oslo.txt")));
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Shown.back().MessageKind, TMsgKind::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
}

// Tab as a person presses it: the press goes to the focused control, the
// release to the one that has the focus then.
void Tab(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    if (QWidget* focused = QApplication::focusWidget()) QTest::keyRelease(focused, Qt::Key_Tab, modifiers);
}
// Types into the focused control and tabs on.
void Enter(const QString& text) {
    qvx::testing::TypeText(QApplication::focusWidget(), text);
    Tab();
}

// A row typed in Add New Results with its Position left empty (a DNF) is
// stored without a position, and the export writes its rank empty, as the
// import reads a missing rank, not "0", which the import refuses.
TEST_F(ExportWindowTest, ARowEnteredWithoutAPositionIsExportedWithAnEmptyRank) {
    const int32_t den = Add("Countries", {{"Country", "Denmark"}, {"Abbrv", "DEN"}}, "Code");
    const int32_t jensen = Add("Athletes", {{"LastName", "JENSEN"}, {"FirstName", "Mads"},
                                            {"LastFirst", "JENSEN, Mads"}, {"FirstLast", "Mads, JENSEN"},
                                            {"Country", den}, {"Category", 1}},
                               "Code");
    TAthletesMirror(Module().MySQLMemTable()).Add(jensen, "JENSEN, Mads", "Mads, JENSEN");
    {
        TAddNewResultsWindow entry(*core, nullptr);
        ShowActive(entry);
        ASSERT_EQ(QApplication::focusWidget(), &entry.HeaderCombo(TResultsEntryWindow::hcGames));
        // Heat 2 of the 100 metres final, then the row: Nbr 1, no position,
        // JENSEN with his own country, DNF; Tab into the comments posts it.
        for (const char* text : {"nordic", "oslo", "100 m", "men", "fin", "2"}) Enter(text);
        Tab();  // no date
        Enter("-0.4");
        Enter("");  // the heat comments: on to the first row
        ASSERT_EQ(QApplication::focusWidget(), entry.Row(0).Cnt);
        Enter("1");
        Tab();  // no position
        Enter("jensen");
        EXPECT_EQ(entry.Row(0).Country->text(), "DEN");
        Tab();
        Enter("DNF");
        Tab(Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), &entry.SaveButton());
        QTest::keyClick(&entry.SaveButton(), Qt::Key_Space);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
        entry.close();
    }
    {
        TComponent owner(nullptr);
        TQVXTable& rows = Own(owner, "ResultsDetails", "key");
        ASSERT_TRUE(rows.FindKey({Variant(14), Variant(oslo), Variant(1), Variant("100M"), Variant(1), Variant(2),
                                  Variant(1)}));
        EXPECT_EQ(rows.FieldByName("Athlete").AsInteger(), jensen);
        EXPECT_EQ(rows.FieldByName("Score").AsString(), "DNF");
        EXPECT_TRUE(rows.FieldByName("Position").IsNull()) << "stored " << rows.FieldByName("Position").AsString();
    }

    TExportResultsWindow window(*core, nullptr);
    ShowActive(window);
    Choose(window.Choice().Games(), "Nordic");
    Choose(window.Choice().Championship(), "Oslo");
    QTest::mouseClick(window.DelimiterGroup().button(2), Qt::LeftButton);
    const std::string path = dir.File("oslo.txt");
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::mouseClick(&window.ProceedButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Process ended!"});
    EXPECT_EQ(FileText(path),
              "Nordic Games;Oslo 2004\r\n"
              "Men;100 Metres;FINAL;1;;+0.5\r\n"
              "Rank;Athlete;Country;Mark;Comments\r\n"
              "1;Ola HANSEN;NOR;10.45;PB\r\n"
              "2;Sweden;SWE;10.61;\r\n"
              "\r\n"
              "Men;100 Metres;FINAL;2;;-0.4\r\n"
              "Rank;Athlete;Country;Mark;Comments\r\n"
              ";Mads JENSEN;DEN;DNF;\r\n"
              "\r\n");
}

TEST(StatusPainterTest, PaintsAtMostEvery33MillisecondsAndAlwaysTheLastText) {
    QStatusBar bar;
    int64_t now = 1000;
    TStatusPainter painter(bar, [&now] { return now; });
    painter.Show("Written line #1");
    EXPECT_EQ(bar.currentMessage(), "Written line #1");
    for (int i = 2; i <= 500; ++i) {
        if (i % 100 == 0) now += 10;  // 50 ms over the whole run
        painter.Show(QStringLiteral("Written line #%1").arg(i));
    }
    EXPECT_EQ(painter.Paints(), 2) << "the first text, then one after 33 ms had passed";
    EXPECT_EQ(bar.currentMessage(), "Written line #400");
    painter.Finish();
    EXPECT_EQ(bar.currentMessage(), "Written line #500");
    EXPECT_EQ(painter.Paints(), 3);
    painter.Finish();
    EXPECT_EQ(painter.Paints(), 3) << "nothing kept back, nothing painted";
}

}  // namespace
}  // namespace qvx::app::testing
