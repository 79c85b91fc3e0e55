// What the program (and the screenshot driver, which must look like it) does
// once after making its QApplication and before its first window: the Fusion
// style, so that windows look alike on every desktop; the DejaVu fonts
// registered and DejaVu Sans 9 pt as the windows' font, the same family the
// reports print with; and the application's exception handler showing every
// error in an error box of the dialog service (EAbort stays silent).
//
// Tests do not call it: they keep Qt's default style and font, and put the
// scripted dialog service in place (dialogs_script.h).
#pragma once

#include <QtCore/QString>

namespace qvx {

// displayName: the application's name that window titles end with.
void SetUpApplication(const QString& displayName);

}  // namespace qvx
