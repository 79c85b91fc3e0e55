/*
 * Applies style, display name, font and error handler to the running QApplication; if the style or
 * the report fonts cannot be had, the current ones stay and setup goes on.
 */
#include "platform/ui/ui_application.h"

#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include "platform/ui/dialogs.h"
#include "platform/ui/report_text.h"

namespace qvx {

void SetUpApplication(const QString& displayName) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setApplicationDisplayName(displayName);
    if (EnsureReportFonts()) QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    InstallErrorBoxHandler();
}

}  // namespace qvx
