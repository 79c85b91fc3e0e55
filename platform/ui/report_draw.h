// Prepared reports: each page a device-independent draw list in millimetres
// from the page's top-left corner. Text comes already broken into lines, each
// placed at its baseline, so a device only draws; frames are lines; pictures
// come fitted into their place. The same lists go to the preview, to PDF, to
// images and to the printer.
#pragma once

#include <QtCore/QLineF>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/report_layout.h"

class QPainter;

namespace qvx {

struct TDrawTextLine {
    QPointF Origin;  // left end of the baseline
    QString Text;
};

struct TDrawItem {
    enum class TKind { Text, Line, Picture } Kind = TKind::Text;
    std::string Object;  // the layout object's name
    QRectF Rect;         // the object's place; text and pictures are cut to it
    // Text
    TReportFont Font;
    std::vector<TDrawTextLine> Lines;
    // Whether the lines may reach past Rect and must be cut to it.
    bool Clip = true;
    // Line
    QLineF Line;
    double LineWidth = 0;
    // Picture, drawn into Rect
    std::shared_ptr<const QImage> Picture;
};

struct TPreparedPage {
    std::vector<TDrawItem> Items;
};

struct TPreparedReport {
    QSizeF PageSize;  // millimetres
    std::vector<TPreparedPage> Pages;
};

// The page as lines of text, for tests and debugging: one line per item,
// "T <object> <left>,<top> <text lines joined by '|'>", "L <x1>,<y1> <x2>,<y2>",
// "P <object> <left>,<top> <w>x<h>" (the picture's pixels), in millimetres with
// one decimal.
std::vector<std::string> DescribePage(const TPreparedPage& page);

// Draws the page with pxPerMm device pixels to the millimetre, the page's
// corner at the painter's origin.
void RenderPage(QPainter& painter, const TPreparedPage& page, double pxPerMm);

}  // namespace qvx
