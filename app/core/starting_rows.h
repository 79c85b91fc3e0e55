// The rows a new results database starts with: the reserved games series
// (codes 1-13; codes below 14 cannot be deleted), the events with their race
// and relay flags, the categories and the rounds, with round 1 "FINAL" (the
// round the import gives a heat that names none).
#pragma once

#include <cstdint>
#include <vector>

namespace qvx::app {

struct TStartingGames {
    int32_t Code;
    const char* Game;
};
struct TStartingEvent {
    const char* Code;
    const char* Title;
    bool IsRace;
    bool IsRelay;
};
struct TStartingCode {
    int32_t Code;
    const char* Name;
};

const std::vector<TStartingGames>& StartingGames();
const std::vector<TStartingEvent>& StartingEvents();
const std::vector<TStartingCode>& StartingCategories();
const std::vector<TStartingCode>& StartingRounds();

}  // namespace qvx::app
