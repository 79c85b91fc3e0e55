/*
 * Loads and saves the three display choices as a small text file. Reading yields three optional
 * values, which are then laid over choices that already exist, so a line without a usable value
 * changes nothing. Writing fills a temporary file and renames it into place. The three functions
 * at the end join these steps for the main window and the Settings window, and differ mainly in
 * what they do when the file is missing.
 */
#include "app/core/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "app/core/app_error.h"
#include "app/core/app_paths.h"
#include "platform/os/companion_file.h"

namespace qvx::app {

namespace {

// No line that can say "0" or "1" lies further into the file than this.
constexpr size_t kReadLimit = 4096;

// Closes the descriptor on every way out, also when RaiseFileError throws. Release hands the
// descriptor to the caller and leaves -1 behind, so it is closed only once.
class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Settings.ini lies in the data folder beside the database file.
std::string DatabaseFileBeside(const std::string& settingsFile) {
    // A bare file name has no slash and stands for the current folder. For "/Settings.ini" the
    // folder is empty, and the added slash still gives a path in the root.
    const size_t slash = settingsFile.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : settingsFile.substr(0, slash);
    return folder + "/" + std::string(kDatabaseFileName);
}

std::optional<int> LineValue(std::string_view line) {
    // Lines are cut at LF, so a CR LF line still ends in CR here. "1\r" gives 1, while "1 " and
    // "01" give nothing.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "0") return 0;
    if (line == "1") return 1;
    return std::nullopt;
}

// A write may take only part of the bytes, so the loop goes on with the rest, and a call
// interrupted by a signal is repeated. The path serves only the error message.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseFileError("Cannot write", path, errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::optional<TSettingsLines> ReadSettingsFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as missing. Any other failure raises, so
        // LoadSettingsOnShow does not replace a file it merely could not open.
        if (errno == ENOENT) return std::nullopt;
        RaiseFileError("Cannot open", path, errno);
    }
    FileCloser closer(fd);
    std::string text(kReadLimit, '\0');
    size_t size = 0;
    // Set only when a read reports the end of the file. It stays false once the buffer is full,
    // even for a file of exactly 4096 bytes.
    bool whole = false;
    while (size < text.size()) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseFileError("Cannot read", path, errno);
        if (n == 0) {
            whole = true;
            break;
        }
        size += static_cast<size_t>(n);
    }
    text.resize(size);

    TSettingsLines lines;
    size_t start = 0;
    // For "1\r\n0\r\n1" the lines start at 0, 3 and 6; the last has no LF and runs to the end of
    // the text. An empty file gives one empty line, which says nothing.
    for (int line = 0; line < 3 && start <= text.size(); ++line) {
        const size_t end = text.find('\n', start);
        // The last line of a file cut at the read limit may go on beyond it.
        if (end == std::string::npos && !whole) break;
        const size_t stop = end == std::string::npos ? text.size() : end;
        lines.Lines[line] = LineValue(std::string_view(text).substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void ApplySettingsLines(const TSettingsLines& lines, TDisplayChoices& choices) {
    // LineValue returns only 0 or 1, so no other number reaches these casts.
    if (lines.Lines[0]) choices.NameAppearance = static_cast<TNameAppearance>(*lines.Lines[0]);
    if (lines.Lines[1])
        choices.CountrySelection = static_cast<TCountrySelection>(*lines.Lines[1]);
    if (lines.Lines[2]) choices.NamePreference = static_cast<TNamePreference>(*lines.Lines[2]);
}

void WriteSettingsFile(const std::string& path, const TDisplayChoices& choices) {
    const std::string text = std::to_string(static_cast<int>(choices.NameAppearance)) + "\r\n" +
                             std::to_string(static_cast<int>(choices.CountrySelection)) + "\r\n" +
                             std::to_string(static_cast<int>(choices.NamePreference)) + "\r\n";
    // The temporary lies in the same folder because a rename cannot cross file systems.
    const std::string temporary = path + ".new";
    // The settings of a data folder are its users' alike: the file takes the
    // access of the database file beside it (when there is one).
    const int fd = OpenCompanionFile(temporary, O_WRONLY | O_TRUNC, DatabaseFileBeside(path), 0644);
    if (fd < 0) RaiseFileError("Cannot write", path, errno);
    FileCloser closer(fd);
    try {
        WriteAll(fd, text, path);
        // Closed here rather than by the closer so that an error reported only at close still
        // stops the rename. Release comes first, so the destructor does not close the descriptor
        // again.
        if (::close(closer.Release()) != 0) RaiseFileError("Cannot write", path, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            RaiseFileError("Cannot write", path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

void LoadSettingsOnShow(const std::string& path, TLiveSettings& live) {
    if (const std::optional<TSettingsLines> lines = ReadSettingsFile(path)) {
        ApplySettingsLines(*lines, live.Choices);
        return;
    }
    // The file is written first: if that raises, the live choices keep their values.
    WriteSettingsFile(path, TDisplayChoices{});
    live.Choices = TDisplayChoices{};
}

// With a file holding only "1", just the name appearance changes and the other two stay as shown.
void LoadSettingsWindowChoices(const std::string& path, TDisplayChoices& shown) {
    if (const std::optional<TSettingsLines> lines = ReadSettingsFile(path))
        ApplySettingsLines(*lines, shown);
    else
        shown = TDisplayChoices{};
}

void SaveSettingsWindowChoices(const std::string& path, const TDisplayChoices& chosen,
                               TLiveSettings& live) {
    // A failed write raises before the live settings change, so they never take choices that were
    // not stored.
    WriteSettingsFile(path, chosen);
    live.Choices = chosen;
}

}  // namespace qvx::app
