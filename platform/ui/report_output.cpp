/*
 * Draws the pages of a prepared report on a PDF file, an image or a printer. The three ways differ
 * in how they set up the device and count its pages; the drawing itself is left to RenderPage,
 * which gets a scale in device pixels per millimetre. Positions count from the corner of the
 * paper, so the devices are set to the full sheet without margins of their own.
 */
#include "platform/ui/report_output.h"

#include <QtCore/QFile>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>

#include "platform/os/platform_errors.h"
#include "platform/ui/ui_text.h"

namespace qvx {

namespace {
// Dots per inch, which makes 720 / 25.4, about 28.3, to the millimetre.
constexpr int kPdfResolution = 720;
}

QString SafeFileName(const QString& name) {
    QString safe;
    for (QChar c : name)
        safe += c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c) ? QChar(' ') : c;
    safe = safe.simplified();
    while (!safe.isEmpty() && (safe.front() == QChar('.') || safe.front() == QChar(' '))) safe.remove(0, 1);
    while (!safe.isEmpty() && (safe.back() == QChar('.') || safe.back() == QChar(' '))) safe.chop(1);
    return safe;
}

void WritePdf(const TPreparedReport& report, const QString& path, const QString& title) {
    {
        // QPdfWriter reports no error of its own: the file is tried first.
        QFile probe(path);
        // Opening for writing creates the file or empties an existing one. The block closes it
        // again before the writer opens the same path.
        if (!probe.open(QIODevice::WriteOnly)) throw EFCreateError(QStringToAnsiLossy(path), QStringToAnsiLossy(probe.errorString()));
    }
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(report.PageSize, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setCreator(QStringLiteral("Velkaro"));
    if (!title.isEmpty()) writer.setTitle(title);
    QPainter painter;
    if (!painter.begin(&writer)) throw EFCreateError(QStringToAnsiLossy(path), "The PDF cannot be written");
    double pxPerMm = kPdfResolution / 25.4;
    for (size_t i = 0; i < report.Pages.size(); ++i) {
        // The writer starts on a first page of its own; a call before page one would leave a blank
        // sheet.
        if (i > 0) writer.newPage();
        RenderPage(painter, report.Pages[i], pxPerMm);
    }
    painter.end();
}

QImage RenderPageImage(const TPreparedReport& report, int page, double dotsPerInch) {
    double pxPerMm = dotsPerInch / 25.4;
    // Rounded to the nearest pixel: A4 at 96 dpi gives 794 x 1123.
    QSize size(static_cast<int>(report.PageSize.width() * pxPerMm + 0.5),
               static_cast<int>(report.PageSize.height() * pxPerMm + 0.5));
    QImage image(size, QImage::Format_RGB32);
    int dotsPerMeter = static_cast<int>(dotsPerInch / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels, so it is filled even when the page number is out of
    // range and nothing is drawn.
    image.fill(Qt::white);
    if (page >= 0 && page < static_cast<int>(report.Pages.size())) {
        QPainter painter(&image);
        RenderPage(painter, report.Pages[static_cast<size_t>(page)], pxPerMm);
    }
    return image;
}

void PrintReport(const TPreparedReport& report, QPrinter& printer, int from, int to) {
    int last = static_cast<int>(report.Pages.size());
    // Zero, the default, means from the first page and to the last; a higher end is cut to the
    // last page.
    if (from < 1) from = 1;
    if (to < 1 || to > last) to = last;
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(report.PageSize, QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&printer)) return;
    double pxPerMm = printer.resolution() / 25.4;
    for (int p = from; p <= to; ++p) {
        if (p > from) printer.newPage();
        RenderPage(painter, report.Pages[static_cast<size_t>(p - 1)], pxPerMm);
    }
    painter.end();
}

}  // namespace qvx
