#include "app/help/help_pdf.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

#include "app/help/help_document_formats.h"
#include "app/help/help_page_breaks.h"

namespace qvx::app {
namespace {

constexpr int kResolution = 300;
constexpr double kMarginMm = 20;
// The band at the foot of the page body that holds the page number.
constexpr double kFooterMm = 10;
const QString kFamily = QStringLiteral("DejaVu Sans");
constexpr int kPointSize = 10;

double MmToPixels(double mm) {
    return mm / 25.4 * kResolution;
}

}  // namespace

bool WriteHelpPdf(const QString& markdown, const QString& target, QString* error) {
    QPdfWriter writer(target);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                          QPageLayout::Millimeter);
    writer.setResolution(kResolution);
    writer.setTitle(QFileInfo(target).completeBaseName());
    writer.setCreator(QStringLiteral("MRV"));

    QTextDocument document;
    document.setDefaultFont(QFont(kFamily, kPointSize));
    document.setDocumentMargin(0);
    document.setMarkdown(markdown);
    ApplyHelpFormats(document, writer);
    // The layout is made only now: one made earlier would lay the document
    // out again at every format set above.
    document.documentLayout()->setPaintDevice(&writer);
    const QSizeF body(writer.width(), writer.height() - MmToPixels(kFooterMm));
    document.setPageSize(body);
    KeepTogether(document);

    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        const QRectF shown(QPointF(0, page * body.height()), body);
        painter.save();
        painter.translate(0, -shown.top());
        painter.setClipRect(shown);
        // The layout draws every line that reaches into the clip. A line it
        // moved to the next page can start a rounding error above that page's
        // top; a pixel off either edge keeps it to its own page, where it
        // would otherwise also print (clipped away but still text) on this one.
        context.clip = shown.adjusted(0, 1, 0, -1);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(document.defaultFont());
        painter.drawText(QRectF(0, body.height(), body.width(), MmToPixels(kFooterMm)),
                         Qt::AlignRight | Qt::AlignBottom, QString::number(page + 1));
    }
    if (!painter.end() || QFileInfo(target).size() == 0) {
        *error = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    return true;
}

}  // namespace qvx::app
