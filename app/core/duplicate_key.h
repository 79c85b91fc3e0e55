// The plain answer to a post the engine refuses because another stored row
// has the key: the master-data windows' users type the key of a games series
// (Code), an event (Code) and a pair of related athletes themselves, and a
// key already stored is to be named in words, not by the engine's
// "Primary Key constraint 'key' violated" with its native code.
//
// The messages:
//   Games        "Games code 14 already exists"
//   Events       "Event code 100M already exists"
//   Categories   "Category code 3 already exists"
//   Rounds       "Round code 2 already exists"
//   AthletesRel  "TAMSEL, Orvin is already related with ZELLER, Ann"
// Other tables (whose keys the table numbers itself) keep the engine's error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvx {
class TDataSet;
class TField;
struct Variant;
}

namespace qvx::app {

// The "Last, First" of the athlete whose code the field holds, or the code
// when no such athlete is stored.
std::string StoredAthleteName(const TField& code);

// Whether a stored row other than row (a row of tableName being inserted or
// edited) holds values under the table's index indexName; read through a
// component of its own, so row's table is not moved. A row being edited
// does not count as its own duplicate while its key is unchanged.
bool AnotherRowHoldsTheKey(TDataSet& row, const std::string& tableName, const std::string& indexName,
                           const std::vector<Variant>& values);

// For the row of dataSet (a table component of the results database) being
// inserted or edited: the message when another stored row has its primary
// key (read through a component of its own: a row being edited does not
// count as its own duplicate), else nullopt. Engine text.
std::optional<std::string> DuplicateKeyMessage(TDataSet& dataSet);

// Sets dataSet's OnPostError so that a post refused for a stored key raises
// the dataset error with DuplicateKeyMessage's text instead of the engine's;
// any other refusal is passed on as it is.
void NameDuplicateKeys(TDataSet& dataSet);

}  // namespace qvx::app
