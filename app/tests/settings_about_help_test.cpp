// The Settings window's Save and show, and the About and Help windows' links.
#include <gmock/gmock.h>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/about_window.h"
#include "app/core/application_core.h"
#include "app/help_window.h"
#include "app/link_label.h"
#include "app/settings_window.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/dialogs_script.h"

namespace qvx::app::testing {
namespace {

// Drives the Settings, About and Help windows over a temporary folder and checks what reaches the
// settings file, the live settings, the message boxes and the link opener. The core is built
// directly from its paths, and no test here starts the program or opens a database. Saved settings
// are compared byte for byte, which is why the file is read in binary. The link tests replace the
// opener shared by the windows through SetLinkOpener and pass it an empty function when they are
// done.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    // The order of the members matters: core comes last, in a second protected section, so that
    // dir is ready when its paths are made and core is destroyed before dir and the dialogs.
    SettingsWindowTest()
        : scope_(dialogs),
          core(std::make_unique<TApplicationCore>(TAppPaths(dir.Path(), dir.File("data")), SecretBuffer())) {
        // Made by hand, since these tests skip the program's start.
        core->Paths().MakeDataDir();
    }
    TScriptedDialogs dialogs;
    qvx::testing::TTempDir dir;

  private:
    TDialogServiceScope scope_;

  protected:
    std::unique_ptr<TApplicationCore> core;
};

TEST_F(SettingsWindowTest, GroupsComeInTheirOrderAndSaveWritesTheLinesAndTheLiveSettings) {
    TSettingsWindow window(*core, nullptr);
    EXPECT_EQ(window.windowTitle(), "Settings");
    QStringList captions;
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) captions << box->title();
    EXPECT_EQ(captions, (QStringList{"  Athletes Name Appearance  ", "  Athlete's Name Preference  ",
                                     "  Country's Selection  "}));
    EXPECT_EQ(window.NamePreferenceGroup().button(1)->text(), "By Athlete's Related Preference");
    EXPECT_EQ(window.CountrySelectionGroup().button(0)->text(), "By Abbreviation");

    window.show();
    // Picks item 1 for the name appearance, 1 for the name preference and 0 for the country
    // selection.
    window.NameAppearanceGroup().button(1)->click();
    window.NamePreferenceGroup().button(1)->click();
    window.CountrySelectionGroup().button(0)->click();
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);

    // The lines do not follow the order of the groups on the window: appearance (1) comes first,
    // then country selection (0), then name preference (1). Each ends in CR LF, the last one too.
    EXPECT_EQ(FileText(core->Paths().SettingsFile()), "1\r\n0\r\n1\r\n");
    EXPECT_EQ(core->LiveSettings().AthleteNameField(), std::string("FirstLast"));
    EXPECT_TRUE(core->LiveSettings().PrefersRelatedNames());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

TEST_F(SettingsWindowTest, ShownWithoutTheFileEveryGroupIsAtItsFirstItemAndClosingMakesNoFile) {
    TSettingsWindow window(*core, nullptr);
    // Moves two groups off their first item beforehand, so the zeros below can only come from the
    // showing.
    window.NameAppearanceGroup().button(1)->setChecked(true);
    window.CountrySelectionGroup().button(1)->setChecked(true);
    window.show();
    EXPECT_EQ(window.NameAppearanceGroup().checkedId(), 0);
    EXPECT_EQ(window.CountrySelectionGroup().checkedId(), 0);
    window.NamePreferenceGroup().button(1)->click();
    window.reject();
    EXPECT_FALSE(std::filesystem::exists(core->Paths().SettingsFile()));
    EXPECT_FALSE(core->LiveSettings().PrefersRelatedNames());

    // With a file: its lines that say 0 or 1 are shown, the others leave the group.
    std::ofstream(core->Paths().SettingsFile(), std::ios::binary) << "1\nx\n";
    window.CountrySelectionGroup().button(1)->setChecked(true);
    window.show();
    EXPECT_EQ(window.NameAppearanceGroup().checkedId(), 1);
    EXPECT_EQ(window.CountrySelectionGroup().checkedId(), 1);
}

