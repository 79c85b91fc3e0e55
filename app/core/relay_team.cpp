#include "app/core/relay_team.h"

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

std::optional<int32_t> MemberCountryDefault(std::string_view memberCountryValue,
                                            int32_t currentCountry) {
    if (!memberCountryValue.empty() && memberCountryValue != " ") return std::nullopt;
    return currentCountry;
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
