// The data grid: a model that reads rows by bookmark and never moves the
// dataset's current record; titles and alignment per column; read-only mode;
// rows that follow inserts, posts, deletes, ranges and jumps; a view whose
// current row is the dataset's record; typing into a new row, a post that
// takes what an open cell editor shows, unticked boxes of a new row stored
// as false, and a record another user is changing.
#include <QtTest/QSignalSpy>

#include <QtWidgets/QToolButton>

#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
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

// Another user ticked the box after the grid showed it unticked: a click
// toggles the value as stored (the edit reads the row first), so it unticks,
// rather than writing the tick the grid showed the user as new.
TEST_F(DataGrid, AToggleAppliesToTheValueAsStoredNotToTheOlderOneOnShow) {
    auto* grid = Add(new TDBGrid);
    grid->SetDataSource(events.source);
    grid->SetColumns({TDBGridColumn("Code"), TDBGridColumn("IsRace", "Race?")});
    Show();
    Settle();
    for (int row : {0, 2}) {  // the current record, and another one
        SCOPED_TRACE(row);
        const QModelIndex cell = grid->Model().index(row, 1);
        ASSERT_EQ(grid->Model().data(cell, Qt::CheckStateRole).toInt(), Qt::Unchecked);
        events.rows->Put({10 * (row + 1), "E", "Event", true, 0});  // the other user's post
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        EXPECT_EQ(events.ds->State(), dsEdit);
        EXPECT_FALSE(events.Field("IsRace").AsBoolean());
        EXPECT_EQ(grid->Model().data(cell, Qt::CheckStateRole).toInt(), Qt::Unchecked);
        events.ds->Post();
        Settle();
    }
}

// A grid and its navigator over a table whose "Race?" must have a value, as
// a user drives them: keys into whatever has the focus, clicks on the buttons.
class GridTyping : public UiTest {
  protected:
    TestTable events{{{"Id", ftInteger, 0, true},
                      {"Code", ftString, 10},
                      {"Title", ftString, 30},
                      {"IsRace", ftBoolean, 0, true}}};
    TDBGrid* grid = nullptr;
    TDBNavigator* nav = nullptr;

    void SetUp() override {
        for (int i = 1; i <= 6; ++i)
            events.rows->Put({i * 10, "E" + std::to_string(i), "Event " + std::to_string(i), i % 2 == 0});
        events.ds->Open();
        grid = Add(new TDBGrid);
        grid->SetDataSource(events.source);
        nav = Add(new TDBNavigator);
        nav->SetDataSource(events.source);
        Show();
        Settle();
        grid->setFocus();
    }
    static void Type(const QString& text) {
        for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    void Click(TNavigateBtn button) {
        QTest::mouseClick(nav->Button(button), Qt::LeftButton);
        Settle();
    }
    // The stored rows as "key:code:title:race" ("-" for an empty value).
    std::vector<std::string> Stored() {
        std::vector<std::string> rows;
        TestTable reader(events.rows->Columns);
        reader.rows = events.rows;
        auto* ds = new BlobTestDataSet(&reader.owner, events.rows);
        ds->Open();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            std::string row;
            for (int i = 0; i < 4; ++i) {
                TField& f = *ds->Fields()[i];
                row += (i ? ":" : "") + (f.IsNull() ? std::string("-") : f.AsString());
            }
            rows.push_back(row);
        }
        return rows;
    }
    // The view stands where the model says the dataset's record is, with no editor left open.
    void ExpectViewOnTheDataSetsRecord() {
        EXPECT_EQ(grid->currentIndex().row(), grid->Model().CurrentRow());
        EXPECT_EQ(grid->OpenEditor(), nullptr);
    }
};

// "+" (or an append), then typing: the keys fill the new row, wherever it
// stands, and the post stores what the open editor shows, the untouched box
// as false; no other row changes. A cancel drops the new row and its editor.
TEST_F(GridTyping, TypingAfterAnInsertFillsTheNewRowAndThePostTakesTheOpenEditor) {
    const std::vector<std::string> before = Stored();
    enum class TWay { InsertAtFirst, InsertInTheMiddle, AppendAtTheEnd, InsertThenCancel };
    for (TWay way : {TWay::InsertThenCancel, TWay::InsertAtFirst, TWay::InsertInTheMiddle, TWay::AppendAtTheEnd, TWay::InsertThenCancel}) {
        SCOPED_TRACE(static_cast<int>(way));
        events.ds->First();
        if (way == TWay::InsertInTheMiddle || way == TWay::InsertThenCancel) events.ds->MoveBy(3);
        Settle();
        grid->setCurrentIndex(grid->Model().index(grid->Model().CurrentRow(), 0));
        const int32_t was = events.Key();
        if (way == TWay::AppendAtTheEnd) {
            events.ds->Append();
        } else {
            Click(nbInsert);
        }
        ExpectViewOnTheDataSetsRecord();
        const int key = 100 + static_cast<int>(way);
        Type(QString::number(key));
        Press(Qt::Key_Tab);
        Type("NEW");
        Press(Qt::Key_Tab);
        Type("New one");  // still in its editor when the button is clicked
        if (way == TWay::InsertThenCancel) {
            Click(nbCancel);
            EXPECT_EQ(Stored(), before);
            EXPECT_EQ(events.Key(), was);
            ExpectViewOnTheDataSetsRecord();
            continue;
        }
        Click(nbPost);
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
        std::vector<std::string> expected = before;
        expected.push_back(std::to_string(key) + ":NEW:New one:False");
        EXPECT_EQ(Stored(), expected);
        EXPECT_EQ(events.Key(), key) << "the posted row stays current";
        ExpectViewOnTheDataSetsRecord();
        events.rows->Rows.erase(key);
        events.ds->Refresh();
        Settle();
    }
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// A new row the user left untouched is dropped, not posted for its boxes.
TEST_F(GridTyping, AnUntouchedNewRowIsDroppedByAMove) {
    const std::vector<std::string> before = Stored();
    Click(nbInsert);
    Click(nbNext);
    EXPECT_EQ(Stored(), before);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    EXPECT_EQ(events.ds->State(), dsBrowse);
}

// A record another user is changing: typing into its cell shows the plain
// message once and opens no editor; the row stays as stored.
TEST_F(GridTyping, TypingIntoARecordAnotherUserIsChangingSaysSoInPlainWords) {
    events.ds->BusyKeys.insert(10);
    grid->setCurrentIndex(grid->Model().index(0, 2));
    Type("x");
    EXPECT_EQ(dialogs.Messages(), QStringList{"This record is being changed by another user; try again later."});
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    EXPECT_EQ(events.ds->State(), dsBrowse);
    EXPECT_EQ(grid->Model().data(grid->Model().index(0, 2)).toString(), "Event 1");
    // Its check box refuses the same way; another row edits as ever.
    dialogs.ClearShown();
    grid->setCurrentIndex(grid->Model().index(0, 3));
    Press(Qt::Key_Space);
    EXPECT_EQ(dialogs.Messages().size(), 1);
    EXPECT_FALSE(events.Field("IsRace").AsBoolean());
    grid->setCurrentIndex(grid->Model().index(1, 2));
    Type("x");
    EXPECT_NE(grid->OpenEditor(), nullptr);
    EXPECT_EQ(events.ds->State(), dsEdit);
}

}  // namespace
}  // namespace qvx::testing
