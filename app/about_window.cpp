/*
 * Registers a factory for the About window and builds the window in its constructor. The dialog's
 * layout is filled from top to bottom: the shared brand panel, a grid of captions and link labels,
 * then the OK button. The two link labels are kept in members, which the accessors dereference.
 */
#include "app/about_window.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/brand_panel.h"
#include "app/link_label.h"
#include "app/window_registry.h"

namespace qvx::app {

namespace {
// The constant exists for its initialiser: the registration runs during static initialisation,
// with no call from elsewhere.
const bool aboutRegistered = RegisterWindow(TWindowId::About, [](TWindowContext& context) {
    return std::make_unique<TAboutWindow>(context.MainWindow);
});
}  // namespace

TAboutWindow::TAboutWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    AddBrandPanel(this, layout);
    auto* links = new QGridLayout;
    links->addWidget(new QLabel(QStringLiteral("Website:"), this), 0, 0);
    website_ = new TLinkLabel(QString::fromLatin1(kWebsiteAddress), QUrl(QString::fromLatin1(kWebsiteAddress)), this);
    links->addWidget(website_, 0, 1);
    links->addWidget(new QLabel(QStringLiteral("E-mail:"), this), 1, 0);
    mail_ = new TLinkLabel(QString::fromLatin1(kMailAddress),
                           QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kMailAddress)), this);
    links->addWidget(mail_, 1, 1);
    // The second column takes the spare width, so the captions stay close to their links.
    links->setColumnStretch(1, 1);
    layout->addLayout(links);
    AddOkButton(this, layout);
}

}  // namespace qvx::app
