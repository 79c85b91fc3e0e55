/*
 * Answers each look-up by searching one of three tables that the constructor opens. The text is
 * first converted to engine text, and a failed conversion ends the look-up before the table is
 * touched.
 */
#include "app/interchange/module_import_lookups.h"

#include "app/core/athlete_by_names.h"
#include "app/core/data_module.h"
#include "app/interchange/interchange_text.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {
// owner_ is declared before the table pointers, so it is already constructed when the tables are
// created under it.
TModuleImportLookups::TModuleImportLookups()
    : owner_(nullptr),
      events_(&OpenOwnTable(owner_, "Events", "key")),
      athletes_(&OpenOwnTable(owner_, "Athletes", "key_name")),
      countries_(&OpenOwnTable(owner_, "Countries", "key_abbrv")) {}

std::optional<TStoredEvent> TModuleImportLookups::FindEvent(std::string_view code) {
    const std::optional<std::string> key = EngineTextOf(code);
    // A successful FindKey leaves the table on the found row, which the field reads below depend
    // on.
    if (!key || !events_->FindKey({std::string_view(*key)})) return std::nullopt;
    // Returns the code as the table holds it, not as the caller spelled it.
    return TStoredEvent{Utf8OfEngineText(events_->FieldByName("Code").AsString()),
                        events_->FieldByName("IsRelay").AsBoolean()};
}

std::optional<int32_t> TModuleImportLookups::FindAthlete(std::string_view surname,
                                                         std::string_view firstNames) {
    const std::optional<std::string> last = EngineTextOf(surname);
    const std::optional<std::string> first = EngineTextOf(firstNames);
    if (!last || !first) return std::nullopt;
    return FindAthleteByNames(*athletes_, *last, *first);
}

std::optional<int32_t> TModuleImportLookups::FindCountryByAbbreviation(std::string_view abbreviation) {
    const std::optional<std::string> key = EngineTextOf(abbreviation);
    if (!key || !countries_->FindKey({std::string_view(*key)})) return std::nullopt;
    return countries_->FieldByName("Code").AsInteger();
}

}  // namespace qvx::app
