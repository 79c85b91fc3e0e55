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

const TSchemaIndex* PrimaryIndex(const std::string& tableName) {
    for (const TSchemaTable& table : ResultsTables()) {
        if (!AnsiSameText(table.Name, tableName)) continue;
        for (const TSchemaIndex& index : table.Indexes)
            if (index.Primary) return &index;
    }
    return nullptr;
}

// The "Last, First" of the athlete, or the code when it is not stored.
std::string AthleteName(const TField& code) {
    TOwnTable athletes("Athletes", "key");
    if (!athletes->FindKey({Variant(code.AsInteger())})) return code.AsString();
    return athletes->FieldByName("LastFirst").AsString();
}

}  // namespace

std::optional<std::string> DuplicateKeyMessage(TDataSet& dataSet) {
    auto* table = dynamic_cast<TQVXTable*>(&dataSet);
    if (table == nullptr || (dataSet.State() != dsInsert && dataSet.State() != dsEdit)) return std::nullopt;
    const TSchemaIndex* key = PrimaryIndex(table->TableName());
    if (key == nullptr) return std::nullopt;
    std::vector<Variant> values;
    for (const char* column : key->Columns) {
        const TField& field = dataSet.FieldByName(column);
        if (field.IsNull()) return std::nullopt;
        values.push_back(field.Value());
    }
    TOwnTable stored(table->TableName(), key->Name);
    if (!stored->FindKey(values)) return std::nullopt;
    // A row being edited finds itself while its key is unchanged.
    if (dataSet.State() == dsEdit && stored->GetBookmark() == dataSet.GetBookmark()) return std::nullopt;

    if (AnsiSameText(table->TableName(), "AthletesRel"))
        return AthleteName(dataSet.FieldByName("AthleteI")) + " is already related with " +
               AthleteName(dataSet.FieldByName("AthleteII"));
    for (const TTypedKey& typed : kTypedKeys)
        if (AnsiSameText(table->TableName(), typed.Table))
            return std::string(typed.Called) + " " + dataSet.FieldByName(key->Columns.front()).AsString() +
                   " already exists";
    return std::nullopt;
}

void NameDuplicateKeys(TDataSet& dataSet) {
    dataSet.OnPostError = [](TDataSet& refused, EDatabaseError&, TDataAction&) {
        if (std::optional<std::string> message = DuplicateKeyMessage(refused)) throw EDatabaseError(*message);
    };
}

}  // namespace qvx::app
