/*
 * Turns a refused post into a sentence naming the key already stored. The handler set by
 * NameDuplicateKeys hands the refused data set to DuplicateKeyMessage, which takes the primary
 * key's columns from the results schema, collects the row's values and looks them up through a
 * second component. When no message results, the handler returns and leaves the error and the
 * action untouched.
 */
#include "app/core/duplicate_key.h"

#include <array>
#include <string_view>
#include <vector>

#include "app/core/own_table.h"
#include "app/core/results_schema.h"
#include "engine/access/table_component.h"
#include "platform/data/db_error.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

// The tables whose one-field key is typed, and what the message calls it.
struct TTypedKey {
    std::string_view Table;
    std::string_view Called;
};
constexpr std::array<TTypedKey, 4> kTypedKeys = {{
    {"Games", "Games code"},
    {"Events", "Event code"},
    {"Categories", "Category code"},
    {"Rounds", "Round code"},
}};

// The result points into table.Indexes, so it is good only while that schema table lives; null
// when no index is primary.
const TSchemaIndex* PrimaryIndex(const TSchemaTable& table) {
    for (const TSchemaIndex& index : table.Indexes)
        if (index.Primary) return &index;
    return nullptr;
}

// Letter case is ignored: "EVENTS" finds the Events entry.
const TTypedKey* TypedKeyOf(const std::string& tableName) {
    for (const TTypedKey& typed : kTypedKeys)
        if (AnsiSameText(tableName, typed.Table)) return &typed;
    return nullptr;
}

}  // namespace

std::string StoredAthleteName(const TField& code) {
    TOwnTable athletes("Athletes", "key");
    if (!athletes->FindKey({Variant(code.AsInteger())})) return code.AsString();
    return athletes->FieldByName("LastFirst").AsString();
}

bool AnotherRowHoldsTheKey(TDataSet& row, const std::string& tableName, const std::string& indexName,
                           const std::vector<Variant>& values) {
    TOwnTable stored(tableName, indexName);
    if (!stored->FindKey(values)) return false;
    // A row being edited finds itself while its key is unchanged: the same
    // stored row (a bookmark is the row's place in the file, the same for
    // every component).
    return row.State() != dsEdit || stored->GetBookmark() != row.GetBookmark();
}

std::optional<std::string> DuplicateKeyMessage(TDataSet& dataSet) {
    auto* table = dynamic_cast<TQVXTable*>(&dataSet);
    if (table == nullptr || (dataSet.State() != dsInsert && dataSet.State() != dsEdit)) return std::nullopt;
    const std::string& name = table->TableName();
    const bool related = AnsiSameText(name, "AthletesRel");
    const TTypedKey* typed = TypedKeyOf(name);
    if (!related && typed == nullptr) return std::nullopt;
    const TSchemaIndex* key = PrimaryIndex(ResultsTable(name));
    if (key == nullptr) return std::nullopt;
    std::vector<Variant> values;
    // FindKey matches values by position, so they are gathered in the index's column order. One
    // null key field ends the search without a message.
    for (const char* column : key->Columns) {
        const TField& field = dataSet.FieldByName(column);
        if (field.IsNull()) return std::nullopt;
        values.push_back(field.Value());
    }
    if (!AnotherRowHoldsTheKey(dataSet, name, key->Name, values)) return std::nullopt;
    // This case has to return first: for AthletesRel typed is null, and the wording for the other
    // tables reads typed->Called.
    if (related)
        return StoredAthleteName(dataSet.FieldByName("AthleteI")) + " is already related with " +
               StoredAthleteName(dataSet.FieldByName("AthleteII"));
    return std::string(typed->Called) + " " + dataSet.FieldByName(key->Columns.front()).AsString() +
           " already exists";
}

void NameDuplicateKeys(TDataSet& dataSet) {
    // The lambda captures nothing and works on the data set it is handed, so it holds no reference
    // that could go stale.
    dataSet.OnPostError = [](TDataSet& refused, EDatabaseError&, TDataAction&) {
        if (std::optional<std::string> message = DuplicateKeyMessage(refused)) throw EDatabaseError(*message);
    };
}

}  // namespace qvx::app
