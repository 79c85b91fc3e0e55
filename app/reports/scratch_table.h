// The athlete report's scratch table AthletesResultsTemp in the results
// database. Its rows are only the last run's gathering, so a table of an older
// shape (a narrower primary key, which refuses an athlete's second category in
// one event and round) holds nothing worth keeping: it is made anew with the
// schema's fields and key.
#pragma once

namespace qvx::app {

class TDataMDL;

// Makes the scratch table when the connected database lacks it, and makes it
// anew when its primary key differs from the schema's. True when it was
// (re)made. The engine's error passes on (another instance holding the table
// open among the causes).
bool EnsureScratchTable(TDataMDL& module);

}  // namespace qvx::app
