// The data grid: a model that reads rows by bookmark and never moves the
// dataset's current record; titles and alignment per column; read-only mode;
// rows that follow inserts, posts, deletes, ranges and jumps; a view whose
// current row is the dataset's record.
#include <QtTest/QSignalSpy>

#include "platform/ui/db_grid.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

struct Events : TestTable {
    int scrolls = 0;
    Events()
        : TestTable({{"Id", ftInteger, 0, true},
                     {"Code", ftString, 10},
                     {"Title", ftString, 30},
                     {"IsRace", ftBoolean},
                     {"Heat", ftInteger}}) {
        for (int i = 1; i <= 40; ++i)
            rows->Put({i * 10, "E" + std::to_string(i), "Event " + std::to_string(i), i % 2 == 0, i % 4});
        ds->Open();
        ds->AfterScroll = [this](TDataSet&) { ++scrolls; };
    }
};

class DataGrid : public UiTest {
  protected:
    Events events;
    TDBGridModel model;

    void Bind() {
        model.SetDataSource(events.source);
        model.Synchronize();
    }
    QString Cell(int row, int column, int role = Qt::DisplayRole) { return model.data(model.index(row, column), role).toString(); }
};

TEST_F(DataGrid, ReadingRowsLeavesTheCurrentRecordWhereItIs) {
    Bind();
    events.ds->MoveBy(17);
    std::vector<int32_t> ring = events.ds->RingKeys();
    int scrolls = events.scrolls;
    ASSERT_EQ(model.rowCount(), 40);
    EXPECT_EQ(model.CurrentRow(), 17);
    for (int row : {39, 0, 25, 3, 17, 38}) {
        EXPECT_EQ(Cell(row, 1), QString("E%1").arg(row + 1));
        EXPECT_EQ(Cell(row, 2), QString("Event %1").arg(row + 1));
    }
    EXPECT_EQ(events.Key(), 180);
    EXPECT_EQ(events.ds->RingKeys(), ring);
    EXPECT_EQ(events.scrolls, scrolls);
    events.ds->Next();  // the cursor is where the ring says
    EXPECT_EQ(events.Key(), 190);
}

