// "Proceed" of the export over the data module: checks the choices, then
// writes every heat of the championship with its result rows and relay teams
// (results_export.h) to the file, line by line with CR LF.
//
// The heats of the championship, their rows and relay teams and every name
// are read through table components of the export's own, names once per
// code: the lines are those the shared tables' master-detail links and
// lookup fields would give, and no shared component is moved or left ranged
// for the other windows. The file replaces the target only when every line
// is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/interchange/results_export.h"

namespace qvx::app {

class TDataMDL;

inline constexpr std::string_view kExportNoGamesMessage = "You must choose games";
inline constexpr std::string_view kExportNoChampionshipMessage = "You must choose Championship";
inline constexpr std::string_view kExportOverwriteQuestion = "File already exists.\r\nOverwrite it?";
inline constexpr std::string_view kExportEndedMessage = "Process ended!";
inline constexpr std::string_view kExportFileFilter = "Text files (*.txt)|*.txt";

struct TExportChoice {
    std::optional<int32_t> Games;
    std::optional<int32_t> Championship;
    TExportDelimiter Delimiter = TExportDelimiter::Tab;
};

// The message that refuses the choice, or empty when it may run. The
// championship is required, although the window's hint says "(empty for all)".
std::string_view ExportRefusal(const TExportChoice& choice);

// Receives each status text as it changes: "Export begins...", "Written
// line #" n, and last "Export Ends. Total lines Written: " n.
using TExportStatus = std::function<void(std::string_view status)>;

// Writes the export of the choice to path and returns the total shown (the
// lines written less one). REQUIRES: ExportRefusal(choice) is empty. The
// text file's or the engine's error passes on; the target is then untouched.
int ExportResults(TDataMDL& module, const TExportChoice& choice, const std::string& path,
                  const TExportStatus& status = {});

}  // namespace qvx::app
