// The file dialog the Qt dialog service shows, made apart so that tests can
// look at what it lists without showing it.
#pragma once

#include <memory>

#include "platform/ui/dialogs.h"

class QFileDialog;
class QWidget;

namespace qvx {

// A non-native Qt file dialog for request, not yet shown.
std::unique_ptr<QFileDialog> MakeFileDialog(const TFileRequest& request, bool save, QWidget* parent);

}  // namespace qvx
