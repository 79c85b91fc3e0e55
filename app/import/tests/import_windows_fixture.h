// The import windows' tests over a small meeting's files (a 100 metres heat
// and a relay, read from line 2 with a format of the tests' own), driven as
// a user drives Import Results and Confirmation Import: the files and the
// meeting chosen, the lists' values typed, cells typed into, the buttons
// clicked; and the stored rows read back.
#pragma once

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "app/import/tests/import_window_test_support.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"

namespace qvx::app::testing {

constexpr const char* kMeetingFormat =
    "[A][EVENT] [CATEGORY] [ROUND]\r\n"
    "[A2]Heat [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\r\n"
    "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\r\n"
    "[B2][ATHLETE1:LAST], [ATHLETE2:LAST], [ATHLETE3:LAST], [ATHLETE4:LAST]\r\n";
constexpr const char* kMeetingResults =
    "Oslo 2004 - results\n"
    "100m Men Final\n"
    "Heat 1 Wind: +0.5 Date: 12/06/2004\n"
    "1. Hansen Ola (NOR) 10.45\n"
    "2. Berg Per (NOR) 10.61\n"
    "3. Lind Sven (SWE) 10.70\n"
    "\n"
    "4x100m Men Final\n"
    "Heat 1 Wind: 0.0 Date: 12/06/2004\n"
    "1. Norway (NOR) 40.10\n"
    "Dahl Kari, Moe Jon, Ask Eva, Eng Tor\n"
    "2. Sweden (SWE) 40.50\n"
    "Ek Bo, Falk Ulf, Holm Pia, Nyberg Lars\n";

class ImportWindowsTest : public ImportWindowTest {
  protected:
    void SetUp() override {
        ImportWindowTest::SetUp();
        formatPath = dir.File("meeting-format.txt");
        resultsPath = dir.File("meeting.txt");
        WriteFile(formatPath, kMeetingFormat);
        WriteFile(resultsPath, kMeetingResults);
    }

    // The list row whose key is key, or -1.
    static int RowOf(const TValueListEditor& list, const QString& key) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Key(i) == key) return i;
        return -1;
    }
    static void SetValue(TValueListEditor& list, const QString& key, const QString& value) {
        const int row = RowOf(list, key);
        ASSERT_GE(row, 0) << key.toStdString();
        list.SetValue(row, value);
    }

    // Fills the window as the user would for the meeting, from line 2.
    void FillForMeeting(TImportResultsWindow& window) {
        ChooseFilesAndMeeting(window);
        SetValue(window.EventsList(), "100M - 100 Metres", "100m");
        SetValue(window.EventsList(), "4X100 - 4 x 100 Metres Relay", "4x100m");
        SetValue(window.CategoriesList(), "1 - Men", "Men");
        SetValue(window.RoundsList(), "1 - FINAL", "Final");
    }
    // The same without the lists' values.
    void ChooseFilesAndMeeting(TImportResultsWindow& window) {
        ShowActive(window);
        window.ResultsFileEdit().setText(QString::fromStdString(resultsPath));
        window.FormatFileEdit().setText(QString::fromStdString(formatPath));
        QTest::keyClicks(&window.StartLineEdit(), "2");
        TDBLookupComboPlus& games = window.Choice().Games();
        games.setFocus(Qt::TabFocusReason);
        QTest::keyClicks(&games, "Nordic");
        QTest::keyClick(&games, Qt::Key_Tab);
        QTest::keyClicks(&window.Choice().Championship(), "Oslo");
        QTest::keyClick(&window.Choice().Championship(), Qt::Key_Tab);
    }

    // The confirmation window, as "Import Results" shows it: script decides.
    void QueueConfirmation(std::function<void(TPreImportWindow&)> script) {
        dialogs.QueueModal([script](QDialog& shown) {
            auto& confirmation = dynamic_cast<TPreImportWindow&>(shown);
            confirmation.show();
            script(confirmation);
            confirmation.reject();
            return static_cast<int>(QDialog::Rejected);
        });
    }
    // F2 on the cell, the text over the old one, Enter.
    static void TypeIntoCell(TStringGrid& grid, int row, size_t column, const QString& text) {
        grid.setFocus();
        grid.setCurrentCell(row, static_cast<int>(column));
        QTest::keyClick(&grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, &grid) << "the cell is being edited";
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the delegate commits through a queued call
    }
    // A click on the cell, its text typed over it key by key (the first key
    // opens the cell for editing), Enter.
    static void ClickAndType(TStringGrid& grid, int row, size_t column, const QString& text) {
        const QModelIndex cell = grid.model()->index(row, static_cast<int>(column));
        ASSERT_TRUE(cell.isValid());
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        ASSERT_EQ(QApplication::focusWidget(), &grid);
        for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        ASSERT_NE(QApplication::focusWidget(), &grid) << "the cell is being edited";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();  // the delegate commits through a queued call
    }
    static void PressImport(TPreImportWindow& confirmation) {
        QTest::mouseClick(&confirmation.ImportButton(), Qt::LeftButton);
    }
    // "Import Results", then "Import Results To Database" on the rows as read.
    void ImportAsRead(TImportResultsWindow& window) {
        dialogs.ClearShown();
        QueueConfirmation([](TPreImportWindow& confirmation) { PressImport(confirmation); });
        QTest::mouseClick(&window.ImportButton(), Qt::LeftButton);
    }
    // Deletes every stored heat, result row and relay team, so that the next
    // case may store the same heats again.
    static void DropStoredHeats() {
        for (const char* table : {"RelayDetails", "ResultsDetails", "ResultsMaster"}) {
            TComponent owner(nullptr);
            TQVXTable& rows = Own(owner, table);
            for (rows.First(); !rows.Eof();) rows.Delete();
        }
    }
    // The stored rows of a table as their fields' values joined by "|".
    static std::set<std::string> StoredRows(const char* table, std::initializer_list<const char*> fields) {
        TComponent owner(nullptr);
        TQVXTable& rows = Own(owner, table);
        std::set<std::string> stored;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            std::string joined;
            for (const char* field : fields) joined += (joined.empty() ? "" : "|") + rows.FieldByName(field).AsString();
            stored.insert(joined);
        }
        return stored;
    }

    std::string formatPath, resultsPath;
};

}  // namespace qvx::app::testing
