// Reading a shared table component again, so that the windows over it show
// what is stored: the current row stays where it is still stored, else the
// next row becomes current, else the one before. A read again never stores
// nor drops a change: a component that holds one, or whose detail tables
// (which post a change of their own when their master moves) do, is left
// showing what it showed.
#pragma once

namespace qvx {
class TDataSet;
}  // namespace qvx

namespace qvx::app {

// Reads the dataset again unless it is closed or holds a change as above
// (false then). An error of the read passes on.
bool ReadAgain(TDataSet& dataSet);

}  // namespace qvx::app
