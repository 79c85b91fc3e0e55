// The format editor "Import Results Editor" driven as a user would: its menus,
// shortcuts and hints, the caption and the status panels, the tag menus
// inserting through the clipboard, the file commands with their questions,
// a dropped file and the file named on the command line.
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QStatusTipEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include "app/import/format_editor_window.h"
#include "app/import/import_results_window.h"
#include "app/import/tests/import_window_test_support.h"
#include "platform/ui/text_editor.h"

namespace qvx::app::testing {
namespace {

// Each menu's items as "caption|shortcut|hint", or "-" for a separator.
QStringList MenuItems(QMenu& menu) {
    QStringList items;
    // An empty shortcut or hint leaves its field empty, so the bars stay: "Save &As..." has a hint
    // but no shortcut and gives "Save &As...||Save current file under a new name", while
    // "&Font..." has neither and gives "&Font...||".
    for (QAction* action : menu.actions())
        items << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text() + "|" + action->shortcut().toString() + "|" + action->statusTip());
    return items;
}

// Gives each test a fresh, still hidden editor window on the core of the base fixture. Tests show
// it themselves with ShowActive, so they can set up a command-line file first.
class FormatEditorTest : public ImportWindowTest {
  protected:
    void SetUp() override {
        ImportWindowTest::SetUp();
        // Built after the base SetUp because the window is constructed from *core.
        window = std::make_unique<TImportResultsEditorWindow>(*core, nullptr);
    }
    void TearDown() override {
        // The window is destroyed before the base fixture is torn down, so it never outlives the
        // core it was given.
        window.reset();
        ImportWindowTest::TearDown();
    }
    // Types text character by character, also characters QTest's key names lack.
    void Type(const QString& text) {
        // Goes by UTF-16 units: fine for letters such as ö, but a character outside the basic
        // plane would arrive as two halves.
        for (QChar c : text) {
            // The key code is 0 and just the text is filled in, so this suits characters to
            // insert; Return and Backspace, which are known by their key code, go through
            // QTest::keyClick instead.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&window->Editor(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&window->Editor(), &release);
        }
    }
    // Sends the enter and drop events straight to the window, though the position is the middle of
    // the editor. sendEvent returns after the event has been handled, so data may live on the
    // stack and a question raised by the drop must have its answer queued before the call.
    void Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = window->Editor().geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // A failed ASSERT leaves Drop alone, not the test that called it, which then runs on
        // without the drop.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
    }

    std::unique_ptr<TImportResultsEditorWindow> window;
};

TEST_F(FormatEditorTest, MenusShortcutsHintsAndTheToolBar) {
    const QList<QAction*> titles = window->MenuBar().actions();
    // ASSERT rather than EXPECT, because titles[0] and titles[1] are read below.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "&File");
    EXPECT_EQ(MenuItems(*titles[0]->menu()),
              (QStringList{"&New|Ctrl+N|Create a new file", "&Open...|Ctrl+O|Open an existing file",
                           "&Save|Ctrl+S|Save current file", "Save &As...||Save current file under a new name",
                           "&Print|Ctrl+P|Print current file", "E&xit|Alt+X|Exit this application"}));
    EXPECT_EQ(titles[1]->text(), "&Edit");
    EXPECT_EQ(MenuItems(*titles[1]->menu()),
              (QStringList{"&Undo|Ctrl+Z|Undo the last action", "Cu&t|Ctrl+X|Delete selected item",
                           "&Copy|Ctrl+C|Copy selected item to clipboard",
                           "&Paste|Ctrl+V|Paste contents of clipboard", "&Font...||"}));
    QStringList buttons;
    // Separators, entries that open a menu and entries without text are skipped, which leaves the
    // plain command buttons.
    for (QAction* action : window->ToolBar().actions())
        if (!action->isSeparator() && action->menu() == nullptr && !action->text().isEmpty()) buttons << action->text();
    // Compares the first eight buttons and leaves any later ones unchecked. With fewer than eight,
    // mid returns a shorter list and the comparison fails without reading past the end.
    EXPECT_EQ(buttons.mid(0, 8), (QStringList{"&New", "&Open...", "&Save", "&Print", "Cu&t", "&Copy", "&Paste",
                                              "&Undo"}));

    // mnemonic turns the letter marked with & in the caption into its Alt key sequence, so this
    // checks the key without fixing the whole caption.
    EXPECT_EQ(QKeySequence::mnemonic(window->TagButton().text()), QKeySequence("Alt+T"));
    EXPECT_EQ(QKeySequence::mnemonic(window->SectionButton().text()), QKeySequence("Alt+S"));
    // These items have neither shortcut nor hint, hence the "||" after each name. The next test
    // picks entries by their place in this list, so a change of order here must be followed there.
    EXPECT_EQ(MenuItems(*window->TagButton().menu()).join(","),
              "CATEGORY||,EVENT||,ROUND||,HGNO||,DATE||,WIND||,-,RANK||,COUNTRY||,MARK||,COMMENTS||,-,"
              "ATHLETE||,ATHLETE1||,ATHLETE2||,ATHLETE3||,ATHLETE4||");
    EXPECT_EQ(MenuItems(*window->SectionButton().menu()).join(","),
              "[A] HEADER (1st LINE)||,[A2] HEADER 2nd LINE||,-,[B] RESULTS LINE||,"
              "[B2] RELAY TEAMS ATHLETES LINE||");

    // A hint shows alone across the bar; no hint brings the panels back.
    ShowActive(*window);
    // Sends the event by hand that Qt sends when the pointer rests on a menu item. The window has
    // to be shown by now, since isVisible is false for any panel of a hidden window.
    QStatusTipEvent hint(QStringLiteral("Save current file"));
    QApplication::sendEvent(&window->MenuBar(), &hint);
    EXPECT_EQ(window->StatusBar().currentMessage(), "Save current file");
    EXPECT_FALSE(window->PositionPanel().isVisible());
    // Braces, because with round brackets this line would declare a function named none.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(&window->MenuBar(), &none);
    EXPECT_TRUE(window->StatusBar().currentMessage().isEmpty());
    EXPECT_TRUE(window->PositionPanel().isVisible());
}

