// The import settings file (*.set): the values of the three translation
// lists and the prefixes, in lines ended by CR LF:
//   "[EVENTS]", one value per Events row in row order, "[/EVENTS]",
//   "[CATEGORIES]", ..., "[/CATEGORIES]", "[ROUNDS]", ..., "[/ROUNDS]",
//   "[PREFIXES]", the prefix cells from row 1 down to the last non-empty cell
//   before the first empty one, "[/PREFIXES]".
// Keys are not stored: a value belongs to the row at its position, so a file
// fits only while the tables hold the same rows in the same order.
//
// Loading reads every line but the file's last (a file written here ends with
// "[/PREFIXES]", which changes nothing). Lines are compared exactly. An
// opening line turns its section on, a closing line turns it off and sets the
// row counter (from 1) back to 1; any other line is written, for every
// section that is on, into that list's value at the row counter (Events,
// Categories, Rounds, then the prefix cell), the counter advancing after each
// write; a line outside every section is ignored. A list value past the
// list's last row is added as a new row with an empty key; a prefix past the
// grid's last row (499) is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/interchange/import_settings.h"

namespace qvx::app {

inline constexpr std::string_view kSettingsFileFilter = "Settings files (*.set)|*.set";
inline constexpr std::string_view kSettingsOverwriteQuestion = "File already exists.\r\nOvewrite it?";
inline constexpr std::string_view kSettingsSavedMessage = "Settings have been saved";

// The lines of the file for these settings.
std::vector<std::string> ImportSettingsLines(const TImportSettings& settings);
// Applies the lines of a file to the settings, as described above.
void ApplyImportSettingsLines(const std::vector<std::string>& lines, TImportSettings& settings);

// Writes the file (text_file.h); EFileError when it cannot.
void SaveImportSettings(const std::string& path, const TImportSettings& settings);
// Reads the file and applies it; EFileError when it cannot be read, and then
// nothing has changed.
void LoadImportSettings(const std::string& path, TImportSettings& settings);

}  // namespace qvx::app
