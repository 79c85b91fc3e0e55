// The Events grid's check boxes, the picture buttons with the file dialog
// cancelled and answered, the pickers, and the First Names Assistant, each
// driven as a user would and checked in the tables.
#include <gmock/gmock.h>

#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <fstream>
#include <random>

#include "app/core/testing/sample_database.h"
#include "app/masterdata/athletes_window.h"
#include "app/masterdata/championships_window.h"
#include "app/masterdata/countries_window.h"
#include "app/masterdata/events_window.h"
#include "app/masterdata/first_names_assistant.h"
#include "app/masterdata/games_window.h"
#include "app/masterdata/search_pickers.h"
#include "app/masterdata/tests/masterdata_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_checkbox.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/picture.h"

namespace qvx::app::testing {
namespace {

// Drives the master-data windows with simulated keys, clicks and queued dialog answers, then
// checks the results in three places: the control on screen, the module's shared table and the
// stored row. An edit made in a window goes first into the shared table, which turns to dsEdit,
// and reaches storage with a post. The two static helpers read storage through a table object of
// their own, so what they return does not come from the edited row of the shared one. Answers for
// file and modal dialogs must be queued before the click that opens the dialog.
class MasterDataWindowsTest : public MasterDataWindowTest {
  protected:
    static bool StoredFlag(const char* event, const char* field) {
        TOwnTable events("Events", "key");
        // EXPECT, not ASSERT, because gtest's ASSERT macros work only in functions returning void.
        // A missing row fails the test, but the read below still runs.
        EXPECT_TRUE(events->FindKey({Variant(event)}));
        return events->FieldByName(field).AsBoolean();
    }
    static std::vector<uint8_t> StoredBytes(const char* table, const char* key, const Variant& value,
                                            const char* field) {
        TOwnTable own(table, "");
        // Locate names its column, so one helper serves tables with different key columns.
        EXPECT_TRUE(own->Locate(key, value, {}));
        // The cast is unchecked: the field passed in must be a blob field.
        return static_cast<TBlobField&>(own->FieldByName(field)).AsBytes();
    }
};

// Follows one edit of the HJ row through two boxes. Race goes from off to on and must be stored as
// true; Relay is switched on and off again and must be stored as false.
TEST_F(MasterDataWindowsTest, SpaceTogglesTheEventsFlagsThroughTheirCheckBoxes) {
    TEventsWindow& window = Open<TEventsWindow>();
    ASSERT_TRUE(Module().Events().Locate("Code", Variant("HJ"), {}));
    Settle();
    TDBGrid& grid = window.Grid();
    // Taken after Settle, and used again at the end to read the same grid row once the post is
    // done.
    const int row = grid.Model().CurrentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid.Model().headerData(2, Qt::Horizontal).toString(), "Race?");
    EXPECT_EQ(grid.Model().headerData(3, Qt::Horizontal).toString(), "Relay?");
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(row, 2));  // "Race?"
    // The box stays hidden while its cell is merely current; it takes a key to bring it up.
    EXPECT_FALSE(window.RaceBox().isVisible());

    // Space: the column's box stands over the cell with the focus, toggled.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_TRUE(window.RaceBox().isVisible());
    EXPECT_TRUE(window.RaceBox().hasFocus());
    // visualRect is in viewport coordinates and geometry is relative to the box's parent, so the
    // two are equal only if the box is placed in the viewport's coordinates.
    EXPECT_EQ(window.RaceBox().geometry(), grid.visualRect(grid.currentIndex()));
    EXPECT_TRUE(window.RaceBox().isChecked());
    EXPECT_EQ(window.RaceBox().text(), "Race");
    // The toggle alone starts the edit, before the arrow key below hands the value over.
    EXPECT_EQ(Module().Events().State(), dsEdit);
    // Another character changes nothing and stays with the box.
    QTest::keyClick(&window.RaceBox(), Qt::Key_X);
    EXPECT_TRUE(window.RaceBox().hasFocus());
    EXPECT_TRUE(window.RaceBox().isChecked());

