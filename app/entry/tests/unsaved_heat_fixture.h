// The fixture of Add New Results' tests on what becomes of a heat's rows:
// the results-entry fixture with rows a killed program left without their
// heat (the women's relay of Northern 2026, heats 1 and 2: row 1 with its
// team and row 2), the window opened, a header typed as a person types it,
// and the ways of closing it.
#pragma once

#include <gmock/gmock.h>

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QWindow>

#include <memory>
#include <string>

#include "app/entry/relay_team_window.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "app/main_window.h"
#include "platform/ui/db_edit.h"

namespace qvx::app::testing {

inline const QString kExists = "CAN'T PROCEED!!! Record already exists\r\nTo make changes use the Edit/Search Results menu";

// How the user closes the window. The window system's close request is what
// both the close box and Alt+F4 send.
enum class TClosing { Escape, CloseBox, ProgramQuit };

inline const char* ClosingName(TClosing way) {
    switch (way) {
        case TClosing::Escape: return "Escape";
        case TClosing::CloseBox: return "close box";
        case TClosing::ProgramQuit: return "the program's quit";
    }
    return "";
}

// Ends the window's modal loop however a case's body ends, so that a
// failing case cannot leave it running (without asking anything).
struct TEndsModalLoop {
    QDialog& Window;
    ~TEndsModalLoop() {
        if (Window.isVisible()) Window.done(QDialog::Rejected);
    }
};

class UnsavedHeatTest : public EntryWindowTest {
  protected:
    // Rows without their heat, as a program killed before Save Results left
    // them: the women's relay of Northern 2026, row 1 with its team and row 2.
    void AddRows() override {
        for (const int32_t heat : {1, 2}) {
            const THeatKey key = Key(14, north26_, 2, "4X100", 1, heat);
            AddResult(key, 1, cal_);
            AddRelay(key, 1, quennart_, cal_);
            AddResult(key, 2, arc_);
        }
    }
    TAddNewResultsWindow& Open() {
        TAddNewResultsWindow& window = Keep(std::make_unique<TAddNewResultsWindow>(*core_, nullptr));
        Activate(window);
        return window;
    }
    // Types the header from the games combo and tabs into the first row.
    static void TypeHeader(const QString& championship, const QString& event, const QString& category,
                           const QString& heat) {
        Enter("nor");
        Enter(championship);
        Enter(event);
        Enter(category);
        Enter("fin");
        Enter(heat);
        Tab();  // no date
        Tab();  // no wind
        Tab();  // no comments
    }
    // Types a row from its Nbr (its Position the same) to its comments,
    // which posts it.
    static void TypeRow(const QString& cnt, const QString& athlete, const QString& mark) {
        Enter(cnt);
        Enter(cnt);
        Enter(athlete);
        Tab();
        Enter(mark);
    }
    // Types a relay team's row from its Nbr (its Position the same) to its
    // comments: no athlete, the country typed, the mark. The Tab into the
    // comments posts it and opens Relay Team Details (queued by the caller).
    static void TypeTeamRow(TResultsEntryWindow& window, int panel, const QString& cnt, const QString& country,
                            const QString& mark) {
        ASSERT_EQ(Focused(), window.Row(panel).Cnt);
        Enter(cnt);
        Enter(cnt);
        Tab();  // a team's row has no athlete
        ASSERT_EQ(Focused(), window.Row(panel).Country);
        window.Row(panel).Country->selectAll();
        Enter(country);
        Enter(mark);
    }
    // Queues Relay Team Details with its first runner typed, then OK.
    void QueueTeam(const QString& runner) {
        QueueModal([runner](QDialog& shown) {
            auto& relay = dynamic_cast<TRelayTeamWindow&>(shown);
            Type(runner);
            Tab();
            QTest::mouseClick(&relay.OkButton(), Qt::LeftButton);
            return relay.result();
        });
    }
    // Heat `number` of the men's 100 m final of Northern 2026 typed with rows
    // 1 (ZELLER, 10.50) and 2 (TAMSEL, 10.60), both posted, then its number
    // changed to `renumbered`.
    static void TypeTwoRowsAndRenumber(TAddNewResultsWindow& window, int32_t number, int32_t renumbered) {
        TypeHeader("northern 2026", "100 m", "men", QString::number(number));
        TypeRow("1", "zel", "10.50");
        Press(Qt::Key_Down);
        TypeRow("2", "tam", "10.60");
        RetypeHeatNumber(window, QString::number(renumbered));
    }
    // From a row's control back to the heat number (within a bound: a
    // warning that sends the focus back to the games combo must not keep a
    // failing test going round).
    static void BackToHeatNumber(TAddNewResultsWindow& window) {
        Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        for (int tabs = 0; tabs < 40 && Focused() != &window.HeatNumberEdit() && window.isAncestorOf(Focused()); ++tabs)
            Tab(Qt::ShiftModifier);
        ASSERT_EQ(Focused(), &window.HeatNumberEdit());
    }
    // From a row's control back to the heat number, typed anew and left.
    static void RetypeHeatNumber(TAddNewResultsWindow& window, const QString& heat) {
        BackToHeatNumber(window);
        if (::testing::Test::HasFatalFailure()) return;
        window.HeatNumberEdit().selectAll();
        Enter(heat);
    }
    static void Close(TClosing way, QDialog& window, TMainWindow& main) {
        switch (way) {
            case TClosing::Escape: Press(Qt::Key_Escape); break;
            case TClosing::CloseBox: {
                QCloseEvent close;
                QCoreApplication::sendEvent(window.windowHandle(), &close);
                break;
            }
            case TClosing::ProgramQuit: main.ExitAction().trigger(); break;
        }
    }
};

}  // namespace qvx::app::testing
