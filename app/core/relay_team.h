// "Relay Team Details": the four members of a relay team, kept in the
// RelayDetails row of the current result row (it follows the row's key; the
// first change in an empty team starts the row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

class TDataMDL;

// The team's country: that of the result row the team belongs to (the
// current row of the shared ResultsDetails); nullopt when it has none.
std::optional<int32_t> TeamCountry(TDataMDL& module);

// Leaving a member combo: the country its member's country combo takes when
// that combo is empty (its value empty or a single blank): the team's
// country. nullopt when the combo keeps its value, or the team has none.
std::optional<int32_t> MemberCountryDefault(std::string_view memberCountryValue,
                                            std::optional<int32_t> teamCountry);

// OK refused: the result row the team belongs to is no longer stored as the
// window shows it.
inline constexpr std::string_view kTeamRowGoneMessage =
    "The result of this relay team is no longer stored as shown here: another copy of the program has "
    "deleted or changed it.\r\nThe team was not stored.";

// OK: a started or changed team is posted (a refused post passes the error
// on and the window stays); nothing is stored when nothing was changed.
// Another copy of the program may have deleted the team's result row (with
// its team), or moved it with its team under another key, or stored another
// row in its place or under its key, or changed it, since the window read
// it (while the row is browsing; a row being edited is this copy's to
// change): then kTeamRowGoneMessage is returned and nothing is stored, a
// change of the team cancelled, and the rows are read again so that they
// show what is stored (the team follows another row then: the window closes).
// ERecordBusyError while another copy is changing the row.
std::optional<std::string> RelayTeamOk(TDataMDL& module);
// Cancel: a pending change of the team is dropped.
void RelayTeamCancel(TDataMDL& module);

}  // namespace qvx::app
