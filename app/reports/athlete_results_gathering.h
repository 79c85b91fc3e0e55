// The athlete results report's gathering: everything an athlete achieved,
// copied into the scratch table AthletesResultsTemp, which the layout then
// prints in key order. Gathered are the athlete's own result rows, the relays
// the athlete ran in (any of the four member slots), and the results and
// relays recorded under the athlete's related names, the relation read in
// both directions (AthletesRel as AthleteI and as AthleteII).
//
// Every gathered row has Athlete = the chosen athlete and AthleteII = the
// athlete under whose code the result is recorded. A relay row takes the
// team's position, mark and comments from the team's result row (position 0
// and no mark when that row is missing), and as its country the member
// country of the first relay row of its member slot.
//
// Selection, field by field: a chosen games, championship (only together with
// a games) and event each keep the rows holding that value; an open choice
// keeps every value. A chosen country keeps own and related result rows of
// that country, and for relays all rows of a member slot or none, by the
// slot's member country.
//
// The same recorded result reached twice (a relation stored in both
// directions, an athlete in two slots of one team) is gathered once.
//
// The gathering uses components of its own over ResultsDetails, RelayDetails
// and the scratch table, opened by Open and closed by Close, and the data
// module's shared AthletesRel, whose range it removes when done (its index
// stays on key_2, as the last walk left it).
#pragma once

#include <functional>
#include <string>
#include <string_view>


namespace qvx {
class TComponent;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

// The status-bar texts of a run.
inline constexpr std::string_view kStatusInitializing = "Initializing temp file. Please wait...";
inline constexpr std::string_view kStatusFromAthletes =
    "Adding records to temp file from Athletes. Please wait...";
inline constexpr std::string_view kStatusFromAthletesI =
    "Adding records to temp file from AthletesI. Please wait...";
inline constexpr std::string_view kStatusFromAthletesII =
    "Adding records to temp file from AthletesII. Please wait...";
inline constexpr std::string_view kStatusFromRelays =
    "Adding records to temp file from Relays. Please wait...";
inline constexpr std::string_view kChooseAthleteMessage = "You must choose Athlete";
// The scratch table is shared by every copy of the program on the data
// folder: while another copy has the athlete report open it cannot be
// emptied, and that copy's rows stay as they are.
inline constexpr std::string_view kScratchInUseMessage =
    "Another copy of the program has the athlete report open. Close it there and try again.";

// The window's choices as its combos hold them: codes as text, empty for none.
struct TAthleteResultsChoices {
    std::string Athlete = {}, Games = {}, Championship = {}, Event = {}, Country = {};
};

class TAthleteResultsGathering {
  public:
    // Shows a status text; an empty text clears the status bar.
    using TStatusSink = std::function<void(std::string_view)>;

    // Makes the components (owned by owner); opens nothing.
    TAthleteResultsGathering(TComponent* owner, TDataMDL& module);

    // Activation: makes the scratch table anew when its shape is not the
    // schema's (scratch_table.h), then opens the components.
    void Open();
    // Closes the components; never throws.
    void Close() noexcept;

    // Empties the scratch table, then, when an athlete is chosen, gathers its
    // rows. Returns the refusal to show ("You must choose Athlete", or
    // kScratchInUseMessage when another copy holds the table and nothing was
    // emptied), or an empty text when the scratch table holds the report's
    // rows (the window says "No record found" when they are none). A choice
    // that is no whole number raises the platform's conversion error; an
    // engine error passes on with the rows posted before it kept. The
    // scratch table is left open on its first row, and the status text is
    // cleared however the run ends.
    std::string Gather(const TAthleteResultsChoices& choices, const TStatusSink& status);

    // The scratch table, on its primary key: the report's main dataset.
    TQVXTable& Scratch() const { return *scratch_; }

  private:
    struct Run;

    // Opens the scratch table with the fields the window demands.
    void OpenScratch();

    TDataMDL& module_;
    TQVXTable* results_;   // ResultsDetails on key_athlete
    TQVXTable* teamRows_;  // ResultsDetails on its primary key, for a relay's team row
    TQVXTable* relays_;    // RelayDetails on the member slot's index
    TQVXTable* scratch_;   // AthletesResultsTemp on key
};

}  // namespace qvx::app