    // An arrow goes back to the grid, which moves; the value is written.
    QTest::keyClick(&window.RaceBox(), Qt::Key_Right);
    EXPECT_FALSE(window.RaceBox().isVisible());
    EXPECT_TRUE(grid.hasFocus());
    EXPECT_EQ(grid.currentIndex().column(), 3);
    // This is the shared table's field, still unposted; the stored value is checked after nbPost.
    EXPECT_TRUE(Module().Events().FieldByName("IsRace").AsBoolean());

    // "Relay?" twice is no change; the captions follow the values.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(window.RelayBox().text(), "Relay");
    // Sent to the box, not the grid, since the first Space moved the focus there.
    QTest::keyClick(&window.RelayBox(), Qt::Key_Space);
    EXPECT_EQ(window.RelayBox().text(), "Not a relay");
    window.Navigator().BtnClick(nbPost);
    EXPECT_TRUE(StoredFlag("HJ", "IsRace"));
    EXPECT_FALSE(StoredFlag("HJ", "IsRelay"));
    EXPECT_TRUE(StoredFlag("4X100", "IsRelay")) << "other rows untouched";
    // The grid gives the flag as a check state, not as text.
    EXPECT_EQ(grid.Model().data(grid.Model().index(row, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// Three answers in turn on games 14: a cancel, a real bitmap and a missing file. The order
// matters, because the last step relies on the logo stored by the second to show that nothing was
// overwritten.
TEST_F(MasterDataWindowsTest, APictureComesFromTheChosenFileAndACancelledDialogChangesNothing) {
    const std::vector<uint8_t> logo = SamplePicture(TSamplePictureKind::Logo, 7, 40, 30);
    const std::string path = dir_.File("logo.bmp");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window reads it. Binary mode keeps the bytes free of newline translation.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(logo.data()),
                                                static_cast<std::streamsize>(logo.size()));
    TGamesWindow& window = Open<TGamesWindow>();
    ASSERT_TRUE(Module().Games().Locate("Code", Variant(14), {}));

    dialogs.QueueFile(QString());
    window.AddLogoButton().click();
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    EXPECT_TRUE(StoredBytes("Games", "Code", Variant(14), "Logo").empty());
    // ASSERT, because Shown[0] is indexed next.
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].File.Filter, PictureFileFilter());
    EXPECT_EQ(dialogs.Shown[0].File.InitialDir, QDir::homePath());

    dialogs.QueueFile(QString::fromStdString(path));
    window.AddLogoButton().click();
    EXPECT_EQ(Module().Games().State(), dsEdit);
    EXPECT_FALSE(window.Logo().Picture().isNull()) << "shown before it is posted";
    window.Navigator().BtnClick(nbPost);
    // The stored bytes equal the file's bytes, so the picture is kept as it was read and not
    // encoded again.
    EXPECT_EQ(StoredBytes("Games", "Code", Variant(14), "Logo"), logo);

    // A file that is not there: the error is shown, the row stays as it was.
    dialogs.QueueFile(QString::fromStdString(dir_.File("missing.bmp")));
    window.AddLogoButton().click();
    // The messages have not been cleared since the test began, so a count of one also shows that
    // the cancel and the good file raised none.
    EXPECT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(Module().Games().State(), dsBrowse);
    EXPECT_EQ(StoredBytes("Games", "Code", Variant(14), "Logo"), logo);

    // The photo dialog offers every picture format, bitmaps and JPEG among them.
    TAthletesWindow& athletes = Open<TAthletesWindow>();
    dialogs.QueueFile(QString::fromStdString(path));
    athletes.AddPhotoButton().click();
    EXPECT_THAT(dialogs.Shown.back().File.Filter.toStdString(),
                ::testing::AllOf(::testing::HasSubstr("*.bmp"), ::testing::HasSubstr("*.jpg")));
    athletes.Navigator().BtnClick(nbPost);
    // No athlete was chosen, so the code is read from the row that is current, the one just
    // posted.
    const int32_t shown = Module().Athletes().FieldByName("Code").AsInteger();
    EXPECT_EQ(StoredBytes("Athletes", "Code", Variant(shown), "Pic"), logo);
}

// Each picture button (flag, both logos, photo) with a real small bitmap,
// then with a file of random bytes named .bmp: the bitmap is stored; the
// other is refused in words naming the file, the row is not put in edit
// mode, and the picture stored and shown before stays. The row with the
// picture this copy stored is its own to change: the comments typed and
// posted with the navigator, twice (the athlete's posts keep the athletes
// mirror in step as well), are stored with no refusal.
TEST_F(MasterDataWindowsTest, AFileThatIsNoPictureIsRefusedInWordsAndThePictureBeforeStays) {
    const std::vector<uint8_t> bitmap = SamplePicture(TSamplePictureKind::Flag, 5, 12, 8);
    const std::string good = dir_.File("good.bmp");
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(71);
    std::string noise(4096, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    const std::string bad = dir_.File("noise.bmp");
    std::ofstream(bad, std::ios::binary) << noise;
    const QString refusal = QStringLiteral("Picture file \"%1\" is not a valid picture").arg(QString::fromStdString(bad));

    // Runs the whole sequence on whichever row is current when the window opens. A failed ASSERT
    // leaves only this lambda, so the windows after it are still checked, and the trace names the
    // window that failed.
    auto check = [&](QDialog& window, QPushButton& button, TDBImage& picture, TDBNavigator& navigator,
                     const char* table, const char* field) {
        SCOPED_TRACE(window.windowTitle().toStdString());
        TQVXTable& shared = Module().Table(table);
        // Kept from the start so that the later reads of storage find this same row.
        const Variant code = shared.FieldByName("Code").Value();
        // Drops what earlier windows left behind; the refusal below is compared with the complete
        // list of messages.
        dialogs.ClearShown();
        dialogs.QueueFile(QString::fromStdString(good));
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_EQ(shared.State(), dsEdit);
        shared.Post();
        ASSERT_EQ(StoredBytes(table, "Code", code, field), bitmap);

        dialogs.QueueFile(QString::fromStdString(bad));
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages(), QStringList{refusal});
        EXPECT_EQ(shared.State(), dsBrowse) << "nothing to post";
        EXPECT_EQ(StoredBytes(table, "Code", code, field), bitmap);
        EXPECT_EQ(picture.PictureBytes(), ToByteArray(bitmap)) << "the picture shown stays";
        EXPECT_FALSE(picture.Picture().isNull());

        dialogs.ClearShown();
        // The window must contain a memo, as the result is dereferenced at once.
        TDBMemo& comments = *window.findChild<TDBMemo*>();
        // The second round edits the row that the first has just posted. Comments that ended in
        // "x" end in "xa" and then "xab", which is why the check looks for "ab".
        for (const char* typed : {"a", "b"}) {
            // Mouse events of a scrolling text control go to its viewport, not to the control
            // itself.
            QTest::mouseClick(comments.viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            QTest::keyClick(&comments, Qt::Key_End);
            QTest::keyClicks(&comments, typed);
            navigator.BtnClick(nbPost);
        }
        EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" | ").toStdString();
        EXPECT_EQ(shared.State(), dsBrowse);
        TOwnTable stored(table, "");
        ASSERT_TRUE(stored->Locate("Code", code, {}));
        EXPECT_THAT(stored->FieldByName("Comments").AsString(), ::testing::EndsWith("ab"));
        // Posting the comments twice must leave the picture in the same row untouched.
        EXPECT_EQ(StoredBytes(table, "Code", code, field), bitmap);
        window.close();
    };
    TCountriesWindow& countries = Open<TCountriesWindow>();
    check(countries, countries.FlagButton(), countries.Flag(), countries.Navigator(), "Countries", "Flag");
    TGamesWindow& games = Open<TGamesWindow>();
    check(games, games.AddLogoButton(), games.Logo(), games.Navigator(), "Games", "Logo");
    TChampionshipsWindow& championships = Open<TChampionshipsWindow>();
    check(championships, championships.AddLogoButton(), championships.Logo(), championships.Navigator(),
          "Championship", "Logo");
    TAthletesWindow& athletes = Open<TAthletesWindow>();
    check(athletes, athletes.AddPhotoButton(), athletes.Photo(), athletes.Navigator(), "Athletes", "Pic");
}

TEST_F(MasterDataWindowsTest, PickersMakeThePickedRowCurrentAndSearchChampionshipsUndoesItsRange) {
    // Search Games from the Games window: the games picked is the one shown.
    TGamesWindow& games = Open<TGamesWindow>();
    // Starts on games 1, so that ending on 15 can only come from the pick.
    ASSERT_TRUE(Module().Games().Locate("Code", Variant(1), {}));
    // Queued before the click, since the function plays the user while the modal dialog is up. Its
    // return value is the dialog's result, here Accepted.
    dialogs.QueueModal([](QDialog& picker) {
        EXPECT_EQ(picker.windowTitle(), "Search Games");
        static_cast<TSearchGamesWindow&>(picker).GamesCombo().SetValue("15");
        return static_cast<int>(QDialog::Accepted);
    });
    games.SearchButton().click();
    EXPECT_EQ(Module().Games().FieldByName("Code").AsInteger(), 15);

    // Search Championships: leaving "Games" restricts the list to its championships.
    TSearchChampionshipsWindow& champs = Open<TSearchChampionshipsWindow>();
    TQVXTable& championship = Module().Championship();
    // The combo needs the focus first, because it is leaving it with Tab that sets the range.
    champs.GamesCombo().setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&champs.GamesCombo(), "north");
    QTest::keyClick(&champs.GamesCombo(), Qt::Key_Tab);
    // The typed text is matched to a row, and Value gives that row's code, not its name.
    EXPECT_EQ(champs.GamesCombo().Value(), "14");
    EXPECT_EQ(championship.RecordCount(), 2);
    QTest::keyClicks(&champs.ChampionshipCombo(), "Northern 2026");
    QTest::keyClick(&champs.ChampionshipCombo(), Qt::Key_Return);
    EXPECT_EQ(championship.FieldByName("Code").AsInteger(), north26_);
    champs.OkButton().click();
    EXPECT_FALSE(champs.isVisible());
    EXPECT_EQ(championship.RecordCount(), 3) << "closing removed the range";
    // Removing the range must not move the table off the championship picked.
    EXPECT_EQ(championship.FieldByName("Code").AsInteger(), north26_);

