// The dialog service: the scripted double records every text and answers in
// order; the error handler shows errors in an error box; file filters in the
// system's form become Qt's name filters and match without regard to case, in
// the Qt dialog too.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtGui/QFileSystemModel>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtWidgets/QLineEdit>

#include "platform/data/db_error.h"
#include "platform/ui/dialogs_file.h"
#include "platform/ui/picture.h"
#include "platform/ui/ui_guard.h"
#include "ui_test_support.h"

namespace qvx::testing {
namespace {

// Inside the tests the fixture's own name hides the function of the same name, so the service is
// reached as qvx::Dialogs(); the lowercase dialogs is the scripted double that the calls end up
// in.
class Dialogs : public UiTest {};

// Answers to questions and file names are queued apart: the file queued last is still there for
// the save request after both answers have gone to the two questions before it.
TEST_F(Dialogs, TheDoubleRecordsEveryTextAndAnswersInOrder) {
    dialogs.QueueAnswer(TMsgAnswer::No);
    dialogs.QueueAnswer(TMsgAnswer::Cancel);
    dialogs.QueueFile("/tmp/a.set");
    // A plain message uses up no queued answer; the No is still there for the question that
    // follows.
    ShowMessage("Settings have been saved");
    EXPECT_EQ(MessageDlg("File already exists.\r\nOvewrite it?", TMsgKind::Warning, TMsgButtons::YesNo), TMsgAnswer::No);
    EXPECT_EQ(MessageDlg("Save changes to Untitled?", TMsgKind::Confirmation, TMsgButtons::YesNoCancel),
              TMsgAnswer::Cancel);
    EXPECT_EQ(qvx::Dialogs().SaveFileName({"", "/tmp", "Settings files (*.set)|*.set", ""}), "/tmp/a.set");
    EXPECT_EQ(qvx::Dialogs().OpenFileName({"", "", "Text Files (*.TXT)|*.TXT", ""}), "");  // nothing queued: cancelled
    // Both queued answers are gone by now, so this question gets Yes and its entry is marked
    // Unscripted.
    EXPECT_EQ(MessageDlg("Unscripted?", TMsgKind::Confirmation, TMsgButtons::YesNo), TMsgAnswer::Yes);
    // Four texts but six entries in Shown: the save and open requests, entries 3 and 4, add
    // nothing to Messages.
    EXPECT_EQ(dialogs.Messages(), (QStringList{"Settings have been saved", "File already exists.\r\nOvewrite it?",
                                               "Save changes to Untitled?", "Unscripted?"}));
    ASSERT_EQ(dialogs.Shown.size(), 6u);
    EXPECT_EQ(dialogs.Shown[3].Kind, TScriptedDialogs::TKind::SaveFile);
    EXPECT_EQ(dialogs.Shown[3].File.Filter, "Settings files (*.set)|*.set");
    EXPECT_TRUE(dialogs.Shown[4].Unscripted);
    EXPECT_TRUE(dialogs.Shown[5].Unscripted);
    EXPECT_FALSE(dialogs.Shown[1].Unscripted);
    // True although two calls went unscripted: running out of answers does not count against it.
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST_F(Dialogs, AModalWindowRunsItsScriptInsteadOfALoop) {
    QDialog window;
    window.setWindowTitle("Add Athlete");
    auto* name = new QLineEdit(&window);
    // The script plays the user while ExecModal runs, and what it returns becomes the dialog's
    // result. It captures by reference, so window and name must outlive the ExecModal call.
    dialogs.QueueModal([&](QDialog& w) {
        EXPECT_EQ(&w, &window);
        name->setText("TAMSEL");
        ShowMessage("inside");
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_EQ(qvx::Dialogs().ExecModal(window), QDialog::Accepted);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(name->text(), "TAMSEL");
    EXPECT_EQ(qvx::Dialogs().ExecModal(window), QDialog::Rejected);  // unscripted: not shown
    // The window's entry is made before its script runs, so its title comes ahead of the message
    // shown from inside.
    ASSERT_EQ(dialogs.Shown.size(), 3u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Add Athlete");
    EXPECT_EQ(dialogs.Shown[1].Text, "inside");
    EXPECT_TRUE(dialogs.Shown[2].Unscripted);
}

// RunGuarded lets none of the three exceptions out, so each following line still runs. Abort()
// leaves no entry, which makes the conversion error the second message, not the third.
TEST_F(Dialogs, ErrorsHandedToTheApplicationShowInAnErrorBoxButAbortIsSilent) {
    RunGuarded(nullptr, [] { DatabaseError("Key violation"); });
    RunGuarded(nullptr, [] { Abort(); });
    RunGuarded(nullptr, [] { throw EConvertError("'x' is not a valid integer value"); });
    EXPECT_EQ(dialogs.Messages(), (QStringList{"Key violation", "'x' is not a valid integer value"}));
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
}

TEST_F(Dialogs, ARecordAnotherUserIsChangingShowsThePlainMessageNotTheEnginesText) {
    // An edit a window starts itself (not through a data-aware control) that
    // meets another user's record lock reaches the handler as this error.
    RunGuarded(nullptr, [] {
        // The text thrown here must not reach the user: the message is chosen by the error's type.
        // The deleted-record error below is shown with its own text.
        throw ERecordBusyError("Error editing record: Error editing record - cannot lock record in 'U' mode. "
                               "TableName = 'Athletes' - Native error: 10583");
    });
    RunGuarded(nullptr, [] { throw ERecordDeletedError("This record is no longer stored as shown here."); });
    EXPECT_EQ(dialogs.Messages(), (QStringList{"This record is being changed by another user; try again later.",
                                               "This record is no longer stored as shown here."}));
    // Another user's doing, not this user's fault: warnings, not error boxes.
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Warning);
    EXPECT_EQ(dialogs.Shown[1].MessageKind, TMsgKind::Warning);
}

// The last member of each request names its kind, the key under which a folder is remembered;
// "settings" and "results" differ only to keep two such memories apart.
TEST_F(Dialogs, AFileDialogStartsInTheFolderLastUsedForItsKindElseTheHomeFolder) {
    QTemporaryDir settings, other;
    // With nothing queued the request is cancelled, so probing does not alter the remembered
    // folder. The double records the request with the starting folder already filled in, which is
    // what is read back.
    auto startOf = [this](const TFileRequest& request) {
        qvx::Dialogs().OpenFileName(request);
        return dialogs.Shown.back().File.InitialDir;
    };
    TFileRequest setFile{"", "", "Settings files (*.set)|*.set", "", "settings"};
    TFileRequest textFile{"", "", "Text files (*.txt)|*.txt", "", "results"};
    EXPECT_EQ(startOf(setFile), QDir::homePath()) << "never the folder the program runs in";
    dialogs.QueueFile(settings.filePath("meeting.set"));
    qvx::Dialogs().SaveFileName(setFile);
    // The save was recorded with the folder it started in; the folder of the chosen file counts
    // only from the next request on.
    EXPECT_EQ(dialogs.Shown.back().File.InitialDir, QDir::homePath());
    EXPECT_EQ(startOf(setFile), settings.path());
    EXPECT_EQ(startOf(textFile), QDir::homePath()) << "another kind keeps its own folder";
    dialogs.QueueFile(QString());  // cancelled: the kind's folder stays
    EXPECT_EQ(qvx::Dialogs().OpenFileName(setFile), "");
    EXPECT_EQ(startOf(setFile), settings.path());
    TFileRequest given = setFile;
    given.InitialDir = other.path();
    EXPECT_EQ(startOf(given), other.path()) << "a folder the caller gives wins";

    // A folder that is gone is not offered.
    const QString gone = settings.path();
    settings.remove();
    EXPECT_EQ(startOf(setFile), QDir::homePath());
    // Were the temporary folder the home folder itself, the check above would pass without proving
    // anything.
    EXPECT_NE(gone, QDir::homePath());
}

TEST_F(Dialogs, APictureDialogOffersEveryFormatThePictureLayerReadsJpegAmongThem) {
    const QString filter = PictureFileFilter();
    // The list comes from the image plugins present at run time, so the filter has to be built
    // from it too, not from a fixed set.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        EXPECT_TRUE(filter.contains("*." + QString::fromLatin1(format))) << format.constData();
    EXPECT_TRUE(filter.startsWith("All pictures ("));
    EXPECT_TRUE(filter.contains("|Bitmaps (*.bmp)|*.bmp"));
    EXPECT_TRUE(filter.contains("|JPEG Image File (*.jpg)|*.jpg;*.jpeg"));
    // Index 0 is the "All pictures" entry, which has to cover both names.
    EXPECT_TRUE(FileNameMatchesFilter(filter, 0, "Logo.JPG"));
    EXPECT_TRUE(FileNameMatchesFilter(filter, 0, "flag.bmp"));

    // The JPEG reader is really there: a JPEG file decodes as a picture.
    QTemporaryDir dir;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("logo.jpg"), "JPG"));
    // JPEG is lossy: the size survives the round trip exactly, the pixel values need not.
    EXPECT_EQ(DecodePicture(ReadPictureFile(dir.filePath("logo.jpg"))).size(), QSize(8, 6));

    // Whatever filter the caller names, a picture dialog offers them all.
    TFileRequest request{"", "", "Bitmaps (*.bmp)|*.bmp", "", kPictureFiles};
    qvx::Dialogs().OpenFileName(request);
    EXPECT_EQ(dialogs.Shown.back().File.Filter, filter);
}

// A filter is a run of label|patterns pairs. A label that already shows its pattern is kept as it
// is; "Pictures" has none, so its patterns are added in brackets, with spaces for the semicolons.
TEST(FileFilters, BecomeQtNameFiltersAndMatchWithoutRegardToCase) {
    EXPECT_EQ(QtNameFilters("Text Files (*.TXT)|*.TXT"), QStringList{"Text Files (*.TXT)"});
    EXPECT_EQ(QtNameFilters("Results file (*.txt)|*.txt|All (*.*)|*.*"),
              (QStringList{"Results file (*.txt)", "All (*.*)"}));
    EXPECT_EQ(QtNameFilters("Pictures|*.bmp;*.jpg;*.png"), QStringList{"Pictures (*.bmp *.jpg *.png)"});
    // The index counts pairs from 0: in "Pictures|*.bmp;*.jpg|All|*.*" 1 is "All", and 2 is past
    // the end and matches nothing. A pattern must cover the whole name, so "results.txt.bak" fails
    // *.TXT.
    struct Case {
        const char* filter;
        int index;
        const char* name;
        bool match;
    } cases[] = {
        {"Text Files (*.TXT)|*.TXT", 0, "results.txt", true},
        {"Text Files (*.TXT)|*.TXT", 0, "RESULTS.TXT", true},
        {"Text Files (*.TXT)|*.TXT", 0, "results.txt.bak", false},
        {"Bitmaps (*.bmp)|*.bmp", 0, "Flag.BMP", true},
        {"Bitmaps (*.bmp)|*.bmp", 0, "flag.jpg", false},
        {"Pictures|*.bmp;*.jpg|All|*.*", 0, "me.JpG", true},
        {"Pictures|*.bmp;*.jpg|All|*.*", 1, "me.doc", true},
        {"Pictures|*.bmp;*.jpg|All|*.*", 2, "me.doc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNameMatchesFilter(c.filter, c.index, c.name), c.match) << c.filter << " " << c.name;
}

TEST_F(Dialogs, TheQtFileDialogListsFilesWithoutRegardToCase) {
    QTemporaryDir dir;
    for (const char* name : {"a.txt", "B.TXT", "c.Txt", "d.doc"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QFileDialog> dialog =
        MakeFileDialog({"Open", dir.path(), "Text Files (*.TXT)|*.TXT", ""}, false, nullptr);
    // This model belongs to Qt's own widget dialog; without it there is no listing to inspect, so
    // the test stops here.
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(dir.path());
    QModelIndex root = model->index(dir.path());
    // The folder is read in the background. Each wait ends at a load signal or after 100 ms, so
    // the loop gives up after about a minute at most, and the comparison below then fails.
    for (int i = 0; i < 600 && model->rowCount(root) < 3; ++i) loaded.wait(100);
    QStringList shown;
    for (int r = 0; r < model->rowCount(root); ++r) {
        QModelIndex index = model->index(r, 0, root);
        // The model may keep files its name filters reject as disabled rows, so only enabled ones
        // count as offered; d.doc must not be among them.
        if (model->flags(index) & Qt::ItemIsEnabled) shown.push_back(model->fileName(index));
    }
    // Sorting makes the result independent of the model's order; it is case-sensitive, which puts
    // "B.TXT" before "a.txt".
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"B.TXT", "a.txt", "c.Txt"}));
}

}  // namespace
}  // namespace qvx::testing
