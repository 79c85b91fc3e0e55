/*
 * Builds one output file from a host file followed directly by a database file, with nothing
 * written between or after them. The name check runs first, then each source is opened in turn and
 * copied to the output's current end.
 */
#include "engine/disk/database_appending.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"

namespace qvx {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // Compares the files themselves, so two spellings of one path match. A lookup error, such as
    // an output that does not exist yet, counts as different.
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

// Copies the whole source to the end of the output.
void AppendWhole(TQVXFileStream& source, TQVXFileStream& output) {
    // With a 1000-byte host, the database starts at offset 1000.
    output.SetPosition(output.Size());
    source.SaveToStream(output);
}

}  // namespace

void AppendDatabaseToFile(const std::string& hostFileName, const std::string& outputFileName,
                          const std::string& databaseFileName,
                          const std::u16string& databaseWideFileName) {
    // Used only for the comparison below; the database is opened by its original name.
    const std::string databasePath = databaseWideFileName.empty()
                                         ? databaseFileName
                                         : WideFileNameToNative(databaseWideFileName);
    // Must precede fmCreate, so a refused call leaves the output untouched.
    if (SameFile(outputFileName, hostFileName) || SameFile(outputFileName, databasePath)) {
        throw EQVXException::CreateFmt(
            11336, "Error - output file %s is the executable or the database file itself",
            outputFileName);
    }
    TQVXFileStream output(outputFileName, fmCreate);
    {
        TQVXFileStream host(hostFileName, fmOpenRead | fmShareDenyNone);
        AppendWhole(host, output);
    }
    const uint16_t databaseMode = fmOpenRead | fmShareExclusive;
    std::unique_ptr<TQVXFileStream> database =
        databaseWideFileName.empty()
            ? std::make_unique<TQVXFileStream>(databaseFileName, databaseMode)
            : std::make_unique<TQVXFileStream>(databaseWideFileName, databaseMode);
    AppendWhole(*database, output);
}

}  // namespace qvx
