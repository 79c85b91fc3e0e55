// The value-list editor (fixed keys, editable values), the one-column string
// grid with a title row, and the plain text editor reporting what undo, cut,
// copy and paste may do.
#include <QtGui/QClipboard>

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
    EXPECT_FALSE(list->item(0, 1)->flags() & Qt::ItemIsEditable);  // titles
    EXPECT_FALSE(list->item(1, 0)->flags() & Qt::ItemIsEditable);  // keys
    EXPECT_TRUE(list->item(1, 1)->flags() & Qt::ItemIsEditable);
    list->setFocus();
    list->setCurrentCell(2, 1);
    list->editItem(list->item(2, 1));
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
    EXPECT_TRUE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);  // no fixed row: every cell edits
    grid->SetFixedRows(1);
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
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
