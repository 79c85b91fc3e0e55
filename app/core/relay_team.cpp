#include "app/core/relay_team.h"

#include "app/core/data_module.h"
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

void RelayTeamOk(TDataMDL& module) {
    TQVXTable& team = module.RelayDetails();
    if (team.State() == dsInsert || team.State() == dsEdit) team.Post();
}

void RelayTeamCancel(TDataMDL& module) {
    TQVXTable& team = module.RelayDetails();
    if (team.State() == dsInsert || team.State() == dsEdit) team.Cancel();
}

}  // namespace qvx::app
