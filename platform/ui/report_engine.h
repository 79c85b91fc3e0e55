// The report engine: a layout and named report datasets (any TDataSet) turned
// into prepared pages (report_draw.h).
//
// Before each object of a band is placed, OnEnterRect gets the object's lines
// as the layout writes them (brackets not yet filled in) and a view of the
// object (its name; a picture object's picture, which the handler may
// replace), and may change both. Then every line the handler left as it was
// has its brackets filled in; a line the handler changed is taken as it
// stands. An unknown name, a failing handler or a failing read stops the
// preparation with EReportError naming the object.
//
// Walking the datasets moves them (First, Next; a master band printed in an
// order of its own visits its records by bookmark): a handler reads the
// records the bands stand on. An inner band printed in an order of its own
// has its records made in the dataset's order and placed in its own. A band
// that does not fit on the page moves to a new one with the headers that wait
// for it (report_layout.h), [PAGE#] filled in where it is placed; a new page
// starts with the bands repeated on it; a band taller than a whole page is
// placed and cut at the page's end.
// Preparation stops with EReportError when an inner band walks an outer
// band's dataset or a master of it, or a walk meets a record it has printed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/report_draw.h"
#include "platform/ui/report_layout.h"

namespace qvx {

class TDataSet;

// The object about to be placed, as the enter-rect handler sees it.
class TReportView {
  public:
    explicit TReportView(const TReportObject& object) : object_(object) {}
    const std::string& Name() const { return object_.Name; }
    TReportObjectKind Kind() const { return object_.Kind; }
    const TReportObject& Object() const { return object_; }

    // Picture objects: the picture to draw (null: nothing).
    const QImage& Picture() const;
    void SetPicture(QImage picture);
    // Bytes that are no picture give no picture.
    void SetPictureData(const QByteArray& bytes);
    // EFOpenError or EInvalidGraphic for a file that cannot serve.
    void LoadPictureFromFile(const QString& path);

  private:
    friend class TReportPreparer;
    const TReportObject& object_;
    std::shared_ptr<const QImage> picture_;
};

using TEnterRectEvent = std::function<void(QStringList& lines, TReportView& view)>;
using TDateText = std::function<QString(const QDate& date)>;
// "05/03/2024".
QString DayMonthYear(const QDate& date);

class TReportEngine {
  public:
    explicit TReportEngine(TReportLayout layout) : layout_(std::move(layout)) {}

    const TReportLayout& Layout() const { return layout_; }
    // Names are compared without regard to case.
    void AddDataSet(const std::string& name, TDataSet* dataSet);
    TEnterRectEvent OnEnterRect;
    QDate Today = QDate::currentDate();
    // How [DATE] writes Today.
    TDateText DateText = DayMonthYear;

    TPreparedReport Prepare();

  private:
    friend class TReportPreparer;
    TReportLayout layout_;
    std::vector<std::pair<std::string, TDataSet*>> dataSets_;
};

}  // namespace qvx
