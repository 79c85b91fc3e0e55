// Edits, memos, check boxes and pictures follow their data source: the first
// change puts the dataset into edit mode, leaving or Enter writes the field,
// Escape drops the control's change, a field that cannot be modified refuses
// typing, a value the field refuses keeps the focus with the error shown.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>

#include <functional>

#include "platform/ui/db_checkbox.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/picture.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

// Two records that differ where the tests need it: the first has a comment and IsRace set, the
// second has neither, and both start without a picture. BLOBs go by the column's place here, 4 for
// Comments and 5 for Pic.
struct People : TestTable {
    People()
        : TestTable({{"Id", ftInteger, 0, true},
                     {"Name", ftString, 20},
                     {"Age", ftInteger},
                     {"IsRace", ftBoolean},
                     {"Comments", ftMemo},
                     {"Pic", ftGraphic}}) {
        rows->Put({1, "TAMSEL, Orvin", 31, true});
        rows->Put({2, "QUENNART, Irsela", 28, false});
        ds->PutBlob(1, 4, "line one\r\nline two");
        ds->Open();
    }
};

// A test binds its controls, calls Finish, then sends keys and compares things that change at
// different moments: what the control shows, the field's value, the dataset's state and the stored
// row.
class DataControls : public UiTest {
  protected:
    People people;
    QLineEdit* other = nullptr;

    template <class C>
    C* Bound(C* control, const char* field) {
        control->SetDataSource(people.source);
        control->SetDataField(field);
        Add(control);
        return control;
    }
    // The plain edit is added last, so Tab from the last bound control has somewhere to go. Call
    // this after the last Bound, as it also shows the window.
    void Finish() {
        other = Add(new QLineEdit);
        Show();
    }
};

TEST_F(DataControls, EditTypingEditsTheDataSetAndLeavingWritesTheField) {
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    EXPECT_EQ(edit->text(), "TAMSEL, Orvin");
    edit->setFocus();
    // End puts the caret behind the name so that the typing appends. Moving the caret is no
    // change, so the dataset must still be browsing.
    QTest::keyClick(edit, Qt::Key_End);
    EXPECT_EQ(people.ds->State(), dsBrowse);
    QTest::keyClicks(edit, " Jr");
    EXPECT_EQ(people.ds->State(), dsEdit);
    EXPECT_EQ(edit->text(), "TAMSEL, Orvin Jr");
    EXPECT_EQ(people.Field("Name").AsString(), "TAMSEL, Orvin");  // not yet written
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(people.Field("Name").AsString(), "TAMSEL, Orvin Jr");
    EXPECT_EQ(people.ds->State(), dsEdit);  // leaving writes, it does not post
    people.ds->Post();
    EXPECT_EQ(people.Field("Name").AsString(), "TAMSEL, Orvin Jr");
}

// An exit that shows a message: the box takes the activation from the
// window while the focus moves on, as on the screen. Leaving by Tab runs the
// exit once, the message is shown once.
TEST_F(DataControls, AnExitThatShowsAMessageRunsOnceForALeaveByTab) {
    class TBoxTakesActivation : public TScriptedDialogs {
      public:
        TMsgAnswer Message(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
            // This runs inside OnExit, the moment at which losing the activation could start a
            // second exit.
            QApplication::setActiveWindow(nullptr);
            return TScriptedDialogs::Message(text, kind, buttons);
        }
    } boxes;
    // The dialogs are declared before the scope that installs them, so they outlive it.
    TDialogServiceScope scope(boxes);
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    int exits = 0;
    edit->OnExit = [&exits] {
        ++exits;
        ShowMessage(QStringLiteral("Refused"));
    };
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    // A second run of the exit would count 2 here and list the message twice below.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(boxes.Messages(), QStringList{"Refused"});
}

