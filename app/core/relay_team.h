// "Relay Team Details": the four members of a relay team, kept in the
// RelayDetails row of the current result row (it follows the row's key; the
// first change in an empty team starts the row).
#pragma once

#include <cstdint>
#include <optional>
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

// OK: a started or changed team is posted (a refused post passes the error
// on and the window stays); nothing is stored when nothing was changed.
void RelayTeamOk(TDataMDL& module);
// Cancel: a pending change of the team is dropped.
void RelayTeamCancel(TDataMDL& module);

}  // namespace qvx::app
