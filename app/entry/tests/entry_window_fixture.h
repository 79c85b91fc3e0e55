// The results entry windows' tests: the results-entry fixture's database
// (app/core/tests/entry_fixture.h) opened by the program's core as the main
// window opens it, the scripted dialog double in place, and a person's keys:
// Tab pressed where the focus is and released where it went; a heat opened
// in the Results window as the user opens it (Edit/Search Results).
#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/own_table.h"
#include "app/core/tests/entry_fixture.h"
#include "app/entry/results_windows.h"
#include "app/entry/search_results_window.h"
#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/tests/ui_test_support.h"

namespace qvx::app::testing {

// A stored result row as the test reads it back.
struct TStoredRow {
    int32_t Cnt = 0, Position = 0, Athlete = 0, Country = 0;
    std::string Score;
    std::string Comments = {};
    bool operator==(const TStoredRow&) const = default;
};

inline void PrintTo(const TStoredRow& row, std::ostream* out) {
    *out << "{" << row.Cnt << ", " << row.Position << ", " << row.Athlete << ", " << row.Country << ", "
         << row.Score << ", " << row.Comments << "}";
}

// The result rows stored under the heat's key, read through a component of
// the test's own.
inline std::vector<TStoredRow> StoredRows(const THeatKey& key) {
    TOwnTable rows("ResultsDetails", "key");
    rows->SetRange(key.Values(), key.Values());
    std::vector<TStoredRow> found;
    for (rows->First(); !rows->Eof(); rows->Next())
        found.push_back({rows->FieldByName("Cnt").AsInteger(), rows->FieldByName("Position").AsInteger(),
                         rows->FieldByName("Athlete").AsInteger(), rows->FieldByName("Country").AsInteger(),
                         rows->FieldByName("Score").AsString(), rows->FieldByName("Comments").AsString()});
    return found;
}

// The Cnt of the relay rows stored under the heat's key.
inline std::vector<int32_t> StoredRelayCnts(const THeatKey& key) {
    TOwnTable relays("RelayDetails", "key");
    relays->SetRange(key.Values(), key.Values());
    std::vector<int32_t> cnts;
    for (relays->First(); !relays->Eof(); relays->Next()) cnts.push_back(relays->FieldByName("Cnt").AsInteger());
    return cnts;
}

// The result rows (Nbr) and relay teams (Nbr) stored under a heat's key.
struct TRowsAndTeams {
    std::vector<int32_t> Rows, Teams;
    bool operator==(const TRowsAndTeams&) const = default;
};

inline void PrintTo(const TRowsAndTeams& held, std::ostream* out) {
    *out << "{rows";
    for (const int32_t cnt : held.Rows) *out << " " << cnt;
    *out << ", teams";
    for (const int32_t cnt : held.Teams) *out << " " << cnt;
    *out << "}";
}

inline TRowsAndTeams RowsAndTeams(const THeatKey& heat) {
    TRowsAndTeams held{{}, StoredRelayCnts(heat)};
    for (const TStoredRow& row : StoredRows(heat)) held.Rows.push_back(row.Cnt);
    return held;
}

// The rows a results window shows, each as "Nbr Athlete Country":
// "1 TAMSEL, Orvin ARC | 2 ZELLER, Ann CAL".
inline std::string RowsWithAthletes(const TResultsEntryWindow& window) {
    QStringList shown;
    for (int i = 0; i < window.RowGrid().RowCount() && !window.Row(i).Cnt->text().isEmpty(); ++i)
        shown << QStringList{window.Row(i).Cnt->text(), window.Row(i).Athlete->text(), window.Row(i).Country->text()}
                     .join(' ');
    return shown.join(" | ").toStdString();
}

// The rows of View Results' grid, in the same words.
inline std::string RowsWithAthletes(const TViewResultsWindow& view) {
    QApplication::processEvents();
    const QAbstractItemModel& model = *view.RowsGrid().model();
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << QStringList{model.index(row, 0).data().toString(), model.index(row, 2).data().toString(),
                             model.index(row, 3).data().toString()}
                     .join(' ');
    return shown.join(" | ").toStdString();
}

inline bool HeatStored(const THeatKey& key) {
    TOwnTable heats("ResultsMaster", "key");
    return heats->FindKey(key.Values());
}

class EntryWindowTest : public EntryTest {
  protected:
    EntryWindowTest() : scope_(dialogs) {}

    void SetUp() override {
        EntryTest::SetUp();
        StartOnFixture();
        AddRows();
        module_.reset();
        core_ = std::make_unique<TApplicationCore>(Paths(), SecretBuffer(kDefaultDatabasePassword));
        core_->CreateDataModule();
        const TStartupOutcome outcome = core_->CreateMainWindow();
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
    }
    void TearDown() override {
        windows_.clear();
        core_.reset();
        EntryTest::TearDown();
    }

