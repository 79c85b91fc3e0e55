// What an import stores is what the windows show afterwards, also in tables
// that held nothing before it (a new data folder: games, championship and
// countries entered, then a result file imported): Files > Athletes stands
// on an athlete with its navigator in reach, Search Athlete and the First
// Names Assistant find the names the import made, Look up Athletes lists
// them, Search Results shows the heats with their rows, and the athletes
// mirror holds every athlete made.
#include <gtest/gtest.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <string>

#include "app/entry/look_up_athletes.h"
#include "app/entry/search_results_window.h"
#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "app/import/tests/import_window_test_support.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/first_names_assistant.h"
#include "app/masterdata/search_pickers.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"

namespace qvx::app::testing {
namespace {

constexpr const char* kHeatsFormat =
    "[A][EVENT] [CATEGORY] [ROUND]\r\n"
    "[A2]Heat [HGNO] Date: [DATE:DD/MM/YY]\r\n"
    "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\r\n"
    "[B2][ATHLETE1:LAST], [ATHLETE2:LAST], [ATHLETE3:LAST], [ATHLETE4:LAST]\r\n";
constexpr const char* kHeatsResults =
    "Oslo 2004\n"
    "100m Men Final\n"
    "Heat 1 Date: 12/06/2004\n"
    "1. Hansen Ola (NOR) 10.45\n"
    "2. Berg Per (NOR) 10.61\n"
    "3. Lind Sven (SWE) 10.70\n"
    "\n"
    "4x100m Men Final\n"
    "Heat 1 Date: 12/06/2004\n"
    "1. Norway (NOR) 40.10\n"
    "Dahl Kari, Moe Jon, Ask Eva, Eng Tor\n";

class ImportShownInWindowsTest : public ProgramCoreTest {
  protected:
    // A new data folder with a games series, its championship and two
    // countries, as a user enters them before the first import; the
    // program then starts on it with every other table empty.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartOn(dir.File("data")));
        Add("Games", {{"Code", 14}, {"Game", "Nordic Games"}});
        Add("Championship", {{"Games", 14}, {"No", 1}, {"Title", "Oslo 2004"}, {"SerNo", 1}});
        Add("Countries", {{"Country", "Norway"}, {"Abbrv", "NOR"}});
        Add("Countries", {{"Country", "Sweden"}, {"Abbrv", "SWE"}});
        ASSERT_NO_FATAL_FAILURE(StartOn(dir.File("data")));
        ASSERT_TRUE(Module().Athletes().IsEmpty());
    }

    static void SetListValue(TValueListEditor& list, const QString& key, const QString& value) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Key(i) == key) return list.SetValue(i, value);
        ADD_FAILURE() << key.toStdString();
    }
    static void TypeAndTab(QWidget& box, const char* text) {
        box.setFocus(Qt::TabFocusReason);
        QTest::keyClicks(&box, text);
        QTest::keyClick(&box, Qt::Key_Tab);
    }
    static void ClickOk(QDialog& window) {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
    }

    // Import Results filled in as a user does, then "Import Results To
    // Database" on the rows as read.
    void Import() {
        WriteFile(dir.File("format.txt"), kHeatsFormat);
        WriteFile(dir.File("results.txt"), kHeatsResults);
        TImportResultsWindow window(*core, nullptr);
        ShowActive(window);
        window.ResultsFileEdit().setText(QString::fromStdString(dir.File("results.txt")));
        window.FormatFileEdit().setText(QString::fromStdString(dir.File("format.txt")));
        QTest::keyClicks(&window.StartLineEdit(), "2");
        TypeAndTab(window.Choice().Games(), "Nordic");
        TypeAndTab(window.Choice().Championship(), "Oslo");
        SetListValue(window.EventsList(), "100M - 100 Metres", "100m");
        SetListValue(window.EventsList(), "4X100 - 4 x 100 Metres Relay", "4x100m");
        SetListValue(window.CategoriesList(), "1 - Men", "Men");
        SetListValue(window.RoundsList(), "1 - FINAL", "Final");
        dialogs.QueueModal([](QDialog& shown) {
            auto& confirmation = dynamic_cast<TPreImportWindow&>(shown);
            confirmation.show();
            QTest::mouseClick(&confirmation.ImportButton(), Qt::LeftButton);
            confirmation.reject();
            return static_cast<int>(QDialog::Rejected);
        });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
        ASSERT_EQ(dialogs.Messages(), QStringList{"Process completed"});
        dialogs.ClearShown();
    }
};

