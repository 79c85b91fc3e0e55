// Two copies of the program start together on a new, empty data folder; the
// other copy (a real second process) stores master data after this copy read
// its tables. Every master-data window, opened from the main window's menu
// as a user opens it, shows what is stored and its navigator moves through
// it, also in a table this copy found empty at its start: Countries open on
// an empty table reads again with |<, and Games, Championships, Events and
// Athletes show the other copy's records as soon as they open.
#include <gmock/gmock.h>

#include <QtCore/QAbstractItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/tests/app_instance.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "engine/access/table_component.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs_script.h"

namespace qvx::app::testing {
namespace {

using ::testing::IsSupersetOf;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

class StoredElsewhereTest : public ::testing::Test {
  protected:
    StoredElsewhereTest() : scope_(dialogs_) {}

    void SetUp() override {
        std::filesystem::create_directories(dir_.File("program"));
        core_ = std::make_unique<TApplicationCore>(TAppPaths(dir_.File("program"), dir_.File("data")),
                                                   SecretBuffer(kDefaultDatabasePassword));
        core_->Paths().MakeDataDir();
        program_ = StartProgram(*core_, false);
        ASSERT_TRUE(program_.Outcome.Succeeded()) << program_.Outcome.Error;
        other_ = std::make_unique<AppInstance>(dir_.File("data"));
        ASSERT_EQ(other_->Started(), "R 0");
    }
    void TearDown() override {
        if (other_) other_->Quit();
        program_.MainWindow.reset();
        core_.reset();
    }

    // The other copy stores a row; its answer must not be a refusal.
    void OtherAdds(const std::string& command) {
        EXPECT_THAT(other_->Ask(command), ::testing::Not(StartsWith("E "))) << command;
    }

    // Chooses the window's menu item in the main window; body works on the
    // window once it is shown and active, and the window is closed after.
    void OpenFromMenu(TWindowId id, const std::function<void(QDialog&)>& body) {
        dialogs_.QueueModal([&body](QDialog& window) {
            window.show();
            QApplication::setActiveWindow(&window);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            body(window);
            window.reject();
            return window.result();
        });
        program_.MainWindow->Action(id).trigger();
        EXPECT_TRUE(dialogs_.AllAnswersUsed());
        EXPECT_TRUE(dialogs_.Messages().isEmpty()) << dialogs_.Messages().join("|").toStdString();
    }

    // The text the window shows for the field: its edit of the field, or
    // the grid's cell in the current row.
    // The window's widgets of the C++ class W (the controls declare no
    // meta-object of their own).
    template <class W>
    static std::vector<W*> ChildrenOf(QDialog& window) {
        std::vector<W*> found;
        for (QWidget* child : window.findChildren<QWidget*>())
            if (auto* widget = dynamic_cast<W*>(child)) found.push_back(widget);
        return found;
    }
    static std::string Shown(QDialog& window, const char* field) {
        QApplication::processEvents();
        for (TDBEdit* edit : ChildrenOf<TDBEdit>(window))
            if (edit->DataField() == field) return edit->text().toStdString();
        for (TDBGrid* grid : ChildrenOf<TDBGrid>(window)) {
            const QAbstractItemModel& model = *grid->model();
            for (int column = 0; column < model.columnCount(); ++column)
                if (model.headerData(column, Qt::Horizontal).toString() == field)
                    return model.index(grid->Model().CurrentRow(), column).data().toString().toStdString();
        }
        ADD_FAILURE() << "nothing shows " << field;
        return {};
    }
    static TDBNavigator& NavigatorOf(QDialog& window) { return *ChildrenOf<TDBNavigator>(window).at(0); }
    static void Press(TDBNavigator& navigator, TNavigateBtn button) {
        QTest::mouseClick(navigator.Button(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    // The field's text of every record the navigator moves through, from the
    // first (|< when the window stands elsewhere or shows nothing) on with >
    // until it is disabled.
    static std::vector<std::string> MovedThrough(QDialog& window, const char* field) {
        TDBNavigator& navigator = NavigatorOf(window);
        if (navigator.Button(nbFirst)->isEnabled()) Press(navigator, nbFirst);
        std::vector<std::string> seen{Shown(window, field)};
        for (int moves = 0; navigator.Button(nbNext)->isEnabled() && moves < 100; ++moves) {
            Press(navigator, nbNext);
            seen.push_back(Shown(window, field));
        }
        return seen;
    }

    qvx::testing::TTempDir dir_;
    TScriptedDialogs dialogs_;
    std::unique_ptr<TApplicationCore> core_;
    TStartedProgram program_;
    std::unique_ptr<AppInstance> other_;

  private:
    TDialogServiceScope scope_;
};

TEST_F(StoredElsewhereTest, MasterDataWindowsShowAndMoveThroughWhatTheOtherCopyStored) {
    TDataMDL& module = core_->DataMDL();
    ASSERT_TRUE(module.Countries().IsEmpty());
    ASSERT_TRUE(module.Championship().IsEmpty());
    ASSERT_TRUE(module.Athletes().IsEmpty());

    // Countries opens on the empty table; the other copy stores two
    // countries meanwhile, and |< brings them in.
    OpenFromMenu(TWindowId::Countries, [&](QDialog& window) {
        EXPECT_EQ(Shown(window, "Country"), "");
        EXPECT_TRUE(NavigatorOf(window).Button(nbFirst)->isEnabled());
        OtherAdds("add-country NEWLAND NEW");
        OtherAdds("add-country ORLAND ORL");
        EXPECT_THAT(MovedThrough(window, "Country"), UnorderedElementsAre("NEWLAND", "ORLAND"));
    });

    OtherAdds("add-row Games Code=14 Game=Spring_Games");
    OtherAdds("add-row Championship Games=14 No=1 SerNo=1 Title=Spring_2026");
    OtherAdds("add-row Championship Games=14 No=2 SerNo=1 Title=Spring_2027");
    OtherAdds("add-row Events Code=400H Title=400_Metres_Hurdles IsRace=1 IsRelay=0");
    OtherAdds("add-athlete ORLANDO Pia");
    OtherAdds("add-athlete BRANDT Kai");
    struct Case {
        TWindowId Window;
        const char* Field;
        std::vector<std::string> Stored;
        bool EmptyAtStart;
    };
    const Case cases[] = {
        {TWindowId::Games, "Game", {"Spring Games"}, false},
        {TWindowId::Championships, "Title", {"Spring 2026", "Spring 2027"}, true},
        {TWindowId::Events, "Title", {"400 Metres Hurdles"}, false},
        {TWindowId::Athletes, "LastFirst", {"BRANDT, Kai", "ORLANDO, Pia"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field);
        OpenFromMenu(c.Window, [&](QDialog& window) {
            if (c.EmptyAtStart) {
                EXPECT_THAT(c.Stored, ::testing::Contains(Shown(window, c.Field)));
            }
            EXPECT_THAT(MovedThrough(window, c.Field), IsSupersetOf(c.Stored));
        });
    }
}

}  // namespace
}  // namespace qvx::app::testing
