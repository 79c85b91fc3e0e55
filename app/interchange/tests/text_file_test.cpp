/*
 * Checks the text file code against real files on disk. Decoding and line splitting are pure
 * functions and run over tables of cases; the other tests use a fixture whose folder is made
 * before each test and emptied after it. There, files are prepared and inspected as raw bytes
 * through stream helpers, so that a mistake in the reader cannot hide one in the writer. Listing
 * the folder afterwards shows whether a writer left its temporary file behind.
 */
#include "app/interchange/text_file.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace qvx::app {
namespace {

// Bypasses the decoder, so that line ends and encoded bytes are seen as they lie on the disk. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder of its own for each test, so that left-over files show.
class TextFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so it needs a writable string and not a literal.
        std::string templ = ::testing::TempDir() + "/text_file_XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the files go first. For a symbolic link, remove
        // takes the link and not its target.
        for (const std::string& name : Names()) std::remove((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir promises no order; sorting lets a test compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

TEST(TextDecoding, Utf8WhenWellFormedElseWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // FC never occurs in UTF-8, so in the fourth case each byte is read as Windows-1252: FC
    // becomes C3 BC and 80, the euro sign, becomes E2 82 AC. In the last case the same byte turns
    // a leading byte-order mark into three ordinary characters, which are kept.
    const Case cases[] = {
        {"plain", "plain"},
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
        {"\xEF\xBB\xBF" "bom", "bom"},
        {"J\xFCrgen \x80", "J\xC3\xBCrgen \xE2\x82\xAC"},
        // One byte that is not UTF-8 makes the whole file Windows-1252.
        {"\xC3\xBC \xFC", "\xC3\x83\xC2\xBC \xC3\xBC"},
        {"\xEF\xBB\xBF\xFC", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBC"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeTextBytes(c.bytes), c.text) << c.bytes;
}

TEST(TextDecoding, LinesEndWithCrLfOrLf) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\r\nc\n", {"a", "b", "c"}},
        {"\n", {""}},
        {"a\n\n", {"a", ""}},
        {"\r\n\r\n", {"", ""}},
        // A CR that ends no line is text.
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << ::testing::PrintToString(c.text);
}

TEST_F(TextFile, WritesUtf8WithCrLfAndReadsItBack) {
    const std::string path = dir + "/out.txt";
    const std::vector<std::string> lines = {"first", "", "J\xC3\xBCrgen\tM\xC3\xBCller", "last"};
    WriteTextFileLines(path, lines);
    EXPECT_EQ(FileBytes(path), "first\r\n\r\nJ\xC3\xBCrgen\tM\xC3\xBCller\r\nlast\r\n");
    EXPECT_EQ(ReadTextFileLines(path), lines);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(TextFile, ReplacesAWholeFileLargerThanTheBuffer) {
    const std::string path = dir + "/big.txt";
    PutBytes(path, std::string(300000, 'x'));
    std::vector<std::string> lines;
    // These lines come to 228,890 bytes with their line ends: more than the 64 KB buffer, so it is
    // flushed on the way, and fewer than the 300,000 bytes already there, so a tail of old text
    // would show if the file were overwritten in place.
    for (int i = 0; i < 20000; ++i) lines.push_back("line " + std::to_string(i));
    WriteTextFileLines(path, lines);
    EXPECT_EQ(ReadTextFileLines(path), lines);
    EXPECT_EQ(Names(), std::vector<std::string>{"big.txt"});
}

TEST_F(TextFile, AWriterNotCommittedLeavesTheOldFile) {
    const std::string path = dir + "/keep.txt";
    PutBytes(path, "old\r\n");
    {
        // The block ends the writer's life without Commit. The line is still in the buffer then,
        // but the temporary file already exists and has to be gone afterwards.
        TTextFileWriter writer(path);
        writer.WriteLine("new");
    }
    EXPECT_EQ(FileBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
}

TEST_F(TextFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string path = dir + "/full.txt";
    PutBytes(path, "old\r\n");
    // A file size limit makes the system refuse the write (EFBIG) part way.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets write return EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. Each line
    // takes 42 bytes, 840,000 in all. The first flush, of 65,562 bytes, fits; the second has room
    // for 34,438 and is then refused.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        TTextFileWriter writer(path);
        for (int i = 0; i < 20000; ++i) writer.WriteLine("a line of the export that is long enough");
        writer.Commit();
        // Not FAIL, which would return at once and leave the limit and the signal handler changed
        // for later tests.
        ADD_FAILURE() << "the write did not fail";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write file \"" + path + "\""), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(FileBytes(path), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"full.txt"});
}

TEST_F(TextFile, WritingThroughASymbolicLinkReplacesTheFileItNames) {
    const std::string target = dir + "/target.txt";
    const std::string link = dir + "/link.txt";
    PutBytes(target, "old\r\n");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    WriteTextFileLines(link, {"new"});
    struct stat st;
    // lstat looks at the link itself; stat would report the target and could not tell whether the
    // link survived.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(FileBytes(target), "new\r\n");
}

// Text in UTF-16 or UTF-32 would be read as garbage: it is refused, naming
// the file and its encoding, whichever reader asks.
TEST_F(TextFile, AFileInUtf16OrUtf32IsRefusedInWords) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        const char* encoding;
    };
    // The s suffix keeps the NUL bytes, at which a plain C string would end. Literals are split
    // where a following digit would otherwise be read as part of the escape, as in FE followed by
    // "1". The UTF-32 case starting with FF FE also begins with the UTF-16 mark, so it depends on
    // the longer mark being tested first.
    const Case cases[] = {
        {"\xFF\xFE"
         "1\0.\0 \0B\0o\0l\0t\0\r\0\n\0"s,
         "UTF-16"},
        {"\xFE\xFF"
         "\0"
         "1\0.\0 \0B"s,
         "UTF-16"},
        {"\xFF\xFE\0\0"
         "1\0\0\0"s,
         "UTF-32"},
        {"\0\0\xFE\xFF"
         "\0\0\0"
         "1"s,
         "UTF-32"},
        {"1\0.\0 \0B\0o\0l\0t\0"s, "UTF-16 or UTF-32 (it holds NUL bytes)"},
    };
    const std::string path = dir + "/unicode.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        PutBytes(path, c.bytes);
        const std::string message =
            "The file \"" + path + "\" is written in " + c.encoding +
            ", an encoding the program does not read. Save it as UTF-8 or ANSI text and "
            "choose it again.";
        try {
            ReadTextFileLines(path);
            ADD_FAILURE() << "read";
        } catch (const EFileEncodingError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // A caller that catches only the general file error gets this one too, as the encoding
        // error derives from it.
        EXPECT_THROW(ReadTextFile(path), EFileError);
    }
    // Windows-1252 text whose first letters are those of a byte-order mark is no such file.
    PutBytes(path, "\xFF\xFF\xFE");
    EXPECT_EQ(ReadTextFile(path), "\xC3\xBF\xC3\xBF\xC3\xBE");
}

TEST_F(TextFile, FileErrorsNameTheFileAndTheReason) {
    try {
        ReadTextFileLines(dir + "/missing.txt");
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + dir + "/missing.txt\". No such file or directory");
    }
    try {
        WriteTextFileLines(dir + "/no/such/folder.txt", {"x"});
        FAIL();
    } catch (const EFileError& e) {
        // The open that fails is that of the temporary file, yet the message names the path the
        // caller gave.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + dir + "/no/such/folder.txt\". No such file or directory");
    }
    // On Linux a folder can be opened for reading and only the read fails, so this reaches the
    // reader's second error path.
    EXPECT_THROW(ReadTextFileLines(dir), EFileError);  // a folder
}

}  // namespace
}  // namespace qvx::app
