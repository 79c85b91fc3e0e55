// Reading a shared table component again, so that the windows over it show
// what is stored: the current row stays where it is still stored, else the
// next row becomes current, else the one before. A read again never stores
// nor drops a change: a component that holds one, or whose detail tables
// (which post a change of their own when their master moves) do, is left
// showing what it showed.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace qvx {
class TDataSet;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

// Reads the dataset again unless it is closed or holds a change as above
// (false then). An error of the read passes on.
bool ReadAgain(TDataSet& dataSet);

// Reads again those of the data module's shared tables that picked names, a
// master before the details that follow it (the order the tables open). A
// table whose read fails keeps showing what it showed (its next move reads
// again); never throws.
void ReadAgainInOpenOrder(TDataMDL& module, const std::function<bool(std::string_view name)>& picked) noexcept;

// ReadAgainInOpenOrder of those of the shared tables that are among
// dataSets; other datasets are left alone.
void ReadAgainShared(TDataMDL& module, const std::vector<TDataSet*>& dataSets) noexcept;

}  // namespace qvx::app