TEST_F(DataControls, EditEnterWritesAndEscapeDropsTheChange) {
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "NEW");
    // Enter writes the field and leaves the caret behind the text, so the next keys append. It
    // also moves the point that Escape goes back to: from here that is NEW, not the stored name.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(people.Field("Name").AsString(), "NEW");
    QTest::keyClicks(edit, "ER");
    EXPECT_EQ(edit->text(), "NEWER");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "NEW");
    EXPECT_EQ(people.Field("Name").AsString(), "NEW");
    // Leaving after Escape must have nothing to write; a dropped change that came back would turn
    // up as NEWER.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(people.Field("Name").AsString(), "NEW");
}

TEST_F(DataControls, EditPostOfTheDataSetWritesThePendingChange) {
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "POSTED");
    // No Tab or Enter has written the field by now, so the post itself has to collect the edit's
    // text before it stores the row, or the typing would be lost.
    people.ds->Post();  // a navigator's Post while the edit still has the focus
    EXPECT_EQ(people.Field("Name").AsString(), "POSTED");
    EXPECT_EQ(people.ds->State(), dsBrowse);
}

TEST_F(DataControls, ReadOnlyFieldsAndControlsRefuseTyping) {
    // The two edits are locked by different means: Name through its field, Age through the
    // control.
    people.Field("Name").ReadOnly = true;
    auto* edit = Bound(new TDBEdit, "Name");
    auto* age = Bound(new TDBEdit, "Age");
    age->SetReadOnly(true);
    Finish();
    for (TDBEdit* e : {edit, age}) {
        e->setFocus();
        QString before = e->text();
        // 99 would be valid in both fields, so what refuses it is the lock and not a failed
        // conversion.
        QTest::keyClicks(e, "99");
        EXPECT_EQ(e->text(), before);
        EXPECT_EQ(people.ds->State(), dsBrowse);
    }
}

TEST_F(DataControls, ACharacterTheCodePageCannotHoldIsRefusedWhereTyped) {
    auto* edit = Bound(new TDBEdit, "Name");
    auto* memo = Bound(new TDBMemo, "Comments");
    Finish();
    edit->setFocus();
    edit->selectAll();
    TypeText(edit, QString::fromUtf8("A\u0100B\u00e9"));  // U+0100 has no Windows-1252 byte
    // The refused character alone is dropped; those typed before and after it stay.
    EXPECT_EQ(edit->text(), QString::fromUtf8("AB\u00e9"));
    QTest::keyClick(edit, Qt::Key_Tab);
    // The field holds code page bytes, so the accented letter is the single byte 0xE9 here, not
    // its two bytes in UTF-8.
    EXPECT_EQ(people.Field("Name").AsString(), "AB\xe9");
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    TypeText(memo, QString::fromUtf8("x\u4e00y"));
    EXPECT_TRUE(memo->toPlainText().endsWith("xy"));
}

TEST_F(DataControls, AValueTheFieldRefusesShowsItsErrorAndKeepsTheFocus) {
    auto* age = Bound(new TDBEdit, "Age");
    Finish();
    age->setFocus();
    age->selectAll();
    // Letters are accepted while typing. The conversion to a number comes when the edit writes its
    // field on leaving, and its failure calls off the move to the next control.
    QTest::keyClicks(age, "abc");
    QTest::keyClick(age, Qt::Key_Tab);
    EXPECT_TRUE(age->hasFocus());
    // Ends the test if no message came, as the next two lines read the first one.
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Messages()[0], "'abc' is not a valid integer value");
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
    // The refusal must not trap the user: a valid value typed over the bad one lets the focus go.
    age->selectAll();
    QTest::keyClicks(age, "42");
    QTest::keyClick(age, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(people.Field("Age").AsInteger(), 42);
}

