// The heat number's caption follows the heat's event however the event
// comes, as the user brings it: typed, picked in the combo's open list by
// keys or by a click, left as it was while other header boxes change, a new
// heat after Save or Cancel Results, another heat opened, a change cancelled,
// a corrected key refused, the last heat deleted. " Heat No" for a race,
// "Group No" otherwise; Add New Results shows "      No" until the event is
// chosen. Every caption is shown whole, whatever caption stood before.
#include <gmock/gmock.h>

#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <vector>

#include "app/entry/results_windows.h"
#include "app/entry/tests/entry_window_fixture.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/lookup_popup.h"

namespace qvx::app::testing {
namespace {

// One way the event comes, and the caption it must bring.
template <class W>
struct TCaptionStep {
    const char* Way;
    std::function<void(W&)> Do;
    QString Caption;
};

class HeatNumberCaptionTest : public EntryWindowTest {
  protected:
    // A high-jump group of Northern 2025 (men, final, 1), without results:
    // the field event's heat.
    void AddRows() override {
        jump_ = Key(14, north25_, 1, "HJ", 1, 1);
        AddHeat(jump_);
    }

    // Runs the steps in order; after each, the caption shown and its width.
    template <class W>
    static void Follow(W& window, const std::vector<TCaptionStep<W>>& steps) {
        for (const TCaptionStep<W>& step : steps) {
            SCOPED_TRACE(step.Way);
            step.Do(window);
            ExpectCaption(window, step.Caption);
        }
    }
    // The caption's text, and all of it in the room the label is shown in
    // (once the layout has taken up the change, as it does before painting).
    static void ExpectCaption(const TResultsEntryWindow& window, const QString& caption) {
        QApplication::processEvents();
        const QLabel& label = window.HeatNumberLabel();
        EXPECT_EQ(label.text().toStdString(), caption.toStdString());
        EXPECT_GE(label.contentsRect().width(), QFontMetrics(label.font()).horizontalAdvance(label.text()))
            << "the caption is cut";
    }

    // The window's font (the user's or the desktop's) twice as large: the
    // captions that come after it are measured in it.
    static void Enlarge(TResultsEntryWindow& window) {
        QFont font = window.font();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 2);
        else
            font.setPixelSize(font.pixelSize() * 2);
        const int before = QFontMetrics(window.HeatNumberLabel().font()).height();
        window.setFont(font);
        EXPECT_GT(QFontMetrics(window.HeatNumberLabel().font()).height(), before) << "the caption's font grew";
    }

    // The event box's list opened (Alt+Down) and text typed while it shows:
    // the row found is the list's current row.
    static TDBGrid& OpenEventList(TResultsEntryWindow& window, const QString& typed) {
        TDBLookupComboPlus& event = window.HeaderCombo(TResultsEntryWindow::hcEvent);
        event.setFocus(Qt::MouseFocusReason);
        event.selectAll();
        Press(Qt::Key_Down, Qt::AltModifier);
        QApplication::processEvents();
        auto* list = dynamic_cast<TLookupPopup*>(QApplication::activePopupWidget());
        EXPECT_NE(list, nullptr) << "the list is open";
        QTest::keyClicks(list, typed);
        return list->Grid();
    }
    // Picked in the open list by Enter; the focus stays in the box.
    static void PickByKeys(TResultsEntryWindow& window, const QString& typed) {
        OpenEventList(window, typed);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        EXPECT_EQ(Focused(), &window.HeaderCombo(TResultsEntryWindow::hcEvent));
    }
    // Picked by a click on the list's row of that title.
    static void PickByClick(TResultsEntryWindow& window, const QString& title) {
        TDBGrid& grid = OpenEventList(window, "");
        for (int row = 0; row < grid.Model().rowCount(); ++row) {
            const QModelIndex index = grid.Model().index(row, 0);
            if (index.data().toString() != title) continue;
            grid.scrollTo(index);
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
            EXPECT_EQ(window.HeaderCombo(TResultsEntryWindow::hcEvent).text(), title);
            return;
        }
        ADD_FAILURE() << "no row " << title.toStdString() << " in the list";
    }
    // A header box's text typed anew, then Tab.
    static void Retype(TResultsEntryWindow& window, TResultsEntryWindow::THeaderCombo which, const QString& text) {
        TDBLookupComboPlus& combo = window.HeaderCombo(which);
        combo.setFocus(Qt::MouseFocusReason);
        combo.selectAll();
        Enter(text);
    }

