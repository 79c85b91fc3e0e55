#include "app/core/post_guards.h"

#include "app/core/country_rule.h"
#include "app/core/delete_guards.h"
#include "app/core/duplicate_key.h"
#include "app/core/field_selection.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/data/db_error.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

constexpr const char* kCodeKept = "\r\nChanging the code is NOT allowed.";

// The stored value of the field of the row being edited, read through a
// component of its own at the row's place (a bookmark is the same for every
// component). The row is locked while it is edited: what is stored is what
// the edit began with.
Variant StoredValue(TDataSet& row, const std::string& tableName, const char* field) {
    TOwnTable stored(tableName, "");
    stored->GotoBookmark(row.GetBookmark());
    return stored->FieldByName(field).Value();
}

// The stored value of the field when the edit changed it; nullopt when the
// row is not being edited or the field holds what is stored.
std::optional<Variant> ChangedFrom(TDataSet& row, const std::string& tableName, const char* field) {
    if (row.State() != dsEdit) return std::nullopt;
    Variant stored = StoredValue(row, tableName, field);
    const TField& edited = row.FieldByName(field);
    const bool same = stored.IsNull() ? edited.IsNull() : FieldHolds(edited, stored);
    if (same) return std::nullopt;
    return stored;
}

std::optional<std::string> GamesRefusal(TDataSet& row) {
    const std::optional<Variant> changed = ChangedFrom(row, "Games", "Code");
    if (!changed || changed->IsNull()) return std::nullopt;
    const int32_t code = changed->AsInteger();
    const std::string named = "games code " + std::to_string(code) + kCodeKept;
    if (GamesHaveHeats(code)) return "Results have been found for " + named;
    if (GamesHaveChampionships(code)) return "Championships have been found for " + named;
    return std::nullopt;
}

// The stored "Relay?" of the event being edited when the edit changed it.
std::optional<bool> RelayChangedFrom(TDataSet& row) {
    if (row.State() != dsEdit) return std::nullopt;
    const Variant stored = StoredValue(row, "Events", "IsRelay");
    const bool wasRelay = !stored.IsClear() && stored.AsBoolean();
    const TField& edited = row.FieldByName("IsRelay");
    if (wasRelay == (!edited.IsNull() && edited.AsBoolean())) return std::nullopt;
    return wasRelay;
}

std::optional<std::string> EventRefusal(TDataSet& row) {
    const std::optional<Variant> changed = ChangedFrom(row, "Events", "Code");
    if (changed && !changed->IsNull()) {
        const std::string code = changed->AsString();
        if (EventHasHeats(code)) return "Results have been found for event code " + code + kCodeKept;
    }
    // The rows of a relay event are relay teams, those of another event
    // athletes' rows: the flag would turn each into the other.
    const std::optional<bool> wasRelay = RelayChangedFrom(row);
    if (!wasRelay) return std::nullopt;
    const std::string code = StoredValue(row, "Events", "Code").AsString();
    if (!EventHasRows(code)) return std::nullopt;
    return "Results have been found for event code " + code +
           (*wasRelay ? "\r\nThey are relay teams, so it stays a relay event."
                      : "\r\nThey are not relay teams, so it cannot become a relay event.") +
           "\r\nChanging \"Relay?\" is NOT allowed.";
}

std::optional<std::string> ChampionshipRefusal(TDataSet& row) {
    if (!ChangedFrom(row, "Championship", "Games")) return std::nullopt;
    if (ChampionshipHasHeats(row.FieldByName("Code").AsInteger()))
        return "Results have been found for this Championship\r\nChanging its games is NOT allowed.";
    return std::nullopt;
}

std::optional<std::string> RelationRefusal(TDataSet& row) {
    const TField& first = row.FieldByName("AthleteI");
    const TField& second = row.FieldByName("AthleteII");
    if (first.IsNull() || second.IsNull() || first.AsInteger() != second.AsInteger()) return std::nullopt;
    return StoredAthleteName(first) + " cannot be related with the same athlete";
}

std::optional<std::string> CountryPostRefusal(TDataSet& row) {
    const std::optional<TCountryRefusal> refusal = CountryRefusal(row);
    if (!refusal) return std::nullopt;
    // The box to put right gets the focus.
    row.FieldByName(refusal->Field == TCountryField::Abbrv ? "Abbrv" : "Country").FocusControl();
    return refusal->Message;
}

using TRefusal = std::optional<std::string> (*)(TDataSet&);

// The guard of the table, or nullptr when its posts need none.
TRefusal RefusalOf(const TDataSet& dataSet) {
    const auto* table = dynamic_cast<const TQVXTable*>(&dataSet);
    if (table == nullptr) return nullptr;
    const std::string& name = table->TableName();
    if (AnsiSameText(name, "Games")) return GamesRefusal;
    if (AnsiSameText(name, "Events")) return EventRefusal;
    if (AnsiSameText(name, "Championship")) return ChampionshipRefusal;
    if (AnsiSameText(name, "AthletesRel")) return RelationRefusal;
    if (AnsiSameText(name, "Countries")) return CountryPostRefusal;
    return nullptr;
}

}  // namespace

std::optional<std::string> PostRefusal(TDataSet& dataSet) {
    if (dataSet.State() != dsInsert && dataSet.State() != dsEdit) return std::nullopt;
    const TRefusal refusal = RefusalOf(dataSet);
    return refusal == nullptr ? std::nullopt : refusal(dataSet);
}

void GuardPosts(TDataSet& dataSet) {
    if (RefusalOf(dataSet) == nullptr) return;
    dataSet.BeforePost = [](TDataSet& posted) {
        if (std::optional<std::string> message = PostRefusal(posted)) throw EDatabaseError(*message);
    };
}

}  // namespace qvx::app