// A record another user is changing: the first key into any control says so
// in plain words, once, and the control shows the stored value again; the
// dataset stays browsing. The next record edits as ever.
TEST_F(DataControls, ARecordAnotherUserIsChangingRefusesTheEditInPlainWords) {
    auto* edit = Bound(new TDBEdit, "Name");
    auto* memo = Bound(new TDBMemo, "Comments");
    auto* box = Bound(new TDBCheckBox, "IsRace");
    Finish();
    // The record is marked busy after the controls show it, so the refusal meets the edit and not
    // the display. Key 1 is the current record.
    people.ds->BusyKeys.insert(1);
    const QStringList busy{"This record is being changed by another user; try again later."};
    // Type makes one change as a user would, and ShowsStored tells whether the control went back
    // to the stored value.
    struct Case {
        const char* Control;
        std::function<void()> Type;
        std::function<bool()> ShowsStored;
    } const cases[] = {
        {"edit",
         [&] {
             edit->setFocus();
             QTest::keyClick(edit, Qt::Key_End);
             QTest::keyClicks(edit, "x");
         },
         [&] { return edit->text() == "TAMSEL, Orvin"; }},
        {"memo",
         [&] {
             memo->setFocus();
             QTest::keyClicks(memo, "x");
         },
         [&] { return memo->toPlainText() == "line one\nline two"; }},
        {"check box",
         [&] {
             box->setFocus();
             QTest::keyClick(box, Qt::Key_Space);
         },
         [&] { return box->isChecked(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Control);
        // Emptied for each control, so that equality with the one-entry list means exactly one
        // message for that attempt.
        dialogs.ClearShown();
        c.Type();
        EXPECT_EQ(dialogs.Messages(), busy);
        EXPECT_TRUE(c.ShowsStored());
        // Still browsing, so the next control's key is again the first one and has to ask for the
        // edit itself.
        EXPECT_EQ(people.ds->State(), dsBrowse);
    }
    dialogs.ClearShown();
    // Key 2 is not among the busy ones, so the same edit now starts without a message.
    people.ds->Next();
    edit->setFocus();
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(people.ds->State(), dsEdit);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// Another user changed the row after it was shown here. The first key,
// paste or delete reads the row again before it is applied: it lands on the
// stored text, the caret carried over to its place there (the end stays the
// end; a place whose text before or after is unchanged stays by it), and the
// older text is never written back.
TEST_F(DataControls, AChangeAppliesToTheRowAsStoredNotToTheOlderTextOnShow) {
    auto* edit = Bound(new TDBEdit, "Name");
    auto* memo = Bound(new TDBMemo, "Comments");
    Finish();
    auto endOfMemo = [&] { memo->moveCursor(QTextCursor::End); };
    // Control decides which field a case checks. Others is stored as both the name and the
    // comment, whichever of the two is under test.
    struct Case {
        const char* What;
        QWidget* Control;
        const char* Others;  // the row's text as the other user stored it
        std::function<void()> Do;
        const char* Shown;   // what the control shows afterwards
        const char* Stored;  // the field once the control is left
    } const cases[] = {
        {"edit: End, typing", edit, "A3",
         [&] {
             // The caret stands at 13, behind the old name, but the stored text has two
             // characters: it must land at 2, the new end.
             QTest::keyClick(edit, Qt::Key_End);
             QTest::keyClicks(edit, " B3");
         },
         "A3 B3", "A3 B3"},
        {"edit: End, typing; the other user appended", edit, "TAMSEL, Orvin A3",
         [&] {
             QTest::keyClick(edit, Qt::Key_End);
             QTest::keyClicks(edit, " B3");
         },
         "TAMSEL, Orvin A3 B3", "TAMSEL, Orvin A3 B3"},
        {"edit: typing after the last name; the other user prefixed it", edit, "MR TAMSEL, Orvin",
         [&] {
             // Home and six steps right put the caret behind TAMSEL. The text after it, ", Orvin",
             // is unchanged in the stored row, so the caret moves from 6 to 9, past the added "MR
             // ", and the typing lands behind the last name again.
             QTest::keyClick(edit, Qt::Key_Home);
             for (int i = 0; i < 6; ++i) QTest::keyClick(edit, Qt::Key_Right);
             QTest::keyClicks(edit, "-RO");
         },
         "MR TAMSEL-RO, Orvin", "MR TAMSEL-RO, Orvin"},
        {"edit: Home, Delete", edit, "A3",
         [&] {
             // The caret stays at 0 and Delete takes the A of A3; applied to the older text it
             // would leave AMSEL, Orvin.
             QTest::keyClick(edit, Qt::Key_Home);
             QTest::keyClick(edit, Qt::Key_Delete);
         },
         "3", "3"},
        {"memo: End, typing", memo, "A3",
         [&] {
             endOfMemo();
             QTest::keyClicks(memo, " B3");
         },
         "A3 B3", "A3 B3"},
        {"memo: End, Enter", memo, "A3",
         [&] {
             // The memo's text has a single LF for a line break while the field has CR LF, hence
             // the two different expected strings.
             endOfMemo();
             QTest::keyClick(memo, Qt::Key_Return);
         },
         "A3\n", "A3\r\n"},
        {"memo: the context menu's Paste", memo, "A3",
         [&] {
             endOfMemo();
             QApplication::clipboard()->setText(" B3");
             memo->paste();
         },
         "A3 B3", "A3 B3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A case ends with its change written to the field but not posted. It is cancelled first,
        // then row 1 is put back and shown by Refresh, so that no case starts from the text of the
        // one before.
        people.ds->Cancel();
        people.ds->First();
        people.rows->Put({1, "TAMSEL, Orvin", 31, true});
        people.ds->PutBlob(1, 4, "line one\r\nline two");
        people.ds->Refresh();
        c.Control->setFocus();
        ASSERT_EQ(edit->text(), "TAMSEL, Orvin");
        // The other user's post.
        people.rows->Put({1, c.Others, 31, true});
        // No Refresh follows the other user's change, so the control goes on showing the older
        // text until Do makes its own change.
        people.ds->PutBlob(1, 4, c.Others);
        c.Do();
        EXPECT_EQ(people.ds->State(), dsEdit);
        const QString shown = c.Control == edit ? edit->text() : memo->toPlainText();
        EXPECT_EQ(shown, c.Shown);
        // Moving the focus away writes the field, which is then read from the record still being
        // edited.
        other->setFocus();
        EXPECT_EQ(people.Field(c.Control == edit ? "Name" : "Comments").AsString(), c.Stored);
    }
    // Reading the row again is silent: none of the cases may end in a message.
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
}

// A change that reaches an edit without a key (the context menu's Paste):
// it stands when the row is still as shown, and goes when the row changed
// since, the stored text shown in its place.
TEST_F(DataControls, AChangeWithoutAKeyStandsOnlyOnTheRowAsShown) {
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    edit->setFocus();
    QApplication::clipboard()->setText(" Jr");
    QTest::keyClick(edit, Qt::Key_End);
    // The row is still as shown, so the text read for the edit equals the text before the paste,
    // and the paste stands.
    edit->paste();
    EXPECT_EQ(people.ds->State(), dsEdit);
    EXPECT_EQ(edit->text(), "TAMSEL, Orvin Jr");
    people.ds->Cancel();

    // Stored without a Refresh, so the coming paste goes into the older name that the edit still
    // shows.
    people.rows->Put({1, "A3", 31, true});
    QTest::keyClick(edit, Qt::Key_End);
    edit->paste();
    // Neither the older name nor the pasted Jr is left. A memo differs here: its paste, in the
    // test above, is applied to the stored text.
    EXPECT_EQ(edit->text(), "A3");
    other->setFocus();
    // Leaving and posting must not bring the dropped text back into the row.
    people.ds->Post();
    EXPECT_EQ(people.Field("Name").AsString(), "A3");
}

TEST_F(DataControls, EditShowsTheNewRecordWhenTheDataSetMoves) {
    auto* edit = Bound(new TDBEdit, "Name");
    Finish();
    // No key is pressed: the edit follows the dataset through its source. Once that is closed
    // there is no record to show or change, hence the empty, read-only edit.
    people.ds->Next();
    EXPECT_EQ(edit->text(), "QUENNART, Irsela");
    people.ds->Close();
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(DataControls, MemoKeepsCrLfLineBreaksAndWritesOnLeaving) {
    auto* memo = Bound(new TDBMemo, "Comments");
    Finish();
    EXPECT_EQ(memo->toPlainText(), "line one\nline two");
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    // In a memo Enter is a line break, not the order to write the field as in an edit; the writing
    // waits for the Tab below.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "three");
    EXPECT_EQ(people.ds->State(), dsEdit);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(people.Field("Comments").AsString(), "line one\r\nline two\r\nthree");
    people.ds->Post();
    // Reads the store itself, to show that the post carried the memo's text from the edited copy
    // into the row.
    EXPECT_EQ(*people.ds->StoredBlob(1, 4), "line one\r\nline two\r\nthree");
}

TEST_F(DataControls, MemoEscapeDropsTheChange) {
    auto* memo = Bound(new TDBMemo, "Comments");
    Finish();
    memo->setFocus();
    QTest::keyClicks(memo, "zz");
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(memo->toPlainText(), "line one\nline two");
    // Leaving must not write the dropped zz after all.
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(people.Field("Comments").AsString(), "line one\r\nline two");
}

TEST_F(DataControls, CheckBoxComparesTheFieldsTextWithItsValues) {
    auto* box = Bound(new TDBCheckBox, "IsRace");
    int clicks = 0;
    // Counts what the user does: showing the second record also changes the box, yet the count
    // after one Space is 1.
    box->OnClick = [&] { ++clicks; };
    Finish();
    EXPECT_TRUE(box->isChecked());
    people.ds->Next();
    EXPECT_FALSE(box->isChecked());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(people.ds->State(), dsEdit);
    // The box holds its change back as an edit does: the dataset is already editing, but the field
    // keeps its old value until the box is left.
    EXPECT_FALSE(people.Field("IsRace").AsBoolean());
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(people.Field("IsRace").AsBoolean());
    EXPECT_EQ(people.Field("IsRace").AsString(), "True");
}

TEST_F(DataControls, CheckBoxOverATextFieldWritesTheFirstOfItsValues) {
    auto* box = Bound(new TDBCheckBox, "Name");
    // Each string lists alternatives parted by semicolons. The stored y matches Y whatever the
    // case, and unchecking writes No, the first entry of the other list, rather than N.
    box->ValueChecked = "Yes;Y";
    box->ValueUnchecked = "No;N";
    people.ds->Edit();
    people.Field("Name").SetAsString("y");
    people.ds->Post();
    Finish();
    EXPECT_TRUE(box->isChecked());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    // Return writes the field without leaving the box.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(people.Field("Name").AsString(), "No");
}

TEST_F(DataControls, CheckBoxOnAReadOnlyFieldRefusesTheToggle) {
    people.Field("IsRace").ReadOnly = true;
    auto* box = Bound(new TDBCheckBox, "IsRace");
    Finish();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    // IsRace is true in this record, so a toggle that got through would show as an unchecked box.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(people.ds->State(), dsBrowse);
}

// ---- Pictures ---------------------------------------------------------------------------------

QByteArray Encoded(const char* format, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Checked here, since a format that Qt cannot write would otherwise turn up later as a
    // puzzling mismatch of sizes or bytes.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The file is closed when f goes out of scope, so the bytes are written out before the path is
// used. QTemporaryDir removes its files when destroyed, so the directory must outlive any use of
// the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST_F(DataControls, PictureLoadsBmpJpegAndPngAndKeepsTheFilesBytes) {
    auto* image = Bound(new TDBImage, "Pic");
    Finish();
    QTemporaryDir dir;
    struct Case {
        const char* format;
        const char* name;
        QSize size;
    };
    // All three go into the same record, each replacing the one before. Their sizes differ, so a
    // picture left over from the last round would be noticed, and photo.JPG covers an ending in
    // capitals.
    for (Case c : {Case{"BMP", "flag.bmp", {40, 30}}, Case{"JPG", "photo.JPG", {64, 48}},
                   Case{"PNG", "logo.png", {20, 10}}}) {
        SCOPED_TRACE(c.format);
        QByteArray bytes = Encoded(c.format, c.size);
        QString path = WriteFile(dir, c.name, bytes);
        image->LoadFromFile(path);
        // The post of the round before ended the edit, so each load has to start one itself,
        // without focus or a key.
        EXPECT_EQ(people.ds->State(), dsEdit);
        EXPECT_EQ(image->Picture().size(), c.size);
        people.ds->Post();
        const std::string* stored = people.ds->StoredBlob(people.Key(), 5);
        ASSERT_NE(stored, nullptr);
        // Equal bytes mean that the file was stored as it came: encoding a JPEG again would change
        // them.
        EXPECT_EQ(QByteArray::fromStdString(*stored), bytes);
        EXPECT_EQ(image->Picture().size(), c.size);  // shown again from the field
    }
}

TEST_F(DataControls, PictureBytesThatAreNoPictureShowNothing) {
    auto* image = Bound(new TDBImage, "Pic");
    Finish();
    QByteArray png = Encoded("PNG", {30, 30});
    QByteArray jpeg = Encoded("JPG", {30, 30});
    // The zero byte needs the constructor with a count, as a plain literal would end at it and
    // give an empty string. The first 40 bytes of a PNG are its 8-byte signature, the 25-byte
    // header chunk and 7 bytes more, so the size can be read but no pixels.
    std::vector<std::string> cases = {"not a picture at all", std::string(1, '\0'), png.left(40).toStdString(),
                                      jpeg.left(jpeg.size() / 3).toStdString(), std::string(5000, '\xff')};
    for (size_t i = 0; i < cases.size(); ++i) {
        people.ds->PutBlob(1, 5, cases[i]);
        people.ds->Refresh();
        // A decoder may give back part of a cut-off file, so a picture of the full width of 30
        // passes as well as none; any other width fails.
        EXPECT_TRUE(image->Picture().isNull() || image->Picture().width() == 30) << i;
        image->grab();  // paints without crashing
    }
    // Bytes that cannot be shown are still handed out unchanged, so a display without a picture
    // does not mean an empty field.
    people.ds->PutBlob(1, 5, "garbage");
    people.ds->Refresh();
    EXPECT_TRUE(image->Picture().isNull());
    EXPECT_EQ(image->PictureBytes(), "garbage");
}

TEST_F(DataControls, PictureRefusesAFileThatIsNoPictureAndChangesNothing) {
    auto* image = Bound(new TDBImage, "Pic");
    Finish();
    QTemporaryDir dir;
    // The name claims a bitmap while the content is text, so the refusal has to come from the
    // content.
    QString text = WriteFile(dir, "notes.bmp", "hello");
    EXPECT_THROW(image->LoadFromFile(text), EInvalidGraphic);
    EXPECT_THROW(image->LoadFromFile(dir.filePath("missing.png")), EFOpenError);
    // Both failures must come before the dataset is put into edit mode, or a refused file would
    // leave an edit open.
    EXPECT_EQ(people.ds->State(), dsBrowse);
}

TEST_F(DataControls, PictureEscapeDropsALoadedFile) {
    auto* image = Bound(new TDBImage, "Pic");
    Finish();
    QTemporaryDir dir;
    image->LoadFromFile(WriteFile(dir, "a.png", Encoded("PNG", {8, 8})));
    image->setFocus();
    QTest::keyClick(image, Qt::Key_Escape);
    EXPECT_TRUE(image->Picture().isNull());
    // The post after Escape must store no BLOB at all, not even an empty one, for a record that
    // had none.
    people.ds->Post();
    EXPECT_EQ(people.ds->StoredBlob(1, 5), nullptr);
}

}  // namespace
}  // namespace qvx::testing