TEST_F(SettingsWindowTest, ASaveThatCannotWriteIsShownAndChangesNothing) {
    std::filesystem::create_directory(core->Paths().SettingsFile());  // a folder in the file's place
    TSettingsWindow window(*core, nullptr);
    window.show();  // reading it fails too, and says so
    EXPECT_EQ(dialogs.Messages().size(), 1);
    // Drops the message from the failed read, so that the one counted below is from Save.
    dialogs.ClearShown();
    window.NameAppearanceGroup().button(1)->click();
    window.Save();
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Shown[0].MessageKind, TMsgKind::Error);
    // Item 1 was chosen and would have given "FirstLast"; the old value stays because the write
    // failed.
    EXPECT_EQ(core->LiveSettings().AthleteNameField(), std::string("LastFirst"));
}

TEST_F(SettingsWindowTest, LinksOpenTheirTargetsAndTurnPurple) {
    std::vector<QUrl> opened;
    // The opener holds a reference to the local vector, so it must be replaced before this test
    // returns.
    SetLinkOpener([&opened](const QUrl& target) {
        opened.push_back(target);
        return true;
    });
    {
        TAboutWindow about(nullptr);
        EXPECT_EQ(about.windowTitle(), "About");
        EXPECT_EQ(about.WebsiteLink().toolTip(), QString(kWebsiteAddress));
        EXPECT_EQ(about.MailLink().Target().scheme(), "mailto");
        about.show();
        QTest::mouseClick(&about.MailLink(), Qt::LeftButton);
        EXPECT_TRUE(about.MailLink().Visited());
        EXPECT_EQ(about.MailLink().palette().color(QPalette::WindowText), QColor(128, 0, 128));
        // Only the link that was followed changes colour; its neighbour stays blue.
        EXPECT_EQ(about.WebsiteLink().palette().color(QPalette::WindowText), QColor(Qt::blue));

        THelpWindow help(core->Paths(), nullptr);
        EXPECT_EQ(help.windowTitle(), "Contents");
        EXPECT_EQ(help.ImportHelpLink().text(), "Help for Import feature ");
        help.show();
        help.UserGuideLink().Follow();  // the document is missing here: nothing is reported
        help.ImportHelpLink().Follow();
        EXPECT_TRUE(help.UserGuideLink().Visited());
        EXPECT_TRUE(dialogs.Messages().isEmpty());
    }
    // Comes before the assertion below, which may leave the function early while the opener still
    // refers to the vector.
    SetLinkOpener({});
    ASSERT_EQ(opened.size(), 3u);
    // Targets are recorded in the order followed: mail, user guide, import help. Both documents
    // are looked for in the Help folder under the program folder, the first path given to
    // TAppPaths.
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("mailto:") + kMailAddress));
    EXPECT_EQ(opened[1].toLocalFile(), QString::fromStdString(dir.Path() + "/Help/MRV Manual.pdf"));
    EXPECT_EQ(opened[2].toLocalFile(), QString::fromStdString(dir.Path() + "/Help/MRV Import.pdf"));
}

TEST_F(SettingsWindowTest, WithoutAViewerForPdfTheHelpWindowNamesTheDocumentsFile) {
    // A machine where no handler can be started for a PDF file (the
    // desktop's opener finds no launcher) nor for a web address.
    SetLinkOpener([](const QUrl&) { return false; });
    THelpWindow help(core->Paths(), nullptr);
    help.show();
    QTest::mouseClick(&help.UserGuideLink(), Qt::LeftButton);
    // A link counts as visited once it is followed, even when the opener returned false.
    EXPECT_TRUE(help.UserGuideLink().Visited());
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"No program to show PDF files was found.\r\nThe document is the file\r\n" +
                          QString::fromStdString(dir.Path() + "/Help/MRV Manual.pdf")});
    // Cleared so that the second document's message is counted alone.
    dialogs.ClearShown();
    QTest::mouseClick(&help.ImportHelpLink(), Qt::LeftButton);
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages()[0].endsWith("/Help/MRV Import.pdf"));

    // The About window's links stay silent.
    dialogs.ClearShown();
    TAboutWindow about(nullptr);
    about.show();
    // The opener still returns false here, so the silence belongs to the About window and not to a
    // successful opening.
    QTest::mouseClick(&about.MailLink(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    SetLinkOpener({});
}

}  // namespace
}  // namespace qvx::app::testing
