// The import windows' file dialogs: they start in the program's folder with
// the window's filter; a file chosen for writing that exists already is
// written only after the window's question is answered Yes.
#pragma once

#include <QtCore/QString>

#include <string>

namespace qvx::app::import_ui {

// The chosen file to read; empty when the dialog was cancelled.
QString ChooseFileToRead(const std::string& programDir, const QString& filter);
// The chosen file to write; empty when the dialog was cancelled or the file
// exists and overwriteQuestion (Yes, No) was not answered Yes.
QString ChooseFileToWrite(const std::string& programDir, const QString& filter,
                          const QString& overwriteQuestion);

}  // namespace qvx::app::import_ui