TEST_F(FormatEditorTest, CaptionPanelsEditCommandsAndTagsInsertedThroughTheClipboard) {
    ShowActive(*window);
    EXPECT_EQ(window->windowTitle(), "Untitled - MRV (Miravell)");
    EXPECT_EQ(window->PositionPanel().text(), "Line:   1   Col:   1");
    EXPECT_TRUE(window->ModifiedPanel().text().isEmpty());
    EXPECT_FALSE(window->Action("&Undo").isEnabled());
    EXPECT_FALSE(window->Action("Cu&t").isEnabled());

    Type("[B]10 metres");
    QTest::keyClick(&window->Editor(), Qt::Key_Return);
    Type("ab");
    // Both numbers count from 1 and the column is that of the caret: after "ab" it stands before
    // column 3 of the second line.
    EXPECT_EQ(window->PositionPanel().text(), "Line:   2   Col:   3");
    EXPECT_EQ(window->ModifiedPanel().text(), "Modified");
    EXPECT_TRUE(window->Action("&Undo").isEnabled());

    // Select "metres" on the first line and insert [ATHLETE] over it.
    QTextCursor cursor = window->Editor().textCursor();
    // Positions count from 0: "[B]10 " takes 0 to 5, so "metres" is 6 to 11 and the selection ends
    // at 12, just behind the last letter.
    cursor.setPosition(6);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    window->Editor().setTextCursor(cursor);
    EXPECT_TRUE(window->Action("&Copy").isEnabled());
    QMenu& tags = *window->TagButton().menu();
    // Separators count as actions: six tags, a separator at 6, four tags and a separator at 11 put
    // ATHLETE at 12.
    tags.actions()[12]->trigger();  // "ATHLETE"
    EXPECT_EQ(window->Editor().Lines(), (QStringList{"[B]10 [ATHLETE]", "ab"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[ATHLETE]") << "the tag stays on the clipboard";
    window->SectionButton().menu()->actions()[1]->trigger();  // "[A2] HEADER 2nd LINE"
    // The caret was left behind [ATHLETE], so the section tag lands there, and of the caption
    // "[A2] HEADER 2nd LINE" just the bracketed part is inserted.
    EXPECT_EQ(window->Editor().Lines()[0], "[B]10 [ATHLETE][A2]");
    EXPECT_TRUE(window->Action("&Paste").isEnabled());

    // Ctrl+Z takes the insertion back.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // One undo removes [A2] as a whole and leaves [ATHLETE], so the two insertions are separate
    // undo steps.
    EXPECT_EQ(window->Editor().Lines()[0], "[B]10 [ATHLETE]");
}

// One document is carried through all the steps, each relying on the state the one before left:
// format.txt is saved twice, changed and given up, other.txt is opened, and its text is finally
// saved by New. Steps that count dialogs call ClearShown first.
TEST_F(FormatEditorTest, SaveSaveAsOpenAndTheirQuestions) {
    ShowActive(*window);
    Type("[A][EVENT]");
    // Save of an untitled document goes to Save As.
    const std::string path = dir.File("format.txt");
    // Queued before the key press, because the dialog opens and is answered while the shortcut is
    // being handled.
    dialogs.QueueFile(QString::fromStdString(path));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TScriptedDialogs::TKind::SaveFile);
    EXPECT_EQ(dialogs.Shown[0].File.Filter, "Text Files (*.TXT)|*.TXT");
    // The last line is written with a CR LF too, though no Return was typed.
    EXPECT_EQ(FileText(path), "[A][EVENT]\r\n");
    EXPECT_EQ(window->windowTitle(), "format.txt - MRV (Miravell)");
    EXPECT_TRUE(window->ModifiedPanel().text().isEmpty());

    // Save writes to the document's file without asking.
    QTest::keyClick(&window->Editor(), Qt::Key_Return);
    Type("[B][RANK] ö");
    dialogs.ClearShown();
    window->Action("&Save").trigger();
    EXPECT_TRUE(dialogs.Shown.empty());
    // The ö is expected as the two bytes C3 B6, its UTF-8 form.
    EXPECT_EQ(FileText(path), "[A][EVENT]\r\n[B][RANK] \xc3\xb6\r\n");

    // Save As over an existing file: No writes nothing.
    const std::string other = dir.File("other.txt");
    WriteFile(other, "old\r\n");
    // Leaves the document changed and not yet saved, which the refused Save As does not alter; the
    // Open step below needs that for its question.
    Type("x");
    dialogs.QueueFile(QString::fromStdString(other));
    dialogs.QueueAnswer(TMsgAnswer::No);
    window->Action("Save &As...").trigger();
    EXPECT_EQ(dialogs.Messages(), QStringList{"OK to overwrite " + QString::fromStdString(other)});
    EXPECT_EQ(dialogs.Shown.back().Buttons, TMsgButtons::YesNoCancel);
    EXPECT_EQ(FileText(other), "old\r\n");
    EXPECT_EQ(window->windowTitle(), "format.txt - MRV (Miravell)");

    // Open with unsaved changes: Cancel keeps everything, No opens without saving.
    dialogs.ClearShown();
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    // The question names the full path, while the caption shows the bare file name.
    EXPECT_EQ(dialogs.Messages(), QStringList{"Save changes to " + QString::fromStdString(path) + "?"});
    EXPECT_EQ(dialogs.Shown.size(), 1u) << "no open dialog after Cancel";
    dialogs.ClearShown();
    dialogs.QueueAnswer(TMsgAnswer::No);
    dialogs.QueueFile(QString::fromStdString(other));
    window->Action("&Open...").trigger();
    // The closing CR LF of the file does not yield an empty second line.
    EXPECT_EQ(window->Editor().Lines(), QStringList{"old"});
    EXPECT_EQ(window->windowTitle(), "other.txt - MRV (Miravell)");
    EXPECT_EQ(FileText(path), "[A][EVENT]\r\n[B][RANK] \xc3\xb6\r\n") << "No saved nothing";

    // A file that cannot be read is shown; the document stays as it was.
    dialogs.ClearShown();
    dialogs.QueueFile(QString::fromStdString(dir.File("missing.txt")));
    window->Action("&Open...").trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Shown.back().MessageKind, TMsgKind::Error);
    EXPECT_EQ(window->windowTitle(), "other.txt - MRV (Miravell)");

    // A file that cannot be written is shown; the name and the changes stay.
    Type("w");
    dialogs.ClearShown();
    dialogs.QueueFile(QString::fromStdString(dir.File("no-folder/format.txt")));
    window->Action("Save &As...").trigger();
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Shown.back().MessageKind, TMsgKind::Error);
    EXPECT_EQ(window->windowTitle(), "other.txt - MRV (Miravell)");
    EXPECT_EQ(window->ModifiedPanel().text(), "Modified");
    // Takes the "w" out again, so that it is not part of the text New saves below.
    QTest::keyClick(&window->Editor(), Qt::Key_Backspace);

    // Print asks for the printer first; cancelled, nothing is printed.
    dialogs.ClearShown();
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TScriptedDialogs::TKind::Print);

    // New (after the question, answered Yes: saved first).
    Type("y");
    dialogs.ClearShown();
    dialogs.QueueAnswer(TMsgAnswer::Yes);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    // Opening left the caret at the start, so "y" comes before "old". The new text on disk shows
    // that Yes saved before the document was emptied.
    EXPECT_EQ(FileText(other), "yold\r\n");
    EXPECT_EQ(window->windowTitle(), "Untitled - MRV (Miravell)");
    EXPECT_TRUE(window->Editor().Lines().isEmpty());
}

