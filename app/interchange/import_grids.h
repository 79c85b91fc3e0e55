// The two grids the parser fills and the confirmation window shows and lets
// the user correct before the write: one row per result line and one per
// relay team's member line. Cells are text (UTF-8). Row 0 of each grid is its
// title row (the titles below); the rows here are the rows under it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

inline constexpr size_t kResultsGridColumns = 17;
inline constexpr size_t kRelayGridColumns = 23;

inline constexpr std::array<std::string_view, kResultsGridColumns> kResultsGridTitles = {
    "Games", "Championship", "Category", "Event",   "Round",    "H/G No",
    "Date",  "Wind",         "Rank",     "Ath.Code", "Last",    "First",
    "C.Code", "Country",     "Mark",     "Comments", "Cnt"};
inline constexpr std::array<std::string_view, kRelayGridColumns> kRelayGridTitles = {
    "Games", "Championship", "Category", "Event", "Round", "H/G No", "Date", "Wind",
    "Cnt",   "Ath1",         "Last",     "First", "Ath2",  "Last",   "First", "Ath3",
    "Last",  "First",        "Ath4",     "Last",  "First", "C.Code", "Country"};

// Columns of the results grid.
inline constexpr size_t kResGames = 0, kResChampionship = 1, kResCategory = 2, kResEvent = 3,
                        kResRound = 4, kResHeat = 5, kResDate = 6, kResWind = 7, kResRank = 8,
                        kResAthleteCode = 9, kResLast = 10, kResFirst = 11, kResCountryCode = 12,
                        kResCountry = 13, kResMark = 14, kResComments = 15, kResCounter = 16;
// Columns of the relay grid: the heat's columns 0 to 7 are those of the
// results grid; member n (0 to 3) has its code, surname and first names at
// kRelMember + 3n, + 1 and + 2.
inline constexpr size_t kRelCounter = 8, kRelMember = 9, kRelCountryCode = 21, kRelCountry = 22;

using TResultsGridRow = std::array<std::string, kResultsGridColumns>;
using TRelayGridRow = std::array<std::string, kRelayGridColumns>;

// The texts of a results row's category, event and round that matched no
// row of their translation list (import_settings.h); empty where the text
// matched or none was given. Such a row's cell is empty, so that the write's
// pre-check refuses the row and names the text.
struct TUnmatchedTexts {
    std::string Category, Event, Round;
};

// The grids below their title rows. Each ends with the row the parser would
// fill next: in the results grid it is empty; in the relay grid it may hold
// the team country that a relay team's result line gave when no member line
// followed. The write reads rows until the first whose "Games" cell is empty.
struct TImportGrids {
    std::vector<TResultsGridRow> Results;
    std::vector<TRelayGridRow> Relays;
    // By results row; rows past its end have none.
    std::vector<TUnmatchedTexts> Unmatched;
};

}  // namespace qvx::app