    // Search Countries.
    TSearchCountriesWindow& countries = Open<TSearchCountriesWindow>();
    countries.CountryCombo().setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&countries.CountryCombo(), "dun");
    QTest::keyClick(&countries.CountryCombo(), Qt::Key_Return);
    countries.OkButton().click();
    EXPECT_EQ(Module().Countries().FieldByName("Code").AsInteger(), dun_);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// Each search moves the shared names table, and the grid's current row must follow it.
TEST_F(MasterDataWindowsTest, TheFirstNamesAssistantGoesToTheNearestName) {
    TFirstNamesAssistantWindow& window = Open<TFirstNamesAssistantWindow>();
    struct Case {
        const char* Text;
        // Case is ignored, and the search stops at the first name not before the text. "b" goes
        // past Ann to Irsela; "Iz" sorts after Irsela, so it gives Orvin; "zz" is beyond the last
        // name and stays on Orvin. Neighbouring cases expect different names, so a button that did
        // nothing would be noticed.
        const char* Expected;
    } cases[] = {{"b", "Irsela"}, {"Iz", "Orvin"}, {"ann", "Ann"}, {"zz", "Orvin"}, {"", "Ann"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        window.NameEdit().setText(QString::fromLatin1(c.Text));
        window.GoButton().click();
        Settle();
        EXPECT_EQ(Module().FirstNamesHlp().FieldByName("FirstName").AsString(), c.Expected);
        const int row = window.Grid().Model().CurrentRow();
        EXPECT_EQ(window.Grid().Model().data(window.Grid().Model().index(row, 0)).toString(), c.Expected);
    }
    EXPECT_EQ(window.Grid().Model().headerData(0, Qt::Horizontal).toString(), "First Name");
}

}  // namespace
}  // namespace qvx::app::testing
