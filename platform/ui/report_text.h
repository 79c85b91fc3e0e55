// Text of reports measured at one fixed resolution (1200 dots per inch,
// without hinting) with the bundled DejaVu fonts, so that line breaks, object
// heights and page breaks are the same on every device and machine; results
// are in millimetres. The fonts are taken from the system's DejaVu files when
// they are there (fonts-dejavu-core), so no other font stands in for them.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

#include <memory>
#include <vector>

#include "platform/ui/report_layout.h"

class QFontMetricsF;

namespace qvx {

// Registers the DejaVu font files with Qt once; whether the family is there.
bool EnsureReportFonts();

// The Qt font for a report font at pointSize (the size a device needs to show
// it at the wanted scale), without hinting.
QFont MakeReportFont(const TReportFont& font, double pointSize);

class TTextMeasure {
  public:
    TTextMeasure();
    ~TTextMeasure();
    TTextMeasure(const TTextMeasure&) = delete;
    TTextMeasure& operator=(const TTextMeasure&) = delete;

    double Width(const TReportFont& font, const QString& text);
    double LineHeight(const TReportFont& font);
    double Ascent(const TReportFont& font);
    // The line cut into lines no wider than width: at blanks where it can,
    // inside a word longer than a line where it must (after a hyphen in it
    // that fits, else after the last character that fits). An empty line
    // stays one.
    QStringList Wrap(const TReportFont& font, const QString& line, double width);

  private:
    struct TEntry;
    TEntry& Metrics(const TReportFont& font);

    std::vector<std::unique_ptr<TEntry>> cache_;
    TEntry* last_ = nullptr;
};

}  // namespace qvx
