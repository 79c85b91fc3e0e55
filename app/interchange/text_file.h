// Text files that come from elsewhere and go elsewhere: result files, format
// files, import settings files and export files.
//
// Reading: lines end with CR LF or LF (a CR elsewhere is text); a line end at
// the very end of the file starts no further line. The bytes are taken as
// UTF-8 when the whole file is well-formed UTF-8 (a leading byte-order mark
// is dropped), otherwise as Windows-1252; either way the lines come back as
// UTF-8, through the one text converter. A file in UTF-16 or UTF-32 is
// refused (EFileEncodingError), as text in either of the two never holds a
// NUL byte: read as them it would give nothing but garbage.
//
// Writing: UTF-8, every line ended by CR LF. A file is written whole under a
// temporary name beside it and renamed over the target only when every byte
// is written, so a failed write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/platform_errors.h"

namespace qvx::app {

// A file that could not be opened, created, read or written. what() is
// "Cannot open file \"<path>\". <reason>" (or "create", "read", "write").
class EFileError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

// A file in an encoding the program does not read: UTF-32 or UTF-16 by their
// byte-order marks, or any other file holding a NUL byte. what() is "The
// file \"<path>\" is written in UTF-16, an encoding the program does not
// read. Save it as UTF-8 or ANSI text and choose it again." ("UTF-32", or
// "UTF-16 or UTF-32 (it holds NUL bytes)" without a byte-order mark).
class EFileEncodingError : public EFileError {
  public:
    using EFileError::EFileError;
};

// The text of a file's bytes as UTF-8 (see above).
std::string DecodeTextBytes(std::string_view bytes);
// The lines of a text (see above); an empty text has no line.
std::vector<std::string> SplitTextLines(std::string_view text);
// The same with the CR of a CR LF kept at the end of its line, so that the
// line end a text had can be told (a result file's quoted value may run on
// over it).
std::vector<std::string> SplitTextLinesKeepingCR(std::string_view text);
// The bytes of a file; EFileError when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// The text of a file, decoded; EFileError when it cannot be read,
// EFileEncodingError when it is in UTF-16 or UTF-32.
std::string ReadTextFile(const std::string& path);
// The lines of that text.
std::vector<std::string> ReadTextFileLines(const std::string& path);

// Writes one text file line by line. The target is replaced by Commit only;
// a writer destroyed before Commit (or after a failure) removes its temporary
// file and leaves the target untouched.
class TTextFileWriter {
  public:
    // Creates the temporary file beside path; EFileError when it cannot.
    explicit TTextFileWriter(std::string path);
    ~TTextFileWriter();
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;

    // Appends line (UTF-8) and CR LF. EFileError on a write failure.
    void WriteLine(std::string_view line);
    // Writes what is buffered and puts the file in the target's place.
    // EFileError on failure (the target is then untouched). REQUIRES: not
    // committed yet.
    void Commit();

  private:
    void FlushBuffer();
    [[noreturn]] void Fail(const char* what, int errorNumber);

    std::string path_;       // the target, symbolic links resolved
    std::string temporary_;  // empty once committed or removed
    std::string buffer_;
    int fd_ = -1;
};

// Writes the lines as a whole file (see above).
void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace qvx::app
