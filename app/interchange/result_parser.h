// The result text parser: reads a result file line by line against the
// templates of a format file and fills the two grids of the confirmation
// step (import_grids.h). Nothing is stored here; what it asks of the stored
// data goes through TImportLookups.
//
// The state is a line number of the format file, from 0; a line is matched
// against the template of the section whose line number equals the state
// (none: an empty template). The counter numbers the results of a block,
// from 1. After a line:
//  - in the "[B2]" state, the next relay row gets the heat's columns and
//    Cnt = counter - 1, and the state goes back to "[B]";
//  - in the "[B]" state, the next results row is written; with a "[B2]"
//    section, a result of a stored relay event moves the state to "[B2]" and
//    of any other stored event to "[B]"; the result's values are cleared and
//    the counter advances;
//  - in any other state the counter goes back to 1 and the state advances.
// A blank line in the "[B]" state ends the block: blank lines are skipped,
// and the next line is read in state 0 when it begins like the "[A]" template
// (format_file.h), else in the "[A2]" state. A heat without a round (no
// round tag, its text missing from the line, or an empty or blank text that
// no list row holds) is written as "1 - FINAL", and an empty heat as "0". An event,
// category or round text that no row of its list holds leaves its cell empty
// and is kept in the grids' Unmatched texts, so that the write refuses the
// row naming it rather than filing it under another event, category or round.
//
// Current values are text and stay until a tag of a later line sets or
// clears them (what each tag does: result_parser.cpp). A list row whose key
// names no stored event gives an empty event code, so the write refuses the
// row rather than filing it under the event of the block before.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/interchange/import_grids.h"
#include "app/interchange/import_lookups.h"
#include "app/interchange/import_settings.h"
#include "platform/os/datetime.h"

namespace qvx::app {

inline constexpr std::string_view kNoStartLineMessage =
    "You must enter the starting line from the results file";
inline constexpr std::string_view kNoGamesMessage = "You must choose game where to add the results";
inline constexpr std::string_view kNoChampionshipMessage =
    "You must choose championship where to add the results";
// The status text while the parser reads a line: kLineReadStatus followed by
// the line's number, counted from 1 as the start line is, so that the last
// text shown names the file's last line.
inline constexpr std::string_view kLineReadStatus = "Line read # ";
inline constexpr std::string_view kFinalRound = "1 - FINAL";

// A date as the system's short date format writes it.
using TDateText = std::function<std::string(TDateTime)>;
// Called with the index (from 0) of every result line the parser reaches.
using TLineReadProgress = std::function<void(size_t lineIndex)>;

struct TParseRequest {
    // "Start Parsing the Result File from Line#" as typed: the first line read
    // (from 1); lines before it are skipped.
    std::string StartLine;
    // The chosen games' and championship's codes; empty when none is chosen.
    std::string Games;
    std::string Championship;
};

struct TParseOutcome {
    // The message when the run was refused (nothing parsed); empty otherwise.
    std::string Refusal;
    TImportGrids Grids;
};

class TResultParser {
  public:
    // The settings and look-ups must outlive the parser; the settings must
    // not change while Parse runs. REQUIRES: dateText is set.
    TResultParser(const TImportSettings& settings, TImportLookups& lookups, TDateText dateText);

    // Refuses (a message in the outcome) a request without start line, games
    // or championship, a format without "[A]" or "[B]" section, and one with
    // a fault in its templates (TFormatFile::TemplateFault). Raises the
    // platform's conversion error for a start line or date part that is not
    // a whole number and for a date that does not exist; the run stops then,
    // and an error met on a result line names it first: "Error in line 12 of
    // the results file" CR LF and the error's text. The result lines are those of a file split at
    // its line feeds, with or without the CR before each (a line is matched without its trailing
    // blanks); a quoted value that runs on over a line end takes the lines after it
    // (template_match.h) and keeps that line end.
    TParseOutcome Parse(const TParseRequest& request, std::vector<std::string> formatLines,
                        const std::vector<std::string>& resultLines,
                        const TLineReadProgress& progress = {}) const;

    // The same over two files (text_file.h), read after the request is
    // checked, the result file's CR LF line ends kept whole; EFileError when
    // one cannot be read or is in an encoding the program does not read.
    TParseOutcome ParseFiles(const TParseRequest& request, const std::string& formatPath,
                             const std::string& resultPath,
                             const TLineReadProgress& progress = {}) const;

  private:
    const TImportSettings& settings_;
    TImportLookups& lookups_;
    TDateText dateText_;
};

// The request's refusal message, or empty when it may run.
std::string_view RequestRefusal(const TParseRequest& request);

}  // namespace qvx::app
