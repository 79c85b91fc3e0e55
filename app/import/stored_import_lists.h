// The import window's three translation lists as it shows them: one row per
// stored event, category and round, in code order, keyed "<code> - <title>"
// with an empty value. Read through table components of their own over the
// whole tables, so a range another window left on the shared ones hides no row.
#pragma once

#include "app/interchange/import_settings.h"

namespace qvx::app {

class TDataMDL;

// Replaces the three lists of settings (prefixes untouched). The module's
// database must be connected.
void FillStoredImportLists(TDataMDL& module, TImportSettings& settings);

}  // namespace qvx::app
