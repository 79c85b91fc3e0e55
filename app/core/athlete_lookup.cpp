/*
 * Looks up athletes through the data module's own Athletes table, so the table's index, range and
 * current record are the state its methods share. Search narrows the table to a typed prefix,
 * CurrentCode reads the record it stands on, and Closed or NewAthlete releases the prefix.
 */
#include "app/core/athlete_lookup.h"

#include "app/core/data_module.h"
#include "app/core/name_search.h"
#include "engine/access/table_component.h"

namespace qvx::app {

void TAthleteLookup::Search(std::string_view text) {
    TQVXTable& athletes = module_.Athletes();
    athletes.CheckBrowseMode();
    // The prefix is sought in LastFirst, so the table has to be in that index's order.
    if (athletes.IndexName() != "key_name") athletes.SetIndexName("key_name");
    ListNamePrefix(athletes, "LastFirst", kLastFirstWidth, text);
}

std::optional<int32_t> TAthleteLookup::CurrentCode() const {
    TQVXTable& athletes = module_.Athletes();
    if (!athletes.Active() || athletes.IsEmpty()) return std::nullopt;
    return athletes.FieldByName("Code").AsInteger();
}

void TAthleteLookup::Closed() {
    TQVXTable& athletes = module_.Athletes();
    if (!athletes.Active()) return;
    ReleaseNamePrefix(athletes);
}

TQuickAthleteOutcome TAthleteLookup::NewAthlete(std::string_view text, const TLiveSettings& settings,
                                                TAddAthleteDialog& dialog) {
    TQVXTable& athletes = module_.Athletes();
    ReleaseNamePrefix(athletes);
    TQuickAthleteOutcome outcome =
        CreateAthleteFromText(module_, settings, text, TNameOrder::LastFirst, dialog);
    if (outcome.Accepted) {
        // Equal bounds leave the athletes with exactly this display name. Several may share it, so
        // Code picks the new one.
        athletes.SetRange({Variant(outcome.LastFirst)}, {Variant(outcome.LastFirst)});
        athletes.First();
        if (!athletes.Locate("Code", Variant(outcome.Code), {})) athletes.First();
    }
    return outcome;
}

}  // namespace qvx::app
