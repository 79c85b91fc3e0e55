/*
 * Builds the dialog and registers a factory for it under TWindowId::Help during static
 * initialization, so that the window registry can create it from a context. Each link label gets
 * its document as a file URL made from TAppPaths, and a failure handler that turns the URL back
 * into a path for the message.
 */
#include "app/help_window.h"

#include <QtCore/QDir>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/brand_panel.h"
#include "app/core/app_paths.h"
#include "app/core/application_core.h"
#include "app/link_label.h"
#include "app/window_registry.h"
#include "platform/ui/dialogs.h"

namespace qvx::app {

namespace {
const bool helpRegistered = RegisterWindow(TWindowId::Help, [](TWindowContext& context) {
    return std::make_unique<THelpWindow>(context.Core.Paths(), context.MainWindow);
});

QUrl HelpDocument(const TAppPaths& paths, std::string_view name) {
    return QUrl::fromLocalFile(QString::fromStdString(paths.HelpDocument(name)));
}

// What a help link says when no program could be started to show its document.
void SayNoViewer(TLinkLabel& link) {
    // The lambda is stored in the same link that it refers to, and it reads Target() only when
    // opening fails, so it shows the path the link has then.
    link.OnOpenFailed = [&link] {
        ShowMessage(QStringLiteral("No program to show PDF files was found.\r\nThe document is the file\r\n%1")
                        .arg(QDir::toNativeSeparators(link.Target().toLocalFile())));
    };
}
}  // namespace

THelpWindow::THelpWindow(const TAppPaths& paths, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Contents"));
    auto* layout = new QVBoxLayout(this);
    AddBrandPanel(this, layout);
    layout->addWidget(new QLabel(QStringLiteral("Help files"), this));
    guide_ = new TLinkLabel(QStringLiteral("User's Guide"), HelpDocument(paths, kUserGuideFileName), this);
    import_ = new TLinkLabel(QStringLiteral("Help for Import feature "), HelpDocument(paths, kImportHelpFileName),
                             this);
    for (TLinkLabel* link : {guide_, import_}) {
        SayNoViewer(*link);
        auto* row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(link);
        // The stretch takes the rest of the row, so the label keeps its own width behind the
        // 20-pixel indent.
        row->addStretch();
        layout->addLayout(row);
    }
    AddOkButton(this, layout);
}

}  // namespace qvx::app
