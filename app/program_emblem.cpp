/*
 * Paints a stadium-shaped running track with a lettered infield onto a transparent pixmap, sizing
 * the shapes from the height so that they scale together.
 */
#include "app/program_emblem.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace qvx::app {

QPixmap ProgramEmblem(int width, int height) {
    QPixmap picture(width, height);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel margin keeps the antialiased edge inside the pixmap. At 200 by 100, outer is 196
    // by 96 and the radius 48, which makes both ends half circles.
    const QRectF outer(2, 2, width - 4, height - 4);
    const qreal radius = outer.height() / 2;
    // The track: a red-brown stadium with white lane lines, a green infield.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(178, 72, 52));
    painter.drawRoundedRect(outer, radius, radius);
    painter.setBrush(Qt::NoBrush);
    for (int lane = 1; lane <= 3; ++lane) {
        // Sixteenths of the height keep the three lines outside the infield, whose inset is a
        // quarter: at height 96 they lie at 6, 12 and 18, the infield at 24.
        const qreal inset = lane * outer.height() / 16;
        const QRectF line = outer.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
        painter.drawRoundedRect(line, line.height() / 2, line.height() / 2);
    }
    const qreal infieldInset = outer.height() / 4;
    const QRectF infield = outer.adjusted(infieldInset, infieldInset, -infieldInset, -infieldInset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(64, 140, 72));
    painter.drawRoundedRect(infield, infield.height() / 2, infield.height() / 2);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // An infield 48 high gives int(26.4) = 26 pixels; the floor of 8 keeps the size positive for
    // tiny pictures.
    font.setPixelSize(qMax(8, int(infield.height() * 0.55)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(infield, Qt::AlignCenter, QStringLiteral("MRV"));
    return picture;
}

}  // namespace qvx::app