    THeatKey jump_;
};

TEST_F(HeatNumberCaptionTest, AddNewResultsCaptionFollowsTheEventHoweverItComes) {
    using W = TAddNewResultsWindow;
    W& window = Keep(std::make_unique<W>(*core_, nullptr));
    Activate(window);
    Follow<W>(window,
              {
                  {"opened: no event chosen", [](W&) {}, "      No"},
                  {"the window's font made larger", [](W& w) { Enlarge(w); }, "      No"},
                  {"the games and championship typed, no event yet",
                   [](W&) {
                       Enter("nor");
                       Enter("northern 2026");
                   },
                   "      No"},
                  {"typed and tabbed: 4 x 100 Metres Relay", [](W&) { Enter("4 x 100"); }, " Heat No"},
                  {"picked in the list by a click: 100 Metres", [](W& w) { PickByClick(w, "100 Metres"); },
                   " Heat No"},
                  {"the championship changed after the event",
                   [](W& w) { Retype(w, TResultsEntryWindow::hcChampionship, "northern 2025"); }, " Heat No"},
                  {"picked in the list by keys: High Jump", [](W& w) { PickByKeys(w, "high"); }, "Group No"},
                  {"the games left after the event",
                   [](W& w) {
                       w.HeaderCombo(TResultsEntryWindow::hcGames).setFocus(Qt::MouseFocusReason);
                       Tab();
                       Tab();
                   },
                   "Group No"},
                  {"Save Results: the next heat, no event chosen",
                   [this](W& w) {
                       Retype(w, TResultsEntryWindow::hcCategory, "men");
                       Enter("fin");
                       Enter("3");
                       QTest::mouseClick(&w.SaveButton(), Qt::LeftButton);
                       EXPECT_TRUE(HeatStored(Key(14, north25_, 1, "HJ", 1, 3)));
                   },
                   "      No"},
                  {"typed into the next heat: 400 Metres", [](W&) { Enter("400 m"); }, " Heat No"},
                  {"Cancel Results: the next heat, no event chosen",
                   [](W& w) { QTest::mouseClick(&w.CancelButton(), Qt::LeftButton); }, "      No"},
              });
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_THAT(dialogs.Messages(), ::testing::IsEmpty());
}

TEST_F(HeatNumberCaptionTest, ResultsCaptionFollowsTheEventHoweverItComes) {
    using W = TResultsWindow;
    const auto click = [](W& w, TNavigateBtn button) {
        QTest::mouseClick(w.HeatNavigator().Button(button), Qt::LeftButton);
    };
    OnResults("", 0, [](W& w) { Follow<W>(w, {{"opened on a race's heat: 100 Metres", [](W&) {}, " Heat No"}}); });
    OnResults("high", 0, [this, click](W& w) {
        Follow<W>(
            w,
            {
                {"opened on another heat: the high jump", [](W&) {}, "Group No"},
                {"the window's font made larger", [](W& w) { Enlarge(w); }, "Group No"},
                {"typed and tabbed: 100 Metres", [](W& w) { Retype(w, TResultsEntryWindow::hcEvent, "100 m"); },
                 " Heat No"},
                {"the heat's Cancel edit", [click](W& w) { click(w, nbCancel); }, "Group No"},
                {"picked in the list by keys: 400 Metres", [](W& w) { PickByKeys(w, "400 m"); }, " Heat No"},
                {"picked in the list by a click: High Jump", [](W& w) { PickByClick(w, "High Jump"); }, "Group No"},
                {"a corrected key refused (the sprint's): the event typed stays",
                 [this, click](W& w) {
                     Retype(w, TResultsEntryWindow::hcEvent, "100 m");
                     click(w, nbPost);
                     EXPECT_EQ(dialogs.Messages().size(), 1) << "refused";
                     EXPECT_TRUE(HeatStored(jump_));
                 },
                 " Heat No"},
                {"the heat's Cancel edit after the refusal", [click](W& w) { click(w, nbCancel); }, "Group No"},
                {"the last heat found deleted: a new heat, no event",
                 [this, click](W& w) {
                     dialogs.QueueAnswer(TMsgAnswer::Ok);
                     click(w, nbDelete);
                     EXPECT_FALSE(HeatStored(jump_));
                 },
                 "Group No"},
                {"typed into the new heat: 400 Metres",
                 [](W& w) { Retype(w, TResultsEntryWindow::hcEvent, "400 m"); }, " Heat No"},
            });
    });
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_EQ(dialogs.Messages(), (QStringList{CaptionText(kHeatKeyTakenMessage), "Delete record?"}));
}

}  // namespace
}  // namespace qvx::app::testing
