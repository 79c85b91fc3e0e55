#include "app/core/delete_guards.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/core/field_selection.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {

namespace {

// True when the open table (on an index whose leading fields are given by
// name) holds a row whose leading fields equal values. Stands on the first
// row at or after the values.
bool HoldsLeading(TQVXTable& table, const std::vector<const char*>& fields,
                  const std::vector<Variant>& values) {
    if (table.IsEmpty()) return false;
    table.SetKey();
    for (size_t i = 0; i < fields.size(); ++i) table.FieldByName(fields[i]).SetValue(values[i]);
    table.GotoNearest();
    if (table.Eof()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!FieldHolds(table.FieldByName(fields[i]), values[i])) return false;
    return true;
}

// The values of the leading fields (whole numbers) of the row the table
// stands on.
std::vector<int32_t> LeadingValues(const TQVXTable& table, const std::vector<const char*>& leading) {
    std::vector<int32_t> values;
    for (const char* field : leading) values.push_back(table.FieldByName(field).AsInteger());
    return values;
}

// Moves the table to its first row whose leading fields (whole numbers, the
// index's first fields) come after values; false when there is none.
bool PastLeading(TQVXTable& table, const std::vector<const char*>& leading, const std::vector<int32_t>& values) {
    // The last field one up; at its greatest value, the field before it.
    size_t count = values.size();
    while (count > 0 && values[count - 1] == std::numeric_limits<int32_t>::max()) --count;
    if (count == 0) return false;
    table.SetKey();
    for (size_t i = 0; i < count; ++i)
        table.FieldByName(leading[i]).SetAsInteger(i + 1 == count ? values[i] + 1 : values[i]);
    table.GotoNearest();
    return !table.Eof() && LeadingValues(table, leading) > values;
}

// True when some row of the table has field = value, on an index that
// begins with the whole-number fields `leading` and then field. Visits each
// run of rows with the same leading values once (two look-ups each), never
// every row.
bool AnyRowWithValueAfter(const char* tableName, const char* indexName, const std::vector<const char*>& leading,
                          const char* field, const Variant& value) {
    TOwnTable rows(tableName, indexName);
    TQVXTable& table = *rows;
    std::vector<const char*> fields = leading;
    fields.push_back(field);
    table.First();
    while (!table.Eof()) {
        const std::vector<int32_t> values = LeadingValues(table, leading);
        std::vector<Variant> sought(values.begin(), values.end());
        sought.push_back(value);
        if (HoldsLeading(table, fields, sought)) return true;
        if (!PastLeading(table, leading, values)) return false;
    }
    return false;
}

bool AnyRowWithLeading(const char* tableName, const char* indexName, const char* field,
                       const Variant& value) {
    TOwnTable rows(tableName, indexName);
    return HoldsLeading(*rows, {field}, {value});
}

// The indexes of RelayDetails that begin with each member's athlete.
constexpr std::array<std::pair<const char*, const char*>, 4> kMemberIndexes = {{
    {"key_ath1", "Athlete1"},
    {"key_ath2", "Athlete2"},
    {"Key_ath3", "Athlete3"},
    {"Key_ath4", "Athlete4"},
}};

// True when some relay team lists the athlete among its four members.
bool AnyRelayMember(int32_t athleteCode) {
    for (const auto& [index, field] : kMemberIndexes)
        if (AnyRowWithLeading("RelayDetails", index, field, Variant(athleteCode))) return true;
    return false;
}

// True when some relay team gives the country to one of its members. The
// members' countries have no index: a filter over the relay rows, which are
// at most one per relay result row.
bool AnyRelayMemberOfCountry(int32_t countryCode) {
    TOwnTable relays("RelayDetails", "key");
    const std::string code = std::to_string(countryCode);
    relays->SetFilterText("Country1 = " + code + " OR Country2 = " + code + " OR Country3 = " + code +
                          " OR Country4 = " + code);
    relays->SetFiltered(true);
    relays->First();
    return !relays->Eof();
}

}  // namespace

int32_t CodeFromText(std::string_view text) {
    int32_t code = 0;
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    if (!digits.empty() && *begin == '+') ++begin;
    const auto [at, error] = std::from_chars(begin, end, code);
    if (digits.empty() || begin == end || error != std::errc() || at != end)
        throw InvalidIntegerError(std::string(text));
    return code;
}

bool GamesHaveHeats(int32_t gamesCode) {
    return AnyRowWithLeading("ResultsMaster", "key", "Games", Variant(gamesCode));
}

bool GamesHaveChampionships(int32_t gamesCode) {
    return AnyRowWithLeading("Championship", "Key_games", "Games", Variant(gamesCode));
}

bool ChampionshipHasHeats(int32_t championshipCode) {
    return AnyRowWithValueAfter("ResultsMaster", "key", {"Games"}, "Championship", Variant(championshipCode));
}

bool EventHasHeats(std::string_view eventCode) {
    return AnyRowWithValueAfter("ResultsMaster", "key_event", {"Games"}, "Event", Variant(std::string(eventCode)));
}

bool EventHasRows(std::string_view eventCode) {
    return AnyRowWithValueAfter("ResultsDetails", "key", {"Games", "Championship", "Category"}, "Event",
                                Variant(std::string(eventCode)));
}

std::optional<std::string> GuardGamesDeletion(int32_t gamesCode) {
    if (gamesCode < kFirstOwnGamesCode) return std::string(kGamesReservedMessage);
    if (GamesHaveHeats(gamesCode)) return std::string(kGamesHaveResultsMessage);
    if (GamesHaveChampionships(gamesCode)) return std::string(kGamesHaveChampionshipsMessage);
    return std::nullopt;
}

std::optional<std::string> GuardChampionshipDeletion(int32_t championshipCode) {
    if (ChampionshipHasHeats(championshipCode)) return std::string(kChampionshipHasResultsMessage);
    return std::nullopt;
}

std::optional<std::string> GuardEventDeletion(std::string_view eventCode) {
    if (EventHasHeats(eventCode)) return std::string(kEventHasResultsMessage);
    return std::nullopt;
}

std::optional<std::string> GuardCountryDeletion(int32_t countryCode) {
    if (AnyRowWithLeading("ResultsDetails", "key_country", "Country", Variant(countryCode)) ||
        AnyRelayMemberOfCountry(countryCode))
        return std::string(kCountryHasResultsMessage);
    if (AnyRowWithLeading("Athletes", "key_country", "Country", Variant(countryCode)))
        return std::string(kCountryHasAthletesMessage);
    return std::nullopt;
}

std::optional<std::string> GuardAthleteDeletion(int32_t athleteCode) {
    if (AnyRowWithLeading("ResultsDetails", "key_athlete", "Athlete", Variant(athleteCode)) ||
        AnyRelayMember(athleteCode))
        return std::string(kAthleteHasResultsMessage);
    // A relation names the athlete first (index "key") or second ("key_2").
    if (AnyRowWithLeading("AthletesRel", "key", "AthleteI", Variant(athleteCode)) ||
        AnyRowWithLeading("AthletesRel", "key_2", "AthleteII", Variant(athleteCode)))
        return std::string(kAthleteIsRelatedMessage);
    return std::nullopt;
}

}  // namespace qvx::app
