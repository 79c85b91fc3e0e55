/*
 * Builds a white splash widget with a picture above a version label. ShowNow() sizes, places and
 * paints it in one call, without waiting for a running event loop.
 */
#include "app/splash_window.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/program_emblem.h"

namespace qvx::app {

TSplashWindow::TSplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("MRV Ver 1.0"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    auto* picture = new QLabel(this);
    picture->setPixmap(ProgramEmblem(320, 140));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* version = new QLabel(QStringLiteral("MRV Version 1.0"), this);
    version->setObjectName(QStringLiteral("VersionLabel"));
    QFont font = version->font();
    // Relative to the default font: 9 points become 13.
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    version->setFont(font);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
}

void TSplashWindow::ShowNow() {
    // The size must be settled first, since the centring below uses rect().
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // For an area centred at (960, 520) and a 368 by 200 window, the top left corner is (960 -
        // 183, 520 - 99) = (777, 421).
        move(area.center() - rect().center());
    }
    show();
    repaint();
    QApplication::processEvents();
}

}  // namespace qvx::app
