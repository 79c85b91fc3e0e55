// The write of the confirmed grids (import_grids.h) into the results tables:
// a pre-check, then the results pass (new heats, athletes found or created,
// result rows) and the relay pass (new countries, relay members found or
// created, relay rows). In the relay grid a place without code and names is
// no member (its fields stay empty), and a row naming no member stores no
// relay row: the export writes a team's empty place, and a relay result
// without a team, so.
//
// The pre-check goes through the results grid row by row, refusing the first
// row whose category, event or round text matched no row of its translation
// list (the grids' Unmatched texts, while the cell is still empty), that is
// incomplete or that holds a cell longer than the field it is stored in, then
// through the relay grid for such cells. Every refusal names its row and says
// why between the two lines of the message: "Error in line: 3" CR LF "Round
// \"HEATS\" matches no Equivalent Value of the Rounds list" CR LF
// "Aborting..."; "Mark \"10.123456789\" is longer than 10 characters"; in the
// relay grid "Error in relay line: ", so that nothing is filed under another
// row of a list or cut when stored, and the user knows what to correct.
//
// A check of the passes that fails names its row the same way, with the
// reason when the check's own text does not give it, and the check's text
// last: "Error in line: 17" CR LF "Rank \"1st\" must be written in digits
// alone" CR LF "Error in ranking - aborting...". An error met while writing
// a row is named with that row too. Values are quoted as MessageValue
// (interchange_text.h) gives them.
//
// A heat, result row or relay team that the grids hold twice (a heat that
// starts again after another one, or a heat and counter in two rows), or
// whose row the tables already hold, stops the write naming the row, the one
// before and the heat in words ("Error in line: 7" CR LF "Heat 1 of 100M,
// 1 - Men, 1 - FINAL is read twice: line 2 holds its result 1 too" CR LF
// "Aborting..."), before a table refuses the key. A heat stored before the
// write is "Results already exist - aborting...".
//
// Another copy of the program may be entering a heat of the file in Add New
// Results, whose rows are stored one by one before the heat (heat_claims.h).
// Such a heat is that copy's: the write stops at the row that would store
// it, naming the heat ("Heat 1 of 100M, 1 - Men, 1 - FINAL is being entered
// in another copy of the program: save or cancel it there first"), and so it
// does when rows stand under a heat's key without the heat (a copy that was
// stopped left them), so that no row typed there is ever taken over. Each
// heat the write stores is claimed for it until the write is committed or
// rolled back: no copy starts entering it meanwhile.
//
// A heat holds one date and one wind. Where the rows of a heat carry them
// (the format's result line reads one), the heat takes the first that is not
// empty, and a row whose date or wind differs from it (import_heat_values.h:
// dates compared as dates, winds without the blanks around them) stops the
// write naming both, with the row's cell selected: "Error in line: 3" CR LF
// "Wind \"+1.2\" differs from \"+0.5\" of line 1: a heat holds one wind" CR
// LF "Aborting...". A row without a date or wind (a result with no mark,
// say) says nothing of the heat's.
//
// One import writes into a database at a time (import_write_turn.h): after
// the pre-check the write waits for its turn, showing that it waits in the
// status text, and holds it until its transaction has ended. A wait given up
// writes nothing (GivenUp); a wait for a write that shows no progress ends
// in words, and so does a table another copy of the program keeps locked
// beyond the engine's wait, with nothing written.
//
// Invariants:
//  - Everything is written in one transaction of the data module's database:
//    the first failed check or error shows its message and rolls the whole
//    write back, mirror rows of the athletes it made included, so every table
//    is as before. "Process completed" is the outcome of a commit only.
//  - Every search covers the whole table: the write reads and writes through
//    table components of its own, so no range, index or master link another
//    window left on the module's shared tables hides a stored row.
//  - The write reads each grid from row 1 until the first row whose "Games"
//    cell is empty. It sets an empty heat cell to "0" and an empty rank cell
//    to "99" in the grids, as the user then sees them.
//  - Cells are UTF-8; a text the engine's code page cannot hold is refused
//    with a message and nothing is stored.
//  - An athlete is found or made by its surname in capitals and its first
//    names in the form of first_name_form.h, whatever case the grid holds
//    them in (a cell the user typed into), as every window stores names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/interchange/import_cell_room.h"
#include "app/interchange/import_grids.h"
#include "app/interchange/import_write_turn.h"

