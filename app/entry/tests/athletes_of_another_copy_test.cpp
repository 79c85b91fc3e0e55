// A row shows its athlete's name also when another copy of the program (a
// real second process) made the athlete after this copy started: the rows'
// athlete boxes list the athletes mirror, which this copy filled at its
// start. In Add New Results (rows the other copy typed before it was
// killed), in View Results and in the Results window (a heat it stored),
// every row shows its athlete and its country, a country the other copy
// made included.
#include <gmock/gmock.h>

#include <string>

#include "app/core/tests/app_instance.h"
#include "app/entry/tests/unsaved_heat_fixture.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

class AthletesOfAnotherCopyTest : public UnsavedHeatTest {
  protected:
    // What the other copy made: two athletes and a country.
    struct TMadeThere {
        int32_t Orlando = 0, Brandt = 0, Newland = 0;
    };
    // The other copy makes ORLANDO Pia, BRANDT Kai and the country NEWLAND
    // (NEW), enters the heat in Add New Results and types row 1 (ORLANDO
    // for NEWLAND) and row 2 (BRANDT for ARCADIA).
    TMadeThere TypeRowsThere(AppInstance& other, const THeatKey& heat) const {
        TMadeThere made;
        made.Orlando = std::stoi(other.Value("add-athlete ORLANDO Pia"));
        made.Brandt = std::stoi(other.Value("add-athlete BRANDT Kai"));
        made.Newland = std::stoi(other.Value("add-country NEWLAND NEW"));
        EXPECT_EQ(other.Value(EnterHeatCommand(heat)), "1");
        EXPECT_EQ(other.Value("type-row 1 " + std::to_string(made.Newland) + " " +
                              std::to_string(made.Orlando)),
                  "1");
        EXPECT_EQ(other.Value("type-row 2 " + std::to_string(arc_) + " " + std::to_string(made.Brandt)),
                  "1");
        return made;
    }
    THeatKey Sprint2026(int32_t number) const { return Key(14, north26_, 1, "100M", 1, number); }

    const std::string rows_ = "1 ORLANDO, Pia NEW | 2 BRANDT, Kai ARC";
};

// The other copy types heat 2 with its own athletes and is killed. Here the
// same header: both rows show their athletes (and countries), also after a
// move to the second row, and Save Results stores them with those athletes.
TEST_F(AthletesOfAnotherCopyTest, AddNewResultsShowsTheAthletesOfRowsTypedThere) {
    const THeatKey heat = Sprint2026(2);
    AppInstance killed(dir_.File("data"));
    ASSERT_EQ(killed.Started(), "R 0");
    const TMadeThere made = TypeRowsThere(killed, heat);
    killed.Kill();

    TAddNewResultsWindow& window = Open();
    TypeHeader("northern 2026", "100 m", "men", "2");
    ASSERT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    ASSERT_EQ(Focused(), window.Row(0).Cnt);
    EXPECT_EQ(RowsWithAthletes(window), rows_);
    Press(Qt::Key_Down);
    ASSERT_EQ(Focused(), window.Row(1).Cnt);
    EXPECT_EQ(RowsWithAthletes(window), rows_);

    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.empty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_TRUE(HeatStored(heat));
    EXPECT_THAT(StoredRows(heat), ElementsAre(Field(&TStoredRow::Athlete, made.Orlando),
                                              Field(&TStoredRow::Athlete, made.Brandt)));
}

// The other copy stores heat 3 with its own athletes. Found by Search
// Results, the heat shows both athletes in View Results, and in the Results
// window opened on it from there, where the first row's athlete list opens
// on its athlete: Enter keeps him.
TEST_F(AthletesOfAnotherCopyTest, ViewResultsAndResultsShowTheAthletesOfAHeatStoredThere) {
    AppInstance other(dir_.File("data"));
    ASSERT_EQ(other.Started(), "R 0");
    const TMadeThere made = TypeRowsThere(other, Sprint2026(3));
    ASSERT_EQ(other.Value("save-heat"), "1");
    other.Quit();

    std::string inView, inResults;
    QString picked;
    QueueModal([&inView](QDialog& shown) {
        auto& view = dynamic_cast<TViewResultsWindow&>(shown);
        inView = RowsWithAthletes(view);
        QTest::mouseClick(&view.OkButton(), Qt::LeftButton);
        return view.result();
    });
    QueueModal([&inResults, &picked](QDialog& shown) {
        auto& results = dynamic_cast<TResultsWindow&>(shown);
        inResults = RowsWithAthletes(results);
        // The first row's athlete list opens on the row's athlete: Enter
        // there keeps him.
        TDBLookupComboPlus& athlete = *results.Row(0).Athlete;
        QTest::mouseClick(&athlete, Qt::LeftButton);
        Press(Qt::Key_Down, Qt::AltModifier);
        QWidget* list = QApplication::activePopupWidget();
        EXPECT_NE(list, nullptr) << "the list open";
        if (list != nullptr) QTest::keyClick(list, Qt::Key_Return);
        picked = athlete.text();
        return int(QDialog::Rejected);
    });
    TSearchResultsWindow& search = Keep(std::make_unique<TSearchResultsWindow>(*core_, nullptr));
    Activate(search);
    search.Combo(TSearchResultsWindow::scGames).setFocus(Qt::MouseFocusReason);
    Enter("northern");
    Enter("northern 2026");
    QTest::mouseClick(&search.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllAnswersUsed());
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join("|").toStdString();
    EXPECT_EQ(inView, rows_);
    EXPECT_EQ(inResults, rows_);
    EXPECT_EQ(picked, "ORLANDO, Pia");
    EXPECT_THAT(StoredRows(Sprint2026(3)), ElementsAre(Field(&TStoredRow::Athlete, made.Orlando),
                                                       Field(&TStoredRow::Athlete, made.Brandt)))
        << "the row keeps its athlete";
}

}  // namespace
}  // namespace qvx::app::testing