TEST_F(FormatEditorTest, ClosingAsksAndCancelKeepsTheWindowOpen) {
    ShowActive(*window);
    Type("[A]");
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    window->Action("E&xit").trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.Messages(), QStringList{"Save changes to Untitled?"});
    // Cancel left the document changed, so the second attempt to close needs an answer as well.
    dialogs.QueueAnswer(TMsgAnswer::No);
    QTest::keyClick(window.get(), Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FormatEditorTest, ADroppedFileAndTheCommandLineFileAreOpened) {
    const std::string first = dir.File("first.txt");
    const std::string second = dir.File("second.txt");
    // The byte E9 followed by "t" is not valid UTF-8, unlike the ö saved in the test above; the
    // lines are expected to come out with é all the same.
    WriteFile(first, "[A]first\r\n[B]\xe9t\xe9\n");  // Windows-1252, LF
    WriteFile(second, "[A]second\r\n");
    // The window already exists since SetUp, so the name set here can take effect only when the
    // window is shown.
    core->SetCommandLineFile(second);
    ShowActive(*window);
    EXPECT_EQ(window->Editor().Lines(), QStringList{"[A]second"});
    EXPECT_EQ(window->windowTitle(), "second.txt - MRV (Miravell)");

    Type("z");
    dialogs.QueueAnswer(TMsgAnswer::No);
    // Of two dropped files the first is opened. The "z" typed before makes the drop ask about
    // second.txt.
    Drop({QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
    EXPECT_EQ(dialogs.Messages(), QStringList{"Save changes to " + QString::fromStdString(second) + "?"});
    EXPECT_EQ(window->Editor().Lines(), (QStringList{"[A]first", "[B]\u00e9t\u00e9"}));
    EXPECT_EQ(window->windowTitle(), "first.txt - MRV (Miravell)");

    // A command-line name that is no file opens nothing.
    window->hide();
    // Set while the window is hidden, so that showing it again meets the new name. The document
    // from the drop has to survive that.
    core->SetCommandLineFile(dir.File("none.txt"));
    ShowActive(*window);
    EXPECT_EQ(window->windowTitle(), "first.txt - MRV (Miravell)");
}

TEST_F(FormatEditorTest, TheImportWindowsEditorButtonOpensIt) {
    TImportResultsWindow import(*core, nullptr);
    bool shown = false;
    // The handler stands in for the user while the editor runs modally. If no editor is opened,
    // shown stays false and the test fails.
    dialogs.QueueModal([&shown](QDialog& editor) {
        shown = editor.windowTitle() == "Untitled - MRV (Miravell)";
        return static_cast<int>(QDialog::Rejected);
    });
    QTest::mouseClick(&import.EditorButton(), Qt::LeftButton);
    EXPECT_TRUE(shown);

    // With a format file chosen, the editor opens it (rather than the
    // command line's file).
    const std::string chosen = dir.File("chosen-format.txt");
    WriteFile(chosen, "[A][EVENT] - [CATEGORY]\r\n[B][RANK] [ATHLETE]\r\n");
    const std::string other = dir.File("other.txt");
    WriteFile(other, "[A]other\r\n");
    core->SetCommandLineFile(other);
    ShowActive(import);
    QTest::keyClicks(&import.FormatFileEdit(), QString::fromStdString(chosen));
    QStringList lines;
    QString title;
    dialogs.QueueModal([&](QDialog& editor) {
        // The handler shows the editor itself, since the file is loaded on showing and the text is
        // read right after.
        editor.show();
        // A cast to a reference throws if the dialog is of another type. The local name hides the
        // fixture's own window, which plays no part in this test.
        auto& window = dynamic_cast<TImportResultsEditorWindow&>(editor);
        // Text and caption are copied out while the editor is open and compared after the click
        // has returned.
        lines = window.Editor().Lines();
        title = window.windowTitle();
        editor.hide();
        return static_cast<int>(QDialog::Rejected);
    });
    QTest::mouseClick(&import.EditorButton(), Qt::LeftButton);
    EXPECT_EQ(title, "chosen-format.txt - MRV (Miravell)");
    EXPECT_EQ(lines, (QStringList{"[A][EVENT] - [CATEGORY]", "[B][RANK] [ATHLETE]"}));
}

}  // namespace
}  // namespace qvx::app::testing