namespace qvx::app {

class TDataMDL;
struct TImportWriteOutcome;

// The status texts: each followed by the row number.
inline constexpr std::string_view kTotalResultsStatus = "Total Results # ";
inline constexpr std::string_view kTotalRelayResultsStatus = "Total Relay Results # ";
inline constexpr std::string_view kProcessCompleted = "Process completed";
// The picture a new country gets as its flag, in the program's folder.
inline constexpr std::string_view kEmptyFlagFileName = "emptyFlag.bmp";

// The cell for which the pre-check refuses a results row as incomplete, and
// why: a row without category, event, round or country text, with country
// code "0" (the parser found no stored country with that abbreviation; a
// country is never made for a results row, a relay team's included), or, for
// a stored individual event (relayEvent false), without surname or first
// names; nullopt when the row is complete. relayEvent is the stored event's
// relay flag, nullopt when the event is not stored (the results pass refuses
// it then).
std::optional<TRefusedCell> IncompleteResultsCell(const TResultsGridRow& row,
                                                  std::optional<bool> relayEvent);

// The status bar's text after a write that stored nothing (refused or
// failed): "Nothing stored - error in line: " n, or "... in relay line: " n,
// or "Nothing stored" when no row was at fault.
std::string NothingStoredStatus(const TImportWriteOutcome& outcome);

struct TImportWriteOptions {
    // The country-selection setting is "By Name": a relay team's country text
    // is searched by Country, else by Abbrv.
    bool CountriesByName = false;
    // The path of the picture a new country gets as its flag.
    std::string EmptyFlagPath;
    // How long the write waits for the turn of another write that shows no
    // progress.
    int64_t StalledWriteMs = kStalledWriteMs;
};

struct TImportWriteOutcome {
    enum class TKind {
        Refused,    // the pre-check refused a row; nothing written
        Failed,     // a check or an error stopped the write; everything rolled back
        Completed,  // committed
        GivenUp,    // the wait for the turn was given up; nothing written
    };
    TKind Kind = TKind::Refused;
    // What the window shows: the pre-check's or the failed check's message,
    // the error's text, or "Process completed"; empty when GivenUp.
    std::string Message;
    // The row (from 1) the pre-check refused or a check of the passes or an
    // error stopped at, in the relay grid when RefusedInRelays, else in the
    // results grid; 0 when the write stopped at no row. RefusedColumn is the
    // cell at fault, -1 when the fault is the row's. The window selects it.
    int RefusedRow = 0;
    bool RefusedInRelays = false;
    int RefusedColumn = -1;
    // What a completed write added.
    int Heats = 0, Results = 0, Relays = 0, Athletes = 0, Countries = 0;
};

// Receives each status text as it changes (once per row of each pass); the
// window paints it at most about 30 times a second and paints the last one.
using TWriteStatus = std::function<void(std::string_view status)>;

class TImportWrite {
  public:
    // The module must be connected with its tables and mirror open.
    TImportWrite(TDataMDL& module, TImportWriteOptions options);

    // The pre-check, the wait for the turn (pause: import_write_turn.h) and
    // the write; status receives the waiting text too.
    TImportWriteOutcome Write(TImportGrids& grids, const TWriteStatus& status = {},
                              const TTurnPause& pause = {});

  private:
    TDataMDL& module_;
    TImportWriteOptions options_;
};

// The indexes the confirmation window sets on the module's shared tables
// while it is open, and puts back when it closes: Games on "key", Championship
// on "key", Countries on "key_country" (by name) or "key_abbrv"; back to
// "key2", "key_games" and "key_country".
void SetConfirmationIndexes(TDataMDL& module, bool countriesByName);
void RestoreConfirmationIndexes(TDataMDL& module);

}  // namespace qvx::app
