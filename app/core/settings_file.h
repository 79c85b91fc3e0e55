// Settings.ini: the three display choices as three lines, each the text "0"
// or "1", in the order name appearance, country's selection, name
// preference. Lines are written with CR LF and read ended by CR LF or LF.
// A line that is not exactly "0" or "1" (or is missing) says nothing: the
// choice it stands for keeps its value. A file error raises EAppError; the
// choices not yet read keep their values.
//
// The file is written whole under a temporary name beside it and then
// renamed over the old one, so a reader never sees half a file. Each new
// file takes the read and write bits and group of the database file beside
// it (companion_file.h), so that every user of a shared data folder can read
// and replace it; with no database file there, 0644 less the umask.
#pragma once

#include <optional>
#include <string>

#include "app/core/live_settings.h"

namespace qvx::app {

// What each of the three lines says: 0, 1 or nothing.
struct TSettingsLines {
    std::optional<int> Lines[3];
};

// nullopt when the file does not exist.
std::optional<TSettingsLines> ReadSettingsFile(const std::string& path);
// Applies the lines that say 0 or 1 to the choices.
void ApplySettingsLines(const TSettingsLines& lines, TDisplayChoices& choices);
// Writes the file anew: "n\r\nn\r\nn\r\n".
void WriteSettingsFile(const std::string& path, const TDisplayChoices& choices);

// When the main window is shown: an existing file is applied to the live
// settings; a missing one is written as "0", "0", "0" and the three choices
// set to their first item.
void LoadSettingsOnShow(const std::string& path, TLiveSettings& live);

// When the Settings window is shown: with the file missing every choice goes
// to its first item (and no file is made); otherwise the file's lines are
// applied to what the window showed before.
void LoadSettingsWindowChoices(const std::string& path, TDisplayChoices& shown);

// The Settings window's Save: the file is written anew from the window's
// choices, then the live settings take them.
void SaveSettingsWindowChoices(const std::string& path, const TDisplayChoices& chosen,
                               TLiveSettings& live);

}  // namespace qvx::app
