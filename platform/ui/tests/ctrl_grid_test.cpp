// The control grid: row panels from one template show consecutive records;
// entering another row moves the dataset there, posting a changed row; Tab
// walks a row, Up and Down change the record, Down on the last appends when
// inserts are allowed; the owner can swallow Enter.
#include <QtWidgets/QHBoxLayout>

#include "platform/ui/db_ctrl_grid.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/lookup_combo.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

struct Rows : TestTable {
    Rows() : TestTable({{"Id", ftInteger, 0, true}, {"Name", ftString, 20}, {"Mark", ftString, 10}}) {
        for (int i = 1; i <= 5; ++i) rows->Put({i, "name" + std::to_string(i), "m" + std::to_string(i)});
        ds->OnNewRecord = [this](TDataSet&) { Field("Id").SetAsInteger(static_cast<int32_t>(100 + rows->Rows.size())); };
        ds->Open();
    }
};

class CtrlGrid : public UiTest {
  protected:
    Rows table;
    TDBCtrlGrid* grid = nullptr;

    void Build(int rows = 3) {
        grid = Add(new TDBCtrlGrid);
        grid->SetDataSource(table.source);
        grid->Build(rows, [this](TDBCtrlGridRow& panel, int) {
            auto* layout = new QHBoxLayout(&panel);
            for (const char* field : {"Name", "Mark"}) {
                auto* edit = new TDBEdit(&panel);
                edit->SetDataSource(table.source);
                edit->SetDataField(field);
                layout->addWidget(edit);
            }
        });
        Show();
    }
    TDBEdit* Edit(int row, int column) { return static_cast<TDBEdit*>(grid->Row(row).Controls()[static_cast<size_t>(column)]); }
    std::string Stored(int32_t key) {
        const auto& image = table.rows->Rows.at(key);
        return std::string(reinterpret_cast<const char*>(image.data() + table.rows->Offsets[1]));
    }
};

TEST_F(CtrlGrid, AGridOfLookupCombosGoesWithItsRows) {
    TestTable list({{"Code", ftInteger, 0, true}, {"Name", ftString, 20}});
    list.rows->Put({1, "one"});
    list.ds->Open();
    grid = Add(new TDBCtrlGrid);
    grid->SetDataSource(table.source);
    grid->Build(3, [&](TDBCtrlGridRow& panel, int) {
        auto* layout = new QHBoxLayout(&panel);
        auto* combo = new TDBLookupComboPlus(&panel);
        combo->SetDataSource(table.source);
        combo->SetDataField("Id");
        combo->SetListSource(list.source);
        combo->SetKeyField("Code");
        combo->SetListField("Name");
        layout->addWidget(combo);
    });
    Show();
    // Each combo leaves its list source while its row panel is being
    // destroyed; it must not read the row any more (the sanitizer's check).
    delete grid;
    grid = nullptr;
}

TEST_F(CtrlGrid, PanelsShowConsecutiveRecordsAndTheActiveOne) {
    Build();
    EXPECT_EQ(Edit(0, 0)->text(), "name1");
    EXPECT_EQ(Edit(1, 0)->text(), "name2");
    EXPECT_EQ(Edit(2, 1)->text(), "m3");
    EXPECT_EQ(grid->ActiveRow(), 0);
    table.ds->MoveBy(3);  // the window scrolls: records 2 3 4, the last active
    EXPECT_EQ(Edit(0, 0)->text(), "name2");
    EXPECT_EQ(Edit(2, 0)->text(), "name4");
    EXPECT_EQ(grid->ActiveRow(), 2);
}

TEST_F(CtrlGrid, EnteringAnotherRowMakesItsRecordActive) {
    Build();
    Edit(2, 1)->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(table.Key(), 3);
    EXPECT_EQ(grid->ActiveRow(), 2);
    EXPECT_TRUE(Edit(2, 1)->hasFocus());
}

TEST_F(CtrlGrid, MovingToAnotherRowPostsTheChangedRow) {
    Build();
    Edit(0, 0)->setFocus();
    Edit(0, 0)->selectAll();
    QTest::keyClicks(Edit(0, 0), "changed");
    EXPECT_EQ(table.ds->State(), dsEdit);
    Edit(1, 0)->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(table.ds->State(), dsBrowse);
    EXPECT_EQ(Stored(1), "changed");
    EXPECT_EQ(table.Key(), 2);
    EXPECT_EQ(Edit(0, 0)->text(), "changed");
}

