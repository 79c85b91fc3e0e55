/*
 * Exercises the file stream on a real temporary file: reading, writing, seeking, resizing, and
 * above all who may open a file that is already held. The fixture makes a fresh file for each test
 * and removes it afterwards. Sharing tests keep one stream open while trying a second, and turn
 * the outcome into an error code. The file's bytes are then read back through a plain ifstream,
 * independently of the stream class.
 */
#include "engine/foundation/file_stream.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

class FileStreamTest : public ::testing::Test {
  protected:
    // MakeTempFileName creates the file as well as naming it, so tests can open path_ for reading
    // without creating it first.
    void SetUp() override { path_ = WideFileNameToNative(MakeTempFileName()); }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string Contents() {
        std::ifstream f(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string path_;
};

// Returns 0 when f throws nothing, so 0 stands for a successful open. Exceptions of other types
// pass through and fail the test.
int FileErrorCode(auto&& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

TEST_F(FileStreamTest, MakeTempFileNameCreatesEmptyQvxFile) {
    EXPECT_NE(std::string::npos, path_.find("/QVX"));
    EXPECT_TRUE(FileExistsAnsiOrWide(path_, u""));
    EXPECT_EQ("", Contents());
    EXPECT_FALSE(FileExistsAnsiOrWide("", u""));
    EXPECT_FALSE(FileExistsAnsiOrWide(path_ + ".missing", u""));
}

TEST_F(FileStreamTest, ReadWriteSeekAndSizeWith64BitOffsets) {
    TQVXFileStream f(path_, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(6, f.Size());
    // 4294967306 doesn't fit in 32 bits, so a truncated offset would land at 10 and show up in the
    // size check.
    const int64_t far = (int64_t{1} << 32) + 10;  // sparse
    EXPECT_EQ(far, f.Seek(far, soBeginning));
    f.WriteBuffer("Z", 1);
    EXPECT_EQ(far + 1, f.Size());
    f.SetPosition(far);
    char c = 0;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ('Z', c);
    EXPECT_EQ(-1, f.Seek(-1, soBeginning));
    // The refused seek leaves the position where the one-byte read ended.
    EXPECT_EQ(far + 1, f.Position());
    f.SetSize(3);
    // Shrinking pulls a position beyond the new end back to it.
    EXPECT_EQ(3, f.Position());
    EXPECT_EQ(3, f.Size());
    f.FlushBuffers();
    EXPECT_EQ("abc", Contents());
    char buf[8];
    f.SetPosition(1);
    // Only two of the three bytes lie after position 1, so Read returns a short count, not an
    // error.
    EXPECT_EQ(2, f.Read(buf, 8));
}

TEST_F(FileStreamTest, CreateTruncatesButNotWhileAnotherHoldsTheFile) {
    {
        TQVXFileStream f(path_, fmCreate);
        f.WriteBuffer("old data", 8);
    }
    {
        TQVXFileStream f(path_, fmCreate);
        EXPECT_EQ(0, f.Size());
        f.WriteBuffer("kept", 4);
        // A second create must fail and must not truncate the held file.
        EXPECT_EQ(10104, FileErrorCode([&] { TQVXFileStream g(path_, fmCreate); }));
        EXPECT_EQ(10105,
                  FileErrorCode([&] { TQVXFileStream g(path_, fmOpenRead | fmShareDenyNone); }));
        // The file is on disk, yet the answer is false while a stream holds it exclusively; once
        // the stream closes it is true again.
        EXPECT_FALSE(FileExistsAnsiOrWide(path_, u""));
        EXPECT_EQ("kept", Contents());
    }
    EXPECT_TRUE(FileExistsAnsiOrWide("", NativeFileNameToWide(path_)));
}

TEST_F(FileStreamTest, ShareModesFollowTheModeWord) {
    // Both sides must agree: each stream's access has to be permitted by the other's share mode.
    // In the fourth row the first stream already writes, so a second that denies writing is
    // refused although it only reads itself. With a native name, fmShareCompat refuses a second
    // reader just as exclusive does.
    struct Case {
        uint16_t first, second;
        bool secondOpens;
    } cases[] = {
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
        {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
        {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
    };
    for (const auto& c : cases) {
        TQVXFileStream first(path_, c.first);
        // The second stream closes inside the lambda and the first at the end of the pass, so no
        // hold leaks into the next row.
        const int code = FileErrorCode([&] { TQVXFileStream second(path_, c.second); });
        EXPECT_EQ(c.secondOpens ? 0 : 10105, code) << std::hex << c.first << " " << c.second;
    }
    EXPECT_EQ(10105, FileErrorCode([&] { TQVXFileStream g(path_ + ".missing", fmOpenRead); }));
}

TEST_F(FileStreamTest, WideConstructorUsesCreateFileSharing) {
    const std::u16string wide = NativeFileNameToWide(path_);
    TQVXFileStream first(wide, fmOpenRead | fmShareCompat);  // compatible shares all here
    TQVXFileStream second(wide, fmOpenReadWrite | fmShareDenyNone);
    second.WriteBuffer("x", 1);
    EXPECT_EQ(1, first.Size());
}

TEST_F(FileStreamTest, AnotherProcessSeesTheExclusiveHold) {
    TQVXFileStream f(path_, fmCreate);
    f.WriteBuffer("abc", 3);
    const pid_t child = fork();
    if (child == 0) {
        bool exists = FileExistsAnsiOrWide(path_, u"");
        bool created = true;
        try {
            TQVXFileStream g(path_, fmCreate);
        } catch (...) {
            created = false;
        }
        // The result travels in the exit status, because expectations that fail in the child don't
        // reach the parent. _exit also keeps the child from running TearDown, which would delete
        // the parent's file.
        _exit(!exists && !created ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Proves that the child's refused create did not truncate the file.
    EXPECT_EQ("abc", Contents());
}

TEST(FileNames, WideConversionRoundTrips) {
    // Covers two-byte characters and one outside the basic plane, which takes a surrogate pair in
    // UTF-16.
    const std::u16string wide = u"d\u00e9j\u00e0/\U0001F600.qvx";
    EXPECT_EQ(wide, NativeFileNameToWide(WideFileNameToNative(wide)));
    // A lone UTF-8 lead byte becomes the replacement character.
    EXPECT_EQ(u"\uFFFD", NativeFileNameToWide("\xC3"));
}

}  // namespace
}  // namespace qvx
