// The master-data windows' delete guards: before a games series,
// championship, event, country or athlete is deleted, the guard looks for
// the stored rows that still refer to it and, when it finds one, answers the
// message that refuses the deletion (the window shows it and deletes
// nothing, asking no "Delete record?" question).
//
// Every guard reads through components of its own (own_table.h): it sees
// every stored row whatever range, filter, index or position a window left on
// the data module's shared tables (Search Results' selection, the export's
// range), and leaves those tables, their current rows included, as it found
// them. A relay team's members count as results of the athlete and of the
// member's country: deleting either would leave the team with a member the
// reports print blank and the export writes without a name. Likewise a games
// series' championships and an athlete's related names (AthletesRel, either
// side) refer to it: a deletion would leave championships under no games and
// a relation with no athlete.
//
// The tests run in this order and the first refusal answers:
//   Games:         code below 14 (reserved); a heat of the games; a
//                  championship of the games.
//   Championships: a heat of the championship.
//   Events:        a heat of the event.
//   Countries:     a result row of the country or a relay member of it
//                  (the results message); an athlete of the country.
//   Athletes:      a result row of the athlete or a relay team listing it
//                  (the results message); a related name of the athlete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

inline constexpr int32_t kFirstOwnGamesCode = 14;

inline constexpr std::string_view kGamesReservedMessage =
    "This record is reserved\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kGamesHaveResultsMessage =
    "Results have been found for these games\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kGamesHaveChampionshipsMessage =
    "Championships have been found for these games\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kChampionshipHasResultsMessage =
    "Results have been found for this Championship\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kEventHasResultsMessage =
    "Results have been found for this event\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kCountryHasResultsMessage =
    "Results have been found for this country\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kCountryHasAthletesMessage =
    "Athletes have been found for this country\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kAthleteHasResultsMessage =
    "Results have been found for this athlete\r\nDeletion is NOT allowed. Aborting!";
inline constexpr std::string_view kAthleteIsRelatedMessage =
    "Related names have been found for this athlete\r\nDeletion is NOT allowed. Aborting!";

// The code a window's code edit holds, read as a whole number; the
// platform's conversion error ("'x' is not a valid integer value") for any
// other text.
int32_t CodeFromText(std::string_view text);

// What refers to a row, every stored row seen (the rules that refuse to
// change a code others hold ask the same).
bool GamesHaveHeats(int32_t gamesCode);
bool GamesHaveChampionships(int32_t gamesCode);
bool ChampionshipHasHeats(int32_t championshipCode);
bool EventHasHeats(std::string_view eventCode);
// A result row stands under the event: a stored heat's, or one typed in Add
// New Results and not saved yet (here or in another copy of the program), or
// one a stopped program left without its heat.
bool EventHasRows(std::string_view eventCode);

// Each returns the refusal's message, or nullopt when the row may be deleted.
// The results database must be connected.
std::optional<std::string> GuardGamesDeletion(int32_t gamesCode);
std::optional<std::string> GuardChampionshipDeletion(int32_t championshipCode);
std::optional<std::string> GuardEventDeletion(std::string_view eventCode);
std::optional<std::string> GuardCountryDeletion(int32_t countryCode);
std::optional<std::string> GuardAthleteDeletion(int32_t athleteCode);

}  // namespace qvx::app
