// Names the table object for headers that only pass it by pointer.
#pragma once

namespace qvx {

class TQVXTableData;

}  // namespace qvx
