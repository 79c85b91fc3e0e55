#include "platform/os/companion_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::TTempDir;

// The process's umask for the life of the object (tests run one at a time).
class TUmask {
  public:
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

  private:
    mode_t saved_;
};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

void MakeFile(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// A group other than this process's own that it may give a file: any for
// the superuser, else one of its supplementary groups; 0 when there is none.
gid_t AnotherGroup() {
    if (::geteuid() == 0) return ::getegid() == 4242 ? 4243 : 4242;
    std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    for (const gid_t group : groups)
        if (group != ::getegid()) return group;
    return 0;
}

// A file made beside a main file takes the main file's read and write bits,
// whatever the umask: private beside a private file, shared with the group
// (or everybody) beside a shared one; never execute or special bits.
TEST(CompanionFile, AFileMadeTakesTheMainFilesReadAndWriteBitsWhateverTheUmask) {
    struct TCase {
        mode_t Main;
        mode_t Umask;
        mode_t Made;
    };
    const TCase cases[] = {
        {0600, 022, 0600}, {0660, 077, 0660}, {0660, 022, 0660}, {0640, 002, 0640},
        {0666, 027, 0666}, {0644, 077, 0644}, {0770, 077, 0660}, {06660, 022, 0660},
    };
    TTempDir dir;
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "main " << c.Main << ", umask " << c.Umask);
        const std::string main = dir.File("main" + std::to_string(n));
        const std::string companion = dir.File("companion" + std::to_string(n++));
        MakeFile(main, c.Main);
        const TUmask umask(c.Umask);
        bool made = false;
        const int fd = OpenCompanionFile(companion, O_RDWR, main, 0666, &made);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(made);
        EXPECT_EQ(::write(fd, "x", 1), 1) << "open for writing";
        ::close(fd);
        EXPECT_EQ(ModeOf(companion), c.Made) << std::oct << ModeOf(companion);
    }
}

// The group too: the group the main file is shared with, not the maker's.
TEST(CompanionFile, AFileMadeTakesTheMainFilesGroup) {
    const gid_t group = AnotherGroup();
    if (group == 0) GTEST_SKIP() << "this user may give no group but its own";
    TTempDir dir;
    const std::string main = dir.File("main");
    MakeFile(main, 0660);
    ASSERT_EQ(::chown(main.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_NE(StatOf(dir.Path()).st_gid, group) << "the folder would give the group itself";
    const int fd = OpenCompanionFile(dir.File("companion"), O_RDWR, main, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(StatOf(dir.File("companion")).st_gid, group);
    EXPECT_EQ(ModeOf(dir.File("companion")), 0660u) << "the group's bits kept after the change of group";
}

// A file that exists is opened as it is: its owner (another user, or an
// earlier version) set its modes. Without a main file, a file is made with
// the mode given less the umask.
TEST(CompanionFile, AFileThatExistsKeepsItsModesAndWithoutAMainFileTheUmaskRules) {
    TTempDir dir;
    const std::string main = dir.File("main");
    MakeFile(main, 0660);
    const std::string existing = dir.File("existing");
    MakeFile(existing, 0640);
    bool made = true;
    int fd = OpenCompanionFile(existing, O_RDWR | O_TRUNC, main, 0666, &made);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(made);
    EXPECT_EQ(ModeOf(existing), 0640u);

    const TUmask umask(027);
    fd = OpenCompanionFile(dir.File("alone"), O_RDWR, dir.File("no main"), 0666, &made);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(made);
    EXPECT_EQ(ModeOf(dir.File("alone")), 0640u);
}

}  // namespace
}  // namespace qvx