    // Rows a test adds to the fixture before the program's core opens it.
    virtual void AddRows() {}

    TDataMDL& Module() const { return core_->DataMDL(); }

    // Queues what a modal window does while shown: it is made the active
    // window, body works on it and gives its result, then the window that
    // was active before is active again.
    void QueueModal(std::function<int(QDialog&)> body) {
        dialogs.QueueModal([body = std::move(body)](QDialog& window) {
            QWidget* before = QApplication::activeWindow();
            int result = QDialog::Rejected;
            [&] { Activate(window); }();
            result = body(window);
            window.hide();
            if (before != nullptr) {
                QApplication::setActiveWindow(before);
                EXPECT_TRUE(QTest::qWaitForWindowActive(before));
            }
            return result;
        });
    }

    // Queues a modal window run in its own modal loop, as the program runs
    // it: once the window is the active one, body works on it; a window body
    // left open is closed with Cancel. The window that was active before is
    // made active again (unless it was closed meanwhile).
    void QueueModalLoop(std::function<void(QDialog&)> body) {
        dialogs.QueueModal([body = std::move(body)](QDialog& window) {
            QWidget* before = QApplication::activeWindow();
            QTimer::singleShot(0, &window, [&window, &body] {
                for (int i = 0; i < 500 && QApplication::activeWindow() != &window; ++i) QTest::qWait(10);
                EXPECT_EQ(QApplication::activeWindow(), &window);
                body(window);
                if (window.isVisible()) window.reject();
            });
            const int result = window.exec();
            if (before != nullptr && before->isVisible()) {
                before->activateWindow();
                QApplication::setActiveWindow(before);
                EXPECT_TRUE(QTest::qWaitForWindowActive(before));
            }
            return result;
        });
    }

    // Edit/Search Results: the Northern Games (and the event, when given)
    // searched, the heat `skip` places after the first found chosen in View
    // Results, and body run in the Results window on it.
    void OnResults(const QString& event, int skip, const std::function<void(TResultsWindow&)>& body) {
        if (search_ == nullptr) {
            search_ = &Keep(std::make_unique<TSearchResultsWindow>(*core_, nullptr));
            Activate(*search_);
        }
        for (const auto& [which, text] : {std::pair{TSearchResultsWindow::scGames, QString("northern")},
                                          std::pair{TSearchResultsWindow::scEvent, event}}) {
            TDBLookupComboPlus& combo = search_->Combo(which);
            combo.setFocus(Qt::MouseFocusReason);
            combo.selectAll();
            if (text.isEmpty()) Press(Qt::Key_Delete);
            Enter(text);
        }
        QueueModal([skip](QDialog& shown) {
            auto& view = dynamic_cast<TViewResultsWindow&>(shown);
            for (int i = 0; i < skip; ++i) view.Navigator().BtnClick(nbNext);
            QTest::mouseClick(&view.OkButton(), Qt::LeftButton);
            return view.result();
        });
        QueueModal([&body](QDialog& shown) {
            auto& results = dynamic_cast<TResultsWindow&>(shown);
            body(results);
            return results.result();
        });
        QTest::mouseClick(&search_->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(dialogs.AllAnswersUsed());
    }

    // Keeps a window until the test ends (before the core goes).
    template <class W>
    W& Keep(std::unique_ptr<W> window) {
        W& kept = *window;
        windows_.push_back(std::move(window));
        return kept;
    }

    // Shows a window and makes it the active one, as opening it would.
    static void Activate(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    // Tab (or Shift+Tab) as a person presses it: the press goes to the
    // focused control, the release to the one that has the focus then.
    static void Tab(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::Key key = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        QTest::keyPress(Focused(), key, modifiers);
        Release(key, modifiers);
    }
    // The release goes where the focus is now (nowhere when the key closed the window).
    static void Release(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        if (Focused() != nullptr) QTest::keyRelease(Focused(), key, modifiers);
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyPress(Focused(), key, modifiers);
        Release(key, modifiers);
    }
    static void Type(const QString& text) { qvx::testing::TypeText(Focused(), text); }
    // Types into the focused control and tabs on.
    static void Enter(const QString& text) {
        Type(text);
        Tab();
    }

    TScriptedDialogs dialogs;
    std::unique_ptr<TApplicationCore> core_;
    // The Search Results window OnResults opened, kept open between its calls.
    TSearchResultsWindow* search_ = nullptr;

  private:
    TDialogServiceScope scope_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

}  // namespace qvx::app::testing
