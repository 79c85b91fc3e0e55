#include "app/core/relay_team.h"

#include "app/core/data_module.h"
#include "app/core/pending_change.h"
#include "app/core/read_again.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {

std::optional<int32_t> TeamCountry(TDataMDL& module) {
    const TField& country = module.ResultsDetails().FieldByName("Country");
    if (country.IsNull()) return std::nullopt;
    return country.AsInteger();
}

std::optional<int32_t> MemberCountryDefault(std::string_view memberCountryValue,
                                            std::optional<int32_t> teamCountry) {
    if (!memberCountryValue.empty() && memberCountryValue != " ") return std::nullopt;
    return teamCountry;
}

namespace {

// Whether the result row ResultsDetails shows, while browsing, is no longer
// stored as shown: another copy deleted it, moved it, stored another row in
// its place or under its key, or changed it.
bool TeamRowGone(TDataMDL& module) {
    TQVXTable& rows = module.ResultsDetails();
    if (rows.State() != dsBrowse || rows.IsEmpty()) return false;
    return !rows.ShownRecordStored();
}

}  // namespace

std::optional<std::string> RelayTeamOk(TDataMDL& module) {
    TQVXTable& team = module.RelayDetails();
    if (TeamRowGone(module)) {
        CancelPendingChange(team);
        ReadAgain(module.ResultsDetails());
        return std::string(kTeamRowGoneMessage);
    }
    if (team.State() == dsInsert || team.State() == dsEdit) team.Post();
    return std::nullopt;
}

void RelayTeamCancel(TDataMDL& module) {
    TQVXTable& team = module.RelayDetails();
    if (team.State() == dsInsert || team.State() == dsEdit) team.Cancel();
}

}  // namespace qvx::app