TEST_F(CtrlGrid, TabWalksTheRowAndWrapsWithinIt) {
    Build();
    Edit(1, 0)->setFocus(Qt::MouseFocusReason);
    Edit(1, 0)->selectAll();
    QTest::keyClicks(Edit(1, 0), "typed");
    QTest::keyClick(Edit(1, 0), Qt::Key_Tab);
    EXPECT_TRUE(Edit(1, 1)->hasFocus());
    EXPECT_EQ(table.Field("Name").AsString(), "typed");  // leaving wrote the field
    QTest::keyClick(Edit(1, 1), Qt::Key_Tab);
    EXPECT_TRUE(Edit(1, 0)->hasFocus());
    QTest::keyClick(Edit(1, 0), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(Edit(1, 1)->hasFocus());
    EXPECT_EQ(table.Key(), 2);
}

TEST_F(CtrlGrid, UpAndDownChangeTheRecordKeepingTheColumn) {
    Build();
    Edit(0, 1)->setFocus();
    QTest::keyClick(Edit(0, 1), Qt::Key_Down);
    EXPECT_EQ(table.Key(), 2);
    EXPECT_TRUE(Edit(1, 1)->hasFocus());
    QTest::keyClick(Edit(1, 1), Qt::Key_Down);
    QTest::keyClick(Edit(2, 1), Qt::Key_Down);  // scrolls: the last panel stays active
    EXPECT_EQ(table.Key(), 4);
    EXPECT_TRUE(Edit(2, 1)->hasFocus());
    EXPECT_EQ(Edit(2, 0)->text(), "name4");
    QTest::keyClick(Edit(2, 1), Qt::Key_Up);
    EXPECT_EQ(table.Key(), 3);
    EXPECT_TRUE(Edit(1, 1)->hasFocus());
}

// A record inserted in the second row sorts last when it is posted: the
// focus goes with it to the same column of its new row, and what is typed
// next changes that record; a delete that closes the rows up moves it too.
TEST_F(CtrlGrid, TheFocusGoesWithTheRecordWhenItsRowChanges) {
    Build(6);
    Edit(1, 0)->setFocus(Qt::MouseFocusReason);
    table.ds->Insert();
    ASSERT_EQ(grid->ActiveRow(), 1);
    QTest::keyClicks(Edit(1, 0), "new");
    table.ds->Post();
    const int32_t inserted = table.Key();
    EXPECT_EQ(inserted, 105);
    EXPECT_EQ(grid->ActiveRow(), 5);
    EXPECT_TRUE(Edit(5, 0)->hasFocus());
    QTest::keyClicks(Edit(5, 0), "er");
    table.ds->Post();
    EXPECT_EQ(Stored(inserted), "newer");
    EXPECT_EQ(Stored(2), "name2");
    // The last record deleted: the one before it is active, and has the focus.
    table.ds->Delete();
    EXPECT_EQ(grid->ActiveRow(), 4);
    EXPECT_TRUE(Edit(4, 0)->hasFocus());
}

TEST_F(CtrlGrid, DownOnTheLastRecordAppendsOneWhenInsertsAreAllowed) {
    Build();
    table.ds->Last();
    int active = grid->ActiveRow();
    Edit(active, 0)->setFocus();
    QTest::keyClick(Edit(active, 0), Qt::Key_Down);
    EXPECT_EQ(table.ds->State(), dsInsert);
    EXPECT_EQ(grid->ActiveRow(), 2);
    EXPECT_EQ(Edit(2, 0)->text(), "");
    EXPECT_EQ(Edit(1, 0)->text(), "name5");
    QTest::keyClick(Edit(2, 0), Qt::Key_Down);  // an untouched new record appends no other
    EXPECT_EQ(table.ds->State(), dsInsert);
    QTest::keyClicks(Edit(2, 0), "new");
    QTest::keyClick(Edit(2, 0), Qt::Key_Down);  // posted, and the next one started
    EXPECT_EQ(table.rows->Rows.size(), 6u);
    EXPECT_EQ(table.ds->State(), dsInsert);
    QTest::keyClick(Edit(2, 0), Qt::Key_Up);  // the untouched one is dropped
    EXPECT_EQ(table.ds->State(), dsBrowse);
    EXPECT_EQ(table.Field("Name").AsString(), "new");
}

TEST_F(CtrlGrid, NoAppendWhenInsertsAreNotAllowed) {
    Build();
    grid->AllowInsert = false;
    table.ds->Last();
    int active = grid->ActiveRow();
    Edit(active, 0)->setFocus();
    QTest::keyClick(Edit(active, 0), Qt::Key_Down);
    EXPECT_EQ(table.ds->State(), dsBrowse);
    EXPECT_EQ(table.Key(), 5);
}

TEST_F(CtrlGrid, TheOwnerCanSwallowEnter) {
    Build();
    std::vector<int> seen;
    grid->OnKeyDown = [&](QKeyEvent& key, bool& handled) {
        seen.push_back(key.key());
        handled = key.key() == Qt::Key_Return;
    };
    Edit(0, 0)->setFocus();
    Edit(0, 0)->selectAll();
    QTest::keyClicks(Edit(0, 0), "x");
    QTest::keyClick(Edit(0, 0), Qt::Key_Return);  // an edit's Enter would write the field
    EXPECT_EQ(table.Field("Name").AsString(), "name1");
    EXPECT_EQ(seen.back(), Qt::Key_Return);
}

TEST_F(CtrlGrid, PanelsPastTheRecordsAreDisabled) {
    table.rows->Rows.clear();
    table.ds->Close();
    table.ds->Open();
    Build();
    EXPECT_TRUE(grid->Row(0).isEnabled());  // typing there inserts
    EXPECT_FALSE(grid->Row(1).isEnabled());
    Edit(0, 0)->setFocus();
    QTest::keyClicks(Edit(0, 0), "first");
    EXPECT_EQ(table.ds->State(), dsInsert);
    table.ds->Post();
    EXPECT_EQ(table.rows->Rows.size(), 1u);
}

TEST_F(CtrlGrid, ACombosOtherRowsShowTheirValuesWithoutMovingTheLookupDataSet) {
    TestTable athletes({{"Code", ftInteger, 0, true}, {"LastFirst", ftString, 50}});
    athletes.rows->Put({7, "TAMSEL, Orvin"});
    athletes.rows->Put({8, "ZOLA, Bea"});
    athletes.ds->Open();
    TestTable results({{"Id", ftInteger, 0, true}, {"Athlete", ftInteger}});
    results.rows->Put({1, 8});
    results.rows->Put({2, 7});
    results.rows->Put({3, 8});
    results.ds->Open();
    grid = Add(new TDBCtrlGrid);
    grid->SetDataSource(results.source);
    std::vector<TDBLookupComboPlus*> combos;
    grid->Build(3, [&](TDBCtrlGridRow& panel, int) {
        auto* layout = new QHBoxLayout(&panel);
        auto* combo = new TDBLookupComboPlus(&panel);
        combo->SetListSource(athletes.source);
        combo->SetKeyField("Code");
        combo->SetListField("LastFirst");
        combo->SetDataSource(results.source);
        combo->SetDataField("Athlete");
        layout->addWidget(combo);
        combos.push_back(combo);
    });
    Show();
    EXPECT_EQ(combos[0]->text(), "ZOLA, Bea");
    EXPECT_EQ(combos[1]->text(), "TAMSEL, Orvin");
    EXPECT_EQ(combos[2]->text(), "ZOLA, Bea");
    EXPECT_EQ(athletes.Key(), 8);  // the active row's athlete
    combos[1]->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(results.Key(), 2);
    EXPECT_EQ(athletes.Key(), 7);
    EXPECT_EQ(combos[2]->text(), "ZOLA, Bea");
    EXPECT_EQ(athletes.Key(), 7);  // showing another row moved nothing
    athletes.ds->Close();  // before the table that the grid's combos look into goes
    window.reset();
}

}  // namespace
}  // namespace qvx::testing
