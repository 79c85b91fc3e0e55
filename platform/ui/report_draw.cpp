/*
 * Turns a prepared page's draw list into lines of text or into painting. Both functions go through
 * the items in list order, so when painting, later items cover earlier ones. Neither lays anything
 * out: positions are taken in millimetres as the engine left them, and RenderPage only scales
 * them.
 */
#include "platform/ui/report_draw.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>

#include <cstdio>

#include "platform/ui/report_text.h"

namespace qvx {

namespace {

// Adding 0.0 clears a negative zero, but a small negative value still rounds to one: -0.04 prints
// as "-0.0" and is returned as "0.0", so the sign does not vary with rounding noise.
std::string Mm(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v + 0.0);
    std::string s = buffer;
    return s == "-0.0" ? "0.0" : s;
}

}  // namespace

std::vector<std::string> DescribePage(const TPreparedPage& page) {
    std::vector<std::string> out;
    for (const TDrawItem& item : page.Items) {
        switch (item.Kind) {
            case TDrawItem::TKind::Text: {
                std::string text;
                for (const TDrawTextLine& line : item.Lines) {
                    if (!text.empty()) text += '|';
                    text += line.Text.toStdString();
                }
                out.push_back("T " + item.Object + " " + Mm(item.Rect.left()) + "," + Mm(item.Rect.top()) + " " + text);
                break;
            }
            case TDrawItem::TKind::Line:
                out.push_back("L " + Mm(item.Line.x1()) + "," + Mm(item.Line.y1()) + " " + Mm(item.Line.x2()) + "," +
                              Mm(item.Line.y2()));
                break;
            case TDrawItem::TKind::Picture: {
                // A missing picture is described as -1x-1, the size of a default QSize, while a
                // null image gives 0x0.
                QSize size = item.Picture ? item.Picture->size() : QSize();
                out.push_back("P " + item.Object + " " + Mm(item.Rect.left()) + "," + Mm(item.Rect.top()) + " " +
                              std::to_string(size.width()) + "x" + std::to_string(size.height()));
                break;
            }
        }
    }
    return out;
}

void RenderPage(QPainter& painter, const TPreparedPage& page, double pxPerMm) {
    EnsureReportFonts();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    double dpiY = painter.device() != nullptr ? painter.device()->logicalDpiY() : 96;
    auto px = [pxPerMm](const QRectF& r) {
        return QRectF(r.left() * pxPerMm, r.top() * pxPerMm, r.width() * pxPerMm, r.height() * pxPerMm);
    };
    // Points into the page's items, which stay unchanged during the loop; a run of items in one
    // font sets it once.
    const TReportFont* lastFont = nullptr;
    for (const TDrawItem& item : page.Items) {
        switch (item.Kind) {
            case TDrawItem::TKind::Text: {
                // The point size that shows the font at pxPerMm on this device.
                if (lastFont == nullptr || !(*lastFont == item.Font)) {
                    // With a 10 point font on a 96 dpi device, 96 / 25.4 pixels to the millimetre
                    // give 10 points again, and twice that scale gives 20.
                    painter.setFont(MakeReportFont(item.Font, item.Font.Size * 25.4 * pxPerMm / dpiY));
                    lastFont = &item.Font;
                }
                painter.setPen(Qt::black);
                // Half a pixel more on each side keeps smoothed glyph edges at the border from
                // being shaved off.
                if (item.Clip) painter.setClipRect(px(item.Rect).adjusted(-0.5, -0.5, 0.5, 0.5));
                for (const TDrawTextLine& line : item.Lines)
                    painter.drawText(QPointF(line.Origin.x() * pxPerMm, line.Origin.y() * pxPerMm), line.Text);
                // Without this the next items would be cut to this memo's place.
                if (item.Clip) painter.setClipping(false);
                break;
            }
            case TDrawItem::TKind::Line: {
                QPen pen(Qt::black);
                // Thin lines stay visible at small scales: 0.1 mm at 3 pixels to the millimetre
                // would be 0.3 pixels and is drawn 0.5 wide.
                pen.setWidthF(std::max(item.LineWidth * pxPerMm, 0.5));
                // Square caps reach half the pen's width past each end, so a frame's separate
                // sides close at the corners.
                pen.setCapStyle(Qt::SquareCap);
                painter.setPen(pen);
                painter.drawLine(QLineF(item.Line.p1() * pxPerMm, item.Line.p2() * pxPerMm));
                break;
            }
            case TDrawItem::TKind::Picture:
                if (item.Picture && !item.Picture->isNull()) painter.drawImage(px(item.Rect), *item.Picture);
                break;
        }
    }
    // Gives the caller's painter back its own font, pen, hints and clipping.
    painter.restore();
}

}  // namespace qvx
