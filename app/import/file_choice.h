// The import windows' file dialogs, through the dialog service (which starts
// each in the folder last used for its kind of file, else the home folder):
// a file chosen for writing that exists already is written only after the
// window's question is answered Yes.
#pragma once

#include <QtCore/QString>

namespace qvx::app::import_ui {

// The kinds of file of the import and export windows, each with its own
// remembered folder.
inline constexpr const char* kResultFiles = "result files";
inline constexpr const char* kFormatFiles = "format files";
inline constexpr const char* kImportSettingsFiles = "import settings files";
inline constexpr const char* kExportFiles = "export files";

// The chosen file to read; empty when the dialog was cancelled.
QString ChooseFileToRead(const char* kind, const QString& filter);
// The chosen file to write; empty when the dialog was cancelled or the file
// exists and overwriteQuestion (Yes, No) was not answered Yes.
QString ChooseFileToWrite(const char* kind, const QString& filter, const QString& overwriteQuestion);

}  // namespace qvx::app::import_ui
