// The database password: the default, a password file (refused when others
// may read it), and the password never left in the clear anywhere the
// application writes or keeps it.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/core/app_error.h"
#include "app/core/settings_file.h"
#include "app/core/tests/app_core_test_support.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PasswordTest : public AppCoreTest {
  protected:
    // Any earlier file is removed first, because one left with mode 0400 could not be opened for
    // writing. The mode is set after the text is written for the same reason, and chmod sets it
    // exactly where creation would apply the umask.
    std::string PasswordFile(const std::string& content, mode_t mode) {
        const std::string path = dir_.File("password");
        std::filesystem::remove(path);
        WriteFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    static std::string Text(const SecretBuffer& secret) { return std::string(secret.view()); }
};

TEST_F(PasswordTest, WithoutAFileTheDefaultPasswordOpensTheDatabase) {
    EXPECT_EQ(Text(DatabasePassword("")), "tulvamor");
}

TEST_F(PasswordTest, APasswordFileGivesItsTextWithoutOneLineEnd) {
    // One line end, LF or CR LF, is cut and nothing else: a text ending in two newlines keeps the
    // first, a blank before the line end stays, and bytes above 127 pass unchanged.
    struct Case {
        std::string Content, Password;
    } cases[] = {{"secret", "secret"},           {"secret\n", "secret"},
                 {"secret\r\n", "secret"},       {"two words \n", "two words "},
                 {"secret\n\n", "secret\n"},     {"\xE6\xF8\xE5", "\xE6\xF8\xE5"}};
    for (const Case& c : cases)
        EXPECT_EQ(Text(ReadPasswordFile(PasswordFile(c.Content, 0600))), c.Password) << c.Content;
    // Only the read bits of group and others count. Mode 0620 lets the group write (020) but not
    // read (040), so it is accepted.
    EXPECT_EQ(Text(ReadPasswordFile(PasswordFile("owner only", 0400))), "owner only");
    EXPECT_EQ(Text(ReadPasswordFile(PasswordFile("writable by group", 0620))), "writable by group");
}

TEST_F(PasswordTest, AFileOthersMayReadIsRefusedAndSoAreEmptyAndStrangeFiles) {
    // Each mode has at least one of the bits 040 and 04, alone or together with write bits.
    for (const mode_t mode : {0640, 0604, 0644, 0660, 0666}) {
        const std::string path = PasswordFile("secret", mode);
        // The error is caught by hand because its text matters too: it must give the reason
        // without quoting the file's content. ADD_FAILURE does not end the loop, so the remaining
        // modes are still tried.
        try {
            ReadPasswordFile(path);
            ADD_FAILURE() << "mode " << std::oct << mode << " accepted";
        } catch (const EAppError& error) {
            EXPECT_THAT(error.what(), HasSubstr("may be read by other users"));
            EXPECT_THAT(error.what(), Not(HasSubstr("secret")));
        }
    }
    EXPECT_THROW(ReadPasswordFile(PasswordFile("", 0600)), EAppError);
    // Once its line end is cut, this file is as empty as the one before.
    EXPECT_THROW(ReadPasswordFile(PasswordFile("\n", 0600)), EAppError);
    // The length is given because a string built from the literal alone would end at the zero
    // byte, and the file would hold just "a".
    EXPECT_THROW(ReadPasswordFile(PasswordFile(std::string("a\0b", 3), 0600)), EAppError);
    EXPECT_THROW(ReadPasswordFile(PasswordFile(std::string(5000, 'x'), 0600)), EAppError);
    EXPECT_THROW(ReadPasswordFile(dir_.File("missing")), EAppError);
    EXPECT_THROW(ReadPasswordFile(dir_.Path()), EAppError) << "a folder";
}

TEST_F(PasswordTest, AFilesPasswordMakesAndOpensTheDatabaseAndTheDefaultDoesNot) {
    const SecretBuffer password = ReadPasswordFile(PasswordFile("horse battery\n", 0600));
    // The first start creates the database with this password and the second must open that same
    // database with it.
    Start(password);
    EXPECT_TRUE(outcome_.CreatedDatabase);
    Start(password);
    EXPECT_TRUE(module_->Games().Active());
    // The default password meets a database made with another one. The failure arrives as text in
    // the outcome, which must not reveal the right password.
    Start(DatabasePassword(""), true);
    EXPECT_THAT(outcome_.Error, HasSubstr("invalid encryption key"));
    EXPECT_THAT(outcome_.Error, Not(HasSubstr("horse")));
}

TEST_F(PasswordTest, ThePasswordIsWipedFromTheComponentAndNeverWritten) {
    TDataMDL& module = Start();
    EXPECT_TRUE(module.QVXDatabase1().Connected());
    // The connection is open by now, yet the component's copy of the password is already empty.
    EXPECT_TRUE(module.QVXDatabase1().CryptoParams().Password().empty());
    TLiveSettings live;
    LoadSettingsOnShow(Paths().SettingsFile(), live);
    // The module is freed before the files are searched, so whatever it writes on closing is
    // searched too. Only entries directly in the data folder are visited, not those of subfolders.
    module_.reset();
    // Neither the settings nor the encrypted database hold it in the clear.
    for (const auto& entry : std::filesystem::directory_iterator(Paths().DataDir()))
        EXPECT_EQ(FileText(entry.path()).find("tulvamor"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace qvx::app::testing
