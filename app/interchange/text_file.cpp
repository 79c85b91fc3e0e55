/*
 * Turns a file's bytes into UTF-8 lines and puts lines back as a whole new file. Reading runs
 * through fetching the bytes, refusing foreign encodings, decoding and splitting, in that order.
 * The writer owns a descriptor and a temporary name, and marks each as given up (-1, empty) once
 * it is released, so that Commit, Fail and the destructor can follow one another without releasing
 * anything twice.
 */
#include "app/interchange/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/text/code_page.h"

namespace qvx::app {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A threshold for flushing and no upper limit: the buffer can pass it by the length of the last
// line.
constexpr size_t kWriteBufferSize = 64 * 1024;

std::string FileErrorText(const char* what, const std::string& path, int errorNumber) {
    return std::string("Cannot ") + what + " file \"" + path + "\". " + std::strerror(errorNumber);
}

// The file a path names, a symbolic link followed, so that a write replaces
// the file and not the link; the path itself when it names nothing yet.
std::string ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st;
    // For a link whose target does not exist realpath gives null, and the path is used as given.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

}  // namespace

std::string DecodeTextBytes(std::string_view bytes) {
    // This test comes before the one for the mark: in a file that is not UTF-8 the mark's bytes
    // are text and must stay.
    if (!IsWellFormedUtf8(bytes)) return AnsiToUtf8(bytes);
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        bytes.remove_prefix(kByteOrderMark.size());
    return std::string(bytes);
}

namespace {

std::vector<std::string> LinesOf(std::string_view text, bool keepCarriageReturns) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The next start is fixed before end may step back over a CR. For "a\r\nb" the LF is at 2,
        // so next is 3 while end drops to 1.
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        // end < text.size() means that an LF was found, so a CR at the end of the text stays. end
        // > start keeps the look back inside this line, and inside the text when the line is the
        // first.
        if (!keepCarriageReturns && end > start && end < text.size() && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) { return LinesOf(text, false); }

std::vector<std::string> SplitTextLinesKeepingCR(std::string_view text) { return LinesOf(text, true); }

std::string ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError(FileErrorText("open", path, errno));
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the reason is saved first.
            const int error = errno;
            ::close(fd);
            throw EFileError(FileErrorText("read", path, error));
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

namespace {

// The encoding of bytes the program does not read, or empty.
std::string_view ForeignEncoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer ones are tested
    // first. The sv suffix counts the NUL bytes in.
    if (bytes.starts_with("\xFF\xFE\0\0"sv) || bytes.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32";
    if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv)) return "UTF-16";
    if (bytes.find('\0') != std::string_view::npos) return "UTF-16 or UTF-32 (it holds NUL bytes)";
    return {};
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    // The raw bytes are examined before decoding because NUL is valid UTF-8: "1\0.\0" would pass
    // as well-formed.
    if (const std::string_view encoding = ForeignEncoding(bytes); !encoding.empty())
        throw EFileEncodingError(
            "The file \"" + path + "\" is written in " + std::string(encoding) +
            ", an encoding the program does not read. Save it as UTF-8 or ANSI text and "
            "choose it again.");
    return DecodeTextBytes(bytes);
}

std::vector<std::string> ReadTextFileLines(const std::string& path) {
    return SplitTextLines(ReadTextFile(path));
}

TTextFileWriter::TTextFileWriter(std::string path) : path_(ResolvedTarget(path)) {
    // A name of our own beside the target; O_EXCL never takes over a file
    // that is already there, and the mode follows the user's umask.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; fd_ < 0; ++attempt) {
        // The temporary file shares the target's folder because rename cannot cross file systems.
        // The process id keeps processes apart, the serial the writers within one.
        temporary_ = path_ + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; other errors, or a 101st taken name, end
        // the loop.
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            const int error = errno;
            temporary_.clear();
            throw EFileError(FileErrorText("create", path_, error));
        }
    }
    buffer_.reserve(kWriteBufferSize);
}

TTextFileWriter::~TTextFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void TTextFileWriter::WriteLine(std::string_view line) {
    buffer_.append(line);
    buffer_.append("\r\n");
    if (buffer_.size() >= kWriteBufferSize) FlushBuffer();
}

void TTextFileWriter::FlushBuffer() {
    // After Commit or a failure there is no descriptor, so a further flush is reported as a write
    // error.
    if (fd_ < 0) Fail("write", EBADF);
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("write", errno);
        // write may take only part of the buffer; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void TTextFileWriter::Commit() {
    FlushBuffer();
    const int fd = fd_;
    // Given up before close, so that Fail does not close the same number again, which might by
    // then belong to another file.
    fd_ = -1;
    // close can be the first to report a failed write, so it is checked before the old file is
    // replaced.
    if (::close(fd) != 0) Fail("write", errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) Fail("create", errno);
    temporary_.clear();
}

void TTextFileWriter::Fail(const char* what, int errorNumber) {
    // The temporary file goes now, so that a writer kept after a failure
    // holds nothing on the disk.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    throw EFileError(FileErrorText(what, path_, errorNumber));
}

void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines) {
    TTextFileWriter writer(path);
    for (const std::string& line : lines) writer.WriteLine(line);
    writer.Commit();
}

}  // namespace qvx::app
