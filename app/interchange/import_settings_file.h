// The import settings file (*.set): the values of the three translation
// lists and the prefixes, in lines ended by CR LF:
//   "[EVENTS]", one line per Events row in row order, "[/EVENTS]",
//   "[CATEGORIES]", ..., "[/CATEGORIES]", "[ROUNDS]", ..., "[/ROUNDS]",
//   "[PREFIXES]", the prefix cells from row 1 down to the last non-empty cell
//   before the first empty one, "[/PREFIXES]".
// A list's line is the row's key (a tab in it written as a blank), a tab and
// the row's value: "LJ - Long Jump\tLong Jump".
//
// Loading reads every line but the file's last (a file written here ends with
// "[/PREFIXES]", which changes nothing). Heads are compared exactly. An
// opening line turns its section on, a closing line turns it off and sets the
// row counter (from 1) back to 1; any other line is given, for every section
// that is on, to that section at the row counter, the counter advancing after
// each; a line outside every section is ignored. A prefix goes into the cell
// at the row counter (past the grid's last row, 499, it is dropped).
//
// A list's line is placed by the row it names, never by its place, so that a
// value never lands on another row than the one it was saved for:
//  - A line holding a tab names its row by the text before the first tab,
//    blanks trimmed: the row with that key, otherwise the row whose code (the
//    key's text before " - ", or the whole text when it has none) is that
//    code, takes the text after the tab as its value. So a renamed title still
//    finds its row. A line naming no row of the list is not placed.
//  - A line without a tab is a value by position, as files saved before keys
//    were written hold them. A list takes such values only when they are all
//    its section holds and give one value to each of its rows (the row count
//    is the same as when the file was saved); otherwise none of them is placed
//    (blank lines among named lines are passed over). An old file saved before
//    rows were both added and removed, or reordered, cannot show it.
// Rows no line places keep their values; no row is ever added to a list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/interchange/import_settings.h"

namespace qvx::app {

inline constexpr std::string_view kSettingsFileFilter = "Settings files (*.set)|*.set";
inline constexpr std::string_view kSettingsOverwriteQuestion = "File already exists.\r\nOvewrite it?";
inline constexpr std::string_view kSettingsSavedMessage = "Settings have been saved";

// What a load could not place.
struct TSettingsNotPlaced {
    enum class TKind {
        UnknownRow,  // a line naming a row the list does not hold: Row, Value
        NoRowKey,    // a line without a row's key among lines with keys: Value
        Misfit,      // values by position that do not fit: Values (not
                     // empty) of SavedLines lines, the list's Rows
    };
    TKind Kind = TKind::UnknownRow;
    std::string_view List;  // "Events", "Categories" or "Rounds"
    std::string Row, Value;
    size_t Values = 0, SavedLines = 0, Rows = 0;
};

// Entries past this many are counted, not listed, in the message.
inline constexpr size_t kNotPlacedListed = 12;

// The message for what a load could not place; empty when everything was.
std::string NotPlacedMessage(const std::vector<TSettingsNotPlaced>& notPlaced);

// The lines of the file for these settings.
std::vector<std::string> ImportSettingsLines(const TImportSettings& settings);
// Applies the lines of a file to the settings, as described above, and
// returns what it could not place, list by list; an empty value is left out
// (nothing of it is lost), and a list none of whose values by position fits
// is one entry.
std::vector<TSettingsNotPlaced> ApplyImportSettingsLines(const std::vector<std::string>& lines,
                                                         TImportSettings& settings);

// Writes the file (text_file.h); EFileError when it cannot.
void SaveImportSettings(const std::string& path, const TImportSettings& settings);
// Reads the file and applies it; EFileError when it cannot be read or when no
// line but the last opens a section (the file is not one the program writes,
// and would load nothing), and then nothing has changed:
//   The file "<path>" is no settings file: none of its lines opens a section
//   ([EVENTS], [CATEGORIES], [ROUNDS] or [PREFIXES]), so nothing was loaded.
//   Save Settings writes such a file.
std::vector<TSettingsNotPlaced> LoadImportSettings(const std::string& path, TImportSettings& settings);

}  // namespace qvx::app