TEST_F(DataGrid, TitlesAndAlignmentPerColumn) {
    TDBGridColumn code("Code", "Event Code");
    code.TitleAlignment = Qt::AlignCenter;
    TDBGridColumn heat("Heat");
    TDBGridColumn title("Title", "Name");
    title.Alignment = Qt::AlignRight | Qt::AlignVCenter;
    model.SetColumns({code, heat, title, TDBGridColumn("IsRace", "Race?")});
    Bind();
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Event Code");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Heat");  // the field's name
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);  // numbers to the right
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(model.data(model.index(1, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(2, 3), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.data(model.index(2, 3), Qt::DisplayRole).isValid());
}

TEST_F(DataGrid, ReadOnlyModeEditsNothing) {
    Bind();
    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(3, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(3, 3)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(model.index(3, 1), "X"));
    EXPECT_EQ(events.ds->State(), dsBrowse);
    EXPECT_EQ(events.Key(), 10);
}

TEST_F(DataGrid, EditingACellMovesToItsRecordAndEditsIt) {
    Bind();
    ASSERT_TRUE(model.flags(model.index(5, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(5, 2), "Renamed"));
    EXPECT_EQ(events.Key(), 60);
    EXPECT_EQ(events.ds->State(), dsEdit);
    EXPECT_EQ(Cell(5, 2), "Renamed");  // the pending value shows
    EXPECT_TRUE(model.setData(model.index(5, 3), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(events.Field("IsRace").AsBoolean());
    EXPECT_TRUE(model.setData(model.index(6, 2), "Next"));  // moving on posts
    EXPECT_EQ(events.Key(), 70);
    Settle();
    EXPECT_EQ(Cell(5, 2), "Renamed");
    EXPECT_EQ(model.data(model.index(5, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(DataGrid, AnInsertedRecordIsARowWhereItWillStand) {
    Bind();
    events.ds->MoveBy(2);
    events.ds->Insert();
    EXPECT_EQ(model.rowCount(), 41);
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), "*");
    EXPECT_EQ(Cell(3, 1), "E3");  // the record it stands before
    events.Field("Id").SetAsInteger(25);
    events.Field("Code").SetAsString("NEW");
    EXPECT_EQ(Cell(2, 1), "NEW");
    events.ds->Post();
    Settle();
    EXPECT_EQ(model.rowCount(), 41);
    EXPECT_EQ(Cell(2, 1), "NEW");
    EXPECT_EQ(model.CurrentRow(), 2);
    events.ds->Append();
    EXPECT_EQ(model.CurrentRow(), 41);
    events.ds->Cancel();
    Settle();
    EXPECT_EQ(model.rowCount(), 41);
}

TEST_F(DataGrid, RowsFollowDeletesRangesAndPostsThatMoveARecord) {
    Bind();
    events.ds->MoveBy(4);
    events.ds->Delete();
    Settle();
    EXPECT_EQ(model.rowCount(), 39);
    EXPECT_EQ(Cell(4, 1), "E6");
    events.ds->SetRange(4, 3);  // Heat = 3
    Settle();
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_EQ(Cell(0, 1), "E3");
    EXPECT_EQ(Cell(1, 1), "E7");
    events.ds->CancelRange();
    Settle();
    EXPECT_EQ(model.rowCount(), 39);
    // A post that changes the key moves the record to its new place.
    events.ds->First();
    events.ds->Edit();
    events.Field("Id").SetAsInteger(395);
    events.ds->Post();
    Settle();
    EXPECT_EQ(Cell(0, 1), "E2");
    EXPECT_EQ(Cell(37, 1), "E1");
    EXPECT_EQ(Cell(38, 1), "E40");
}

TEST_F(DataGrid, AJumpKeepsTheKnownRows) {
    Bind();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    std::vector<int> currents;
    model.OnCurrentRowChanged = [&](int row) { currents.push_back(row); };
    TBookmark far;
    events.ds->MoveBy(33);
    far = events.ds->GetBookmark();
    events.ds->First();
    events.ds->GotoBookmark(far);
    events.ds->Locate("Code", Variant("E12"), {});
    Settle();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.CurrentRow(), 11);
    EXPECT_EQ(currents.back(), 11);
    // A change the count does not show still comes through the ring's neighbours.
    events.rows->Rows.erase(110);
    events.rows->Put({115, "X", "Swapped in", false, 0});
    events.ds->Refresh();
    Settle();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(Cell(10, 1), "X");
}

TEST_F(DataGrid, TheViewsCurrentRowIsTheDataSetsRecord) {
    auto* grid = Add(new TDBGrid);
    grid->SetDataSource(events.source);
    Show();
    Settle();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    events.ds->MoveBy(9);
    EXPECT_EQ(grid->currentIndex().row(), 9);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(events.Key(), 110);
    grid->setCurrentIndex(grid->Model().index(30, 1));
    EXPECT_EQ(events.Key(), 310);
    // A refused post keeps the view on the dataset's record.
    events.ds->Edit();
    events.Field("Title").SetAsString("changed");
    events.ds->FailNextPost = true;
    grid->setCurrentIndex(grid->Model().index(3, 1));
    EXPECT_EQ(events.Key(), 310);
    EXPECT_EQ(grid->currentIndex().row(), 30);
    EXPECT_EQ(dialogs.Messages().size(), 1);
    QTest::keyClick(grid, Qt::Key_Escape);  // cancels the pending change
    EXPECT_EQ(events.ds->State(), dsBrowse);
    EXPECT_EQ(events.Field("Title").AsString(), "Event 31");
}

TEST_F(DataGrid, SpaceTogglesACheckBoxCell) {
    auto* grid = Add(new TDBGrid);
    grid->SetDataSource(events.source);
    grid->SetColumns({TDBGridColumn("Code"), TDBGridColumn("IsRace", "Race?")});
    Show();
    Settle();
    grid->setFocus();
    grid->setCurrentIndex(grid->Model().index(0, 1));
    EXPECT_FALSE(events.Field("IsRace").AsBoolean());
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(events.ds->State(), dsEdit);
    EXPECT_TRUE(events.Field("IsRace").AsBoolean());
    // A click toggles in the cell's middle, where the box is drawn, not at its edge.
    QRect cell = grid->visualRect(grid->Model().index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 3, cell.center().y()));
    EXPECT_TRUE(events.Field("IsRace").AsBoolean());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(events.Field("IsRace").AsBoolean());
}

}  // namespace
}  // namespace qvx::testing
