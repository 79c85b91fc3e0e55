/*
 * Paints each glyph from lines and filled paths on a transparent pixmap, and gathers the pixmaps
 * into one icon. GlyphIcon calls Draw for every size in two colours, normal and disabled, so the
 * shapes are described once and redrawn rather than stretched.
 */
#include "platform/ui/ui_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace qvx {

namespace {

// Draws the glyph in a 16 x 16 box scaled to size.
QPixmap Draw(TGlyph glyph, int size, const QColor& colour) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates and pen width are in units of the 16 x 16 box: at size 32 the
    // factor is 2 and the 1.6 pen becomes 3.2 pixels wide.
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    // The tip lies at mid-height, y 8, and the base runs from 3.5 to 12.5. A tip left of the base
    // points left, as 4.5 and 11 do for Prior; a tip right of it points right.
    auto triangle = [&](double tipX, double baseX) {
        QPainterPath path;
        path.moveTo(tipX, 8);
        path.lineTo(baseX, 3.5);
        path.lineTo(baseX, 12.5);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (glyph) {
        case TGlyph::First:
            p.drawLine(QPointF(4, 3.5), QPointF(4, 12.5));
            triangle(5.5, 12);
            break;
        case TGlyph::Prior:
            triangle(4.5, 11);
            break;
        case TGlyph::Next:
            triangle(11.5, 5);
            break;
        case TGlyph::Last:
            p.drawLine(QPointF(12, 3.5), QPointF(12, 12.5));
            triangle(10.5, 4);
            break;
        case TGlyph::Insert:
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
            break;
        case TGlyph::Delete:
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
            break;
        case TGlyph::Post:
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
            break;
        case TGlyph::Cancel:
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case TGlyph::DropDown: {
            // Drawn by itself, since triangle only points sideways.
            QPainterPath path;
            path.moveTo(4, 6);
            path.lineTo(12, 6);
            path.lineTo(8, 11);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
    }
    return pixmap;
}

}  // namespace

QIcon GlyphIcon(TGlyph glyph) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(Draw(glyph, size, QColor(0x20, 0x3a, 0x60)), QIcon::Normal);
        // With a grey pixmap of its own, the disabled state does not depend on the style greying
        // the normal one.
        icon.addPixmap(Draw(glyph, size, QColor(0xa8, 0xa8, 0xa8)), QIcon::Disabled);
    }
    return icon;
}

}  // namespace qvx
