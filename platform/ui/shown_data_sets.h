// The datasets a window shows: those its data-aware controls, grids, control
// grids and navigators are bound to, and the lists of its lookup combos.
// A window that another window owns (a dialog made with it as parent) shows
// its own, not its owner's.
#pragma once

#include <vector>

class QWidget;

namespace qvx {

class TDataSet;

// Each dataset once, in the order the window's widgets first name them.
std::vector<TDataSet*> DataSetsShownIn(const QWidget& window);

}  // namespace qvx
