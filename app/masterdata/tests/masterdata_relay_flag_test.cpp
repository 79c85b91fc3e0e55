// The Events window: "Relay?" of an event under which result rows stand is
// not changed, however the post comes (the navigator's Post, a move to
// another row, closing the window): the rows of a relay event are relay
// teams, another event's athletes' rows, and the flag would turn each into
// the other. Refused in words before anything is stored, the change stays on
// screen to be undone. Rows typed in Add New Results of another copy of the
// program (a real second process), not yet saved, count as well; once that
// copy drops them the flag changes. An event without rows, and "Race?",
// change freely.
#include <gmock/gmock.h>

#include <QtWidgets/QToolButton>

#include <string>

#include "app/closing_question.h"
#include "app/core/tests/app_instance.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"

namespace qvx::app::testing {
namespace {

enum class TFlagPost { Button, Move, Close };

const char* FlagPostName(TFlagPost way) {
    switch (way) {
        case TFlagPost::Button: return "post button";
        case TFlagPost::Move: return "a move";
        case TFlagPost::Close: return "closing the window";
    }
    return "";
}

struct TFlagCase {
    const char* What;
    const char* Event;
    int Column;           // 2 "Race?", 3 "Relay?"
    const char* Refusal;  // nullptr: the change is stored
};

class MasterDataRelayFlagTest : public MasterDataWindowTest {
  protected:
    static bool StoredFlag(const char* event, const char* field) {
        TOwnTable events("Events", "key");
        EXPECT_TRUE(events->FindKey({Variant(event)})) << event;
        return events->FieldByName(field).AsBoolean();
    }
    static const char* FieldOf(int column) { return column == 2 ? "IsRace" : "IsRelay"; }

    // Opens the Events window on the event, toggles the column's flag with
    // Space, and posts the change the way given. Returns the window.
    TEventsWindow& ToggleAndPost(const TFlagCase& c, TFlagPost way) {
        TEventsWindow& window = Open<TEventsWindow>();
        EXPECT_TRUE(Module().Events().Locate("Code", Variant(c.Event), {}));
        Settle();
        TDBGrid& grid = window.Grid();
        grid.setFocus();
        grid.setCurrentIndex(grid.Model().index(grid.Model().CurrentRow(), c.Column));
        QTest::keyClick(&grid, Qt::Key_Space);
        EXPECT_EQ(Module().Events().State(), dsEdit);
        switch (way) {
            case TFlagPost::Button:
                QTest::mouseClick(window.Navigator().Button(nbPost), Qt::LeftButton);
                break;
            case TFlagPost::Move: {
                TDBNavigator& navigator = window.Navigator();
                QTest::mouseClick(navigator.Button(navigator.Button(nbFirst)->isEnabled() ? nbFirst : nbLast),
                                  Qt::LeftButton);
                break;
            }
            case TFlagPost::Close: window.close(); break;
        }
        Settle();
        return window;
    }

    // Checks the case toggled and posted every way: refused in words with
    // the flag stored as it was, or stored.
    void ExpectToggled(const TFlagCase& c) {
        for (const TFlagPost way : {TFlagPost::Button, TFlagPost::Move, TFlagPost::Close}) {
            if (c.Refusal == nullptr && way != TFlagPost::Button) continue;
            SCOPED_TRACE(std::string(c.What) + ", " + FlagPostName(way));
            const bool before = StoredFlag(c.Event, FieldOf(c.Column));
            dialogs.ClearShown();
            TEventsWindow& window = ToggleAndPost(c, way);
            if (c.Refusal == nullptr) {
                EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
                EXPECT_EQ(StoredFlag(c.Event, FieldOf(c.Column)), !before);
                // Toggled back, for the next case.
                ToggleAndPost(c, TFlagPost::Button);
                EXPECT_EQ(StoredFlag(c.Event, FieldOf(c.Column)), before);
            } else {
                EXPECT_EQ(StoredFlag(c.Event, FieldOf(c.Column)), before) << "the flag stays as stored";
                if (way == TFlagPost::Close) {
                    // Closing names the refusal and asks; the double's Yes drops the change.
                    EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromLatin1(c.Refusal) + "\r\n\r\n" +
                                                              QString::fromLatin1(kDropChangeQuestion)});
                    EXPECT_EQ(Module().Events().State(), dsBrowse);
                } else {
                    EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromLatin1(c.Refusal)});
                    EXPECT_EQ(Module().Events().State(), dsEdit) << "the change stays, to be undone";
                    EXPECT_EQ(Module().Events().FieldByName(FieldOf(c.Column)).AsBoolean(), !before);
                    TDBGrid& grid = window.Grid();
                    EXPECT_EQ(grid.Model().data(grid.Model().index(grid.Model().CurrentRow(), c.Column),
                                                Qt::CheckStateRole)
                                  .toInt(),
                              before ? Qt::Unchecked : Qt::Checked)
                        << "the grid shows what was typed";
                    QTest::mouseClick(window.Navigator().Button(nbCancel), Qt::LeftButton);
                    EXPECT_EQ(Module().Events().State(), dsBrowse);
                }
            }
            windows.clear();
        }
    }
};

TEST_F(MasterDataRelayFlagTest, RelayIsNotChangedUnderRowsHoweverThePostComes) {
    // A heat of the 4 x 400 without rows.
    AddHeat(Key(14, north26_, 2, "4X400", 1, 1));
    const TFlagCase cases[] = {
        {"a relay with a heat's teams", "4X100", 3,
         "Results have been found for event code 4X100\r\nThey are relay teams, so it stays a relay event.\r\n"
         "Changing \"Relay?\" is NOT allowed."},
        {"an event with a heat's rows", "100M", 3,
         "Results have been found for event code 100M\r\nThey are not relay teams, so it cannot become a relay "
         "event.\r\nChanging \"Relay?\" is NOT allowed."},
        {"\"Race?\" of an event with rows", "100M", 2, nullptr},
        {"a relay whose heat has no rows", "4X400", 3, nullptr},
        {"an event with neither heats nor rows", "HJ", 3, nullptr},
    };
    for (const TFlagCase& c : cases) ExpectToggled(c);
}

// Rows another copy types in Add New Results, its heat not saved: the rows
// count, until that copy's Cancel Results drops them.
TEST_F(MasterDataRelayFlagTest, RowsAnotherCopyIsTypingKeepTheFlagUntilTheyAreDropped) {
    AppInstance other(Paths().DataDir());
    ASSERT_EQ(other.Started(), "R 0");
    ASSERT_EQ(other.Value(EnterHeatCommand(Key(14, north26_, 1, "200M", 1, 1))), "1");
    ASSERT_EQ(other.Value("type-row 1 " + std::to_string(arc_)), "1");
    ExpectToggled({"an event with rows typed in another copy", "200M", 3,
                   "Results have been found for event code 200M\r\nThey are not relay teams, so it cannot "
                   "become a relay event.\r\nChanging \"Relay?\" is NOT allowed."});

    ASSERT_EQ(other.Value("cancel-heat"), "1");
    ExpectToggled({"the other copy's rows dropped", "200M", 3, nullptr});
    other.Quit();
}

}  // namespace
}  // namespace qvx::app::testing
