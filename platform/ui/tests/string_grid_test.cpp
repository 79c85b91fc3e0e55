// The value-list editor (fixed keys, editable values), the one-column string
// grid with a title row, and the plain text editor reporting what undo, cut,
// copy and paste may do.
#include <QtGui/QClipboard>

#include <map>
#include <utility>

#include "platform/ui/string_grid.h"
#include "platform/ui/text_editor.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

class Grids : public UiTest {};

TEST_F(Grids, ValueListKeysAreFixedAndValuesEditable) {
    auto* list = Add(new TValueListEditor);
    list->SetTitles("Velkaro Event", "Equivalent Value");
    EXPECT_EQ(list->InsertRow("100M - 100 Metres", ""), 0);
    EXPECT_EQ(list->InsertRow("LJ - Long Jump", ""), 1);
    EXPECT_EQ(list->InsertRow("", "extra"), 2);  // a value past the list's rows
    Show();
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Cells(0, 0), "Velkaro Event");
    const auto editable = [](const TStringGrid& grid, int row, int column) {
        return static_cast<bool>(grid.model()->flags(grid.model()->index(row, column)) & Qt::ItemIsEditable);
    };
    EXPECT_FALSE(editable(*list, 0, 1));  // titles
    EXPECT_FALSE(editable(*list, 1, 0));  // keys
    EXPECT_TRUE(editable(*list, 1, 1));
    list->setFocus();
    list->setCurrentCell(2, 1);
    list->edit(list->model()->index(2, 1));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, list);
    QTest::keyClicks(editor, "Long Jump");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits through a queued call
    EXPECT_EQ(list->Value(1), "Long Jump");
    EXPECT_EQ(list->Key(1), "LJ - Long Jump");
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Cells(1, 0), "Equivalent Value");
}

TEST_F(Grids, StringGridWithATitleRowEditsEveryOtherCell) {
    auto* grid = Add(new TStringGrid);
    grid->SetColCount(1);
    grid->SetRowCount(500);
    grid->SetCells(0, 0, "              Prefixes");
    const char* prefixes[] = {"De", "De La", "Van", "Van De", "Van Der", "El", "Al", "Dia", "Von", "Le", "Da"};
    for (int i = 0; i < 11; ++i) grid->SetCells(0, i + 1, prefixes[i]);
    Show();
    const auto titleEditable = [grid] {
        return static_cast<bool>(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable);
    };
    EXPECT_TRUE(titleEditable());  // no fixed row: every cell edits
    grid->SetFixedRows(1);
    EXPECT_FALSE(titleEditable());
    EXPECT_EQ(grid->Cells(0, 11), "Da");
    EXPECT_EQ(grid->Cells(0, 12), "");
    grid->SetRowCount(2);
    grid->SetRowCount(3);
    EXPECT_EQ(grid->Cells(0, 2), "");  // new rows are empty
    grid->SelectRow(2);
    EXPECT_EQ(grid->Row(), 2);
    grid->SetCells(5, 7, "x");  // grows to hold the cell
    EXPECT_EQ(grid->ColCount(), 6);
    EXPECT_EQ(grid->RowCount(), 8);
    grid->ClearCells();
    EXPECT_EQ(grid->Cells(5, 7), "");
    EXPECT_EQ(grid->RowCount(), 8);
}

// A grid over a store of the caller's holds nothing of the cells itself:
// a store of a million rows, whose cells are made when asked, is shown at
// once, from its first cell that can be edited, and a cell typed into is
// written into the store, the titles staying as they are.
TEST_F(Grids, AGridShowsAndEditsACallersStoreInPlace) {
    class TMadeCells : public TGridCells {
      public:
        int RowCount() const override { return 1'000'000; }
        int ColCount() const override { return 17; }
        QString Cell(int column, int row) const override {
            const auto at = typed.find({column, row});
            return at != typed.end() ? at->second : QStringLiteral("%1:%2").arg(column).arg(row);
        }
        void SetCell(int column, int row, const QString& text) override { typed[{column, row}] = text; }
        void Resize(int, int) override {}
        std::map<std::pair<int, int>, QString> typed;
    } made;
    auto* grid = Add(new TStringGrid);
    grid->SetStore(&made);
    grid->SetFixedRows(1);
    Show();
    EXPECT_EQ(grid->RowCount(), 1'000'000);
    EXPECT_EQ(grid->Cells(16, 999'999), "16:999999");
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 0);
    grid->SelectCell(16, 999'999);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, grid) << "the cell is being edited";
    QTest::keyClicks(editor, "typed");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits through a queued call
    EXPECT_EQ(made.typed, (std::map<std::pair<int, int>, QString>{{{16, 999'999}, "typed"}}));
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 3)) & Qt::ItemIsEditable);
    grid->SetStore(nullptr);
    EXPECT_EQ(grid->RowCount(), 0) << "its own cells again";
}

TEST_F(Grids, TextEditorReportsUndoCutCopyAndPaste) {
    auto* editor = Add(new TTextEditor);
    int changes = 0;
    editor->OnStateChange = [&] { ++changes; };
    editor->SetLines({"[A][EVENT]", "[B][RANK] [ATHLETE]"});
    Show();
    EXPECT_EQ(editor->Lines(), (QStringList{"[A][EVENT]", "[B][RANK] [ATHLETE]"}));
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_FALSE(editor->HasSelection());
    EXPECT_FALSE(editor->Modified());
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(editor->CaretLine(), 2);
    EXPECT_EQ(editor->CaretColumn(), 20);
    changes = 0;
    QTest::keyClicks(editor, " x");
    EXPECT_TRUE(editor->CanUndo());
    EXPECT_TRUE(editor->Modified());
    EXPECT_GT(changes, 0);
    editor->moveCursor(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
    EXPECT_TRUE(editor->HasSelection());
    QGuiApplication::clipboard()->setText("[MARK]");
    EXPECT_TRUE(editor->CanPaste());
    editor->paste();
    EXPECT_EQ(editor->Lines()[1], "[MARK]");
    editor->undo();
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->Lines()[1], "[B][RANK] [ATHLETE]");
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(editor->CanPaste());
}

}  // namespace
}  // namespace qvx::testing