TEST_F(ImportShownInWindowsTest, TheWindowsShowWhatTheImportStoredInTablesThatWereEmpty) {
    ASSERT_NO_FATAL_FAILURE(Import());
    ASSERT_EQ(Count("Athletes"), 7u) << "HANSEN, BERG, LIND and four relay runners";

    // Files > Athletes stands on an athlete, and can move.
    TAthletesWindow athletes(*core, nullptr);
    ShowActive(athletes);
    EXPECT_FALSE(athletes.LastNameCombo().text().isEmpty());
    EXPECT_FALSE(athletes.LastFirstEdit().text().isEmpty());
    EXPECT_TRUE(athletes.Navigator().Button(nbFirst)->isEnabled());
    QTest::mouseClick(athletes.Navigator().Button(nbFirst), Qt::LeftButton);
    EXPECT_EQ(athletes.LastFirstEdit().text(), "ASK, Eva");
    EXPECT_TRUE(athletes.Navigator().Button(nbNext)->isEnabled());

    // Search Athlete finds what the import made; its lists hold the names.
    dialogs.QueueModal([](QDialog& picker) {
        auto& search = dynamic_cast<TSearchAthleteWindow&>(picker);
        picker.show();
        ShowActive(picker);
        QTest::keyClicks(&search.LastNameCombo(), "lin");
        QTest::keyClick(&search.LastNameCombo(), Qt::Key_Tab);
        QTest::keyClicks(&search.FirstNameCombo(), "sv");
        QTest::keyClick(&search.FirstNameCombo(), Qt::Key_Tab);
        EXPECT_EQ(search.LastNameCombo().Value(), "LIND");
        EXPECT_EQ(search.FirstNameCombo().Value(), "Sven");
        ClickOk(picker);
        return picker.result();
    });
    QTest::mouseClick(&athletes.SearchButton(), Qt::LeftButton);
    EXPECT_EQ(athletes.LastFirstEdit().text(), "LIND, Sven");
    athletes.close();

    // The First Names Assistant goes to a first name the import made.
    TFirstNamesAssistantWindow assistant(*core, nullptr);
    ShowActive(assistant);
    QTest::keyClicks(&assistant.NameEdit(), "p");
    QTest::mouseClick(&assistant.GoButton(), Qt::LeftButton);
    EXPECT_EQ(Module().FirstNamesHlp().FieldByName("FirstName").AsString(), "Per");
    assistant.close();

    // Look up Athletes lists them.
    TLookUpAthletesWindow lookUp(*core, nullptr);
    ShowActive(lookUp);
    QTest::keyClicks(&lookUp.NameEdit(), "BERG");
    QTest::mouseClick(&lookUp.SearchButton(), Qt::LeftButton);
    lookUp.Grid().Model().Synchronize();
    EXPECT_EQ(lookUp.Grid().Model().rowCount(), 1);
    EXPECT_EQ(lookUp.CurrentCode(), Module().Athletes().FieldByName("Code").AsInteger());
    EXPECT_EQ(Module().Athletes().FieldByName("LastFirst").AsString(), "BERG, Per");
    lookUp.reject();

    // Search Results shows the heats with their rows.
    TSearchResultsWindow search(*core, nullptr);
    ShowActive(search);
    TypeAndTab(search.Combo(TSearchResultsWindow::scGames), "Nordic");
    int rowsShown = -1;
    dialogs.QueueModal([&rowsShown](QDialog& view) {
        auto& shown = dynamic_cast<TViewResultsWindow&>(view);
        view.show();
        shown.RowsGrid().Model().Synchronize();
        rowsShown = shown.RowsGrid().Model().rowCount();
        return static_cast<int>(QDialog::Rejected);
    });
    QTest::mouseClick(&search.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rowsShown, 3) << "the 100 metres heat, first by its key";
    search.reject();

    // The athletes mirror, which Add New Results lists, holds them all.
    EXPECT_EQ(Module().MySQLMemTable().RecordCount(), 7);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

}  // namespace
}  // namespace qvx::app::testing
