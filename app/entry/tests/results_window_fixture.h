// The Results window's tests: the results-entry fixture with heat 2 of the
// men's 100 m (marks 10.25 and 10.31) and a row standing without its heat
// under heat 5 of the women's relay, and the Results window opened as the
// user opens it (Edit/Search Results, View Results, OK: the fixture's
// OnResults).
#pragma once

#include <gmock/gmock.h>

#include <QtGui/QCloseEvent>
#include <QtGui/QWindow>
#include <QtCore/QStringList>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/tests/app_instance.h"
#include "app/entry/results_windows.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "engine/access/table_component.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {

// The stored heat's Wind; "(no heat)" when it is not stored.
inline std::string StoredWind(const THeatKey& key) {
    TOwnTable heats("ResultsMaster", "key");
    if (!heats->FindKey(key.Values())) return "(no heat)";
    return heats->FieldByName("Wind").AsString();
}

// What stands under a heat's key: the heat stored, its result rows (Nbr and
// country) and its relay teams (Nbr).
struct THeld {
    bool Heat = false;
    std::vector<std::pair<int32_t, int32_t>> Rows;
    std::vector<int32_t> Teams;
    bool operator==(const THeld&) const = default;
};

inline void PrintTo(const THeld& held, std::ostream* out) {
    *out << "{heat " << held.Heat << ", rows";
    for (const auto& [cnt, country] : held.Rows) *out << " " << cnt << ":" << country;
    *out << ", teams";
    for (const int32_t cnt : held.Teams) *out << " " << cnt;
    *out << "}";
}

inline THeld Held(const THeatKey& key) {
    THeld held{HeatStored(key), {}, StoredRelayCnts(key)};
    for (const TStoredRow& row : StoredRows(key)) held.Rows.emplace_back(row.Cnt, row.Country);
    return held;
}

class ResultsWindowTest : public EntryWindowTest {
  protected:
    // Heat 2 of the men's 100 m with marks; a row standing without its heat
    // under heat 5 of the women's relay.
    void AddRows() override {
        heat2_ = Key(14, north25_, 1, "100M", 1, 2);
        AddHeat(heat2_);
        AddResult(heat2_, 1, arc_, tamsel_, "10.25");
        AddResult(heat2_, 2, cal_, zeller_, "10.31");
        AddResult(Key(14, north25_, 2, "4X100", 1, 5), 1, dun_);
    }
    // Types text anew into a box of the window and tabs on.
    static void Retype(QWidget& box, const QString& text) {
        box.setFocus(Qt::MouseFocusReason);
        if (auto* edit = dynamic_cast<QLineEdit*>(&box)) edit->selectAll();
        Enter(text);
    }
    static void Post(TResultsWindow& results) {
        QTest::mouseClick(results.HeatNavigator().Button(nbPost), Qt::LeftButton);
    }

    // The rows the window shows, each as "Nbr Country Mark", one after
    // another: "1 ARC 10.25 | 2 CAL 10.31".
    static std::string ShownRows(const TResultsWindow& results) {
        QStringList shown;
        for (int i = 0; i < 8 && !results.Row(i).Cnt->text().isEmpty(); ++i)
            shown << QString("%1 %2 %3").arg(results.Row(i).Cnt->text(), results.Row(i).Country->text(),
                                             results.Row(i).Mark->text());
        return shown.join(" | ").toStdString();
    }

    // The women's relay as the fixture stores it.
    THeld RelayHeat() const { return {true, {{1, arc_}, {2, cal_}}, {1, 2}}; }

    THeatKey heat2_;
};

// The same with another copy of the program, a real second process on the
// same data folder, started for each test.
class ResultsWindowWithOtherCopyTest : public ResultsWindowTest {
  protected:
    void SetUp() override {
        ResultsWindowTest::SetUp();
        if (HasFatalFailure()) return;
        other_ = std::make_unique<AppInstance>(dir_.File("data"));
        ASSERT_EQ(other_->Started(), "R 0");
    }
    void TearDown() override {
        if (other_) other_->Quit();
        ResultsWindowTest::TearDown();
    }
    // A command of the other copy's that answers 1.
    void Other(const std::string& command) { ASSERT_EQ(other_->Value(command), "1") << command; }

    std::unique_ptr<AppInstance> other_;
};

// How the user closes the window. The window system's close request is what
// both the close box and Alt+F4 send.
enum class TResultsClosing { Escape, CloseRequest };

inline void CloseResults(TResultsClosing way, QDialog& window) {
    if (way == TResultsClosing::Escape) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        return;
    }
    QCloseEvent close;
    QCoreApplication::sendEvent(window.windowHandle(), &close);
}

}  // namespace qvx::app::testing
