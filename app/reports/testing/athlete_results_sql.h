// The athlete report's rows as one SQL query over copies of ResultsDetails,
// RelayDetails and AthletesRel (SQLite's dialect): the independent statement
// of what the gathering must produce, for its tests and its benchmark peer.
// Parameters: ?1 the athlete, ?2 games, ?3 championship (counts only with
// games), ?4 event, ?5 country; NULL leaves a choice open. Columns in the
// scratch table's order: Athlete, Games, Championship, Event, Category, Round,
// HeatGroupNo, Cnt, Position, Country, Score, Comments, AthleteII.
//
// Test and benchmark support, not part of the program.
#pragma once

#include <string>

namespace qvx::app::testing {

// The relays of member slot k of the athlete and its related names, each
// with the slot's member country: that of the slot's first relay row in the
// order of the slot's index.
inline std::string AthleteSlotRowsSql(int k) {
    const std::string athlete = "Athlete" + std::to_string(k), country = "Country" + std::to_string(k);
    return "SELECT rel.r AS x, (SELECT f." + country + " FROM RelayDetails f WHERE f." + athlete +
           " = rel.r ORDER BY f.Games, f.Championship, f.Event, f.Category, f.Round, f.HGNo, f.Cnt"
           " LIMIT 1) AS m, y.Games, y.Championship, y.Event, y.Category, y.Round, y.HGNo, y.Cnt"
           " FROM rel JOIN RelayDetails y ON y." + athlete + " = rel.r";
}

inline std::string AthleteResultsSql() {
    return "WITH rel(r) AS (SELECT ?1 UNION SELECT AthleteII FROM AthletesRel WHERE AthleteI = ?1"
           "   UNION SELECT AthleteI FROM AthletesRel WHERE AthleteII = ?1),"
           " keep AS (SELECT ?2 AS g, CASE WHEN ?2 IS NULL THEN NULL ELSE ?3 END AS c, ?4 AS e,"
           "   ?5 AS k),"
           " slots AS (" + AthleteSlotRowsSql(1) + " UNION ALL " + AthleteSlotRowsSql(2) + " UNION ALL " +
           AthleteSlotRowsSql(3) + " UNION ALL " + AthleteSlotRowsSql(4) + ")"
           " SELECT ?1, d.Games, d.Championship, d.Event, d.Category, d.Round, d.HeatGroupNo, d.Cnt,"
           "   d.Position, d.Country, d.Score, d.Comments, d.Athlete"
           " FROM ResultsDetails d JOIN rel ON d.Athlete = rel.r, keep"
           " WHERE (keep.g IS NULL OR d.Games = keep.g) AND (keep.c IS NULL OR d.Championship = keep.c)"
           "   AND (keep.e IS NULL OR d.Event = keep.e) AND (keep.k IS NULL OR d.Country = keep.k)"
           " UNION"
           " SELECT ?1, s.Games, s.Championship, s.Event, s.Category, s.Round, s.HGNo, s.Cnt,"
           "   CASE WHEN t.Cnt IS NULL THEN 0 ELSE t.Position END, s.m, t.Score, t.Comments, s.x"
           " FROM slots s JOIN keep LEFT JOIN ResultsDetails t ON t.Games = s.Games"
           "   AND t.Championship = s.Championship AND t.Category = s.Category AND t.Event = s.Event"
           "   AND t.Round = s.Round AND t.HeatGroupNo = s.HGNo AND t.Cnt = s.Cnt"
           " WHERE (keep.g IS NULL OR s.Games = keep.g) AND (keep.c IS NULL OR s.Championship = keep.c)"
           "   AND (keep.e IS NULL OR s.Event = keep.e) AND (keep.k IS NULL OR s.m = keep.k)";
}

}  // namespace qvx::app::testing
