/*
 * Supplies the fixed rows for games, events, categories and rounds as four read-only lists. Each
 * list is built at the first call of its function and kept until the program ends, so callers
 * share one copy and may hold on to the reference. Nothing is written to a database here. The
 * codes are spelled out in the rows and do not depend on a row's position.
 */
#include "app/core/starting_rows.h"

namespace qvx::app {

// The codes run from 1 to 13 without a gap and fill the reserved range, so a series added as 14
// would fall outside it.
const std::vector<TStartingGames>& StartingGames() {
    static const std::vector<TStartingGames> rows = {
        {1, "Olympic Games"},
        {2, "World Championships"},
        {3, "World Indoor Championships"},
        {4, "European Championships"},
        {5, "European Indoor Championships"},
        {6, "Commonwealth Games"},
        {7, "Asian Games"},
        {8, "Pan American Games"},
        {9, "African Games"},
        {10, "World U20 Championships"},
        {11, "European U23 Championships"},
        {12, "Mediterranean Games"},
        {13, "World University Games"},
    };
    return rows;
}

// The two flags are IsRace and IsRelay, in that order. Walks and hurdles count as races, and the
// two relays carry both flags. Jumps, throws and the combined events HEP and DEC carry neither.
const std::vector<TStartingEvent>& StartingEvents() {
    static const std::vector<TStartingEvent> rows = {
        {"60M", "60 Metres", true, false},
        {"100M", "100 Metres", true, false},
        {"200M", "200 Metres", true, false},
        {"400M", "400 Metres", true, false},
        {"800M", "800 Metres", true, false},
        {"1500M", "1500 Metres", true, false},
        {"3000M", "3000 Metres", true, false},
        {"5000M", "5000 Metres", true, false},
        {"10000M", "10,000 Metres", true, false},
        {"MAR", "Marathon", true, false},
        {"3000SC", "3000 Metres Steeplechase", true, false},
        {"60MH", "60 Metres Hurdles", true, false},
        {"100MH", "100 Metres Hurdles", true, false},
        {"110MH", "110 Metres Hurdles", true, false},
        {"400MH", "400 Metres Hurdles", true, false},
        {"20KW", "20 Kilometres Race Walk", true, false},
        {"35KW", "35 Kilometres Race Walk", true, false},
        {"4X100", "4 x 100 Metres Relay", true, true},
        {"4X400", "4 x 400 Metres Relay", true, true},
        {"HJ", "High Jump", false, false},
        {"PV", "Pole Vault", false, false},
        {"LJ", "Long Jump", false, false},
        {"TJ", "Triple Jump", false, false},
        {"SP", "Shot Put", false, false},
        {"DT", "Discus Throw", false, false},
        {"HT", "Hammer Throw", false, false},
        {"JT", "Javelin Throw", false, false},
        {"HEP", "Heptathlon", false, false},
        {"DEC", "Decathlon", false, false},
    };
    return rows;
}

// The rows read across, three to a line. Up to 8, odd codes are men's categories and the next even
// code is the women's of the same age group; 9 stands alone as Mixed.
const std::vector<TStartingCode>& StartingCategories() {
    static const std::vector<TStartingCode> rows = {
        {1, "Men"},          {2, "Women"},         {3, "U20 Men"},
        {4, "U20 Women"},    {5, "U18 Men"},       {6, "U18 Women"},
        {7, "Masters Men"},  {8, "Masters Women"}, {9, "Mixed"},
    };
    return rows;
}

// Code 1 has to stay "FINAL", since heats imported without a round rely on it. Codes 1 to 6 lead
// from the final back to the preliminary round, but 7 is "B FINAL", so a higher code does not
// always mean an earlier round.
const std::vector<TStartingCode>& StartingRounds() {
    static const std::vector<TStartingCode> rows = {
        {1, "FINAL"},         {2, "SEMI-FINAL"},    {3, "QUARTER-FINAL"},
        {4, "HEATS"},         {5, "QUALIFICATION"}, {6, "PRELIMINARY ROUND"},
        {7, "B FINAL"},
    };
    return rows;
}

}  // namespace qvx::app
