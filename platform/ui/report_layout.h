// A report layout and its loader. Layouts are JSON files; every length is in
// millimetres, every font size in points.
//
//   {
//     "page":  {"size": "A4" | "A5" | "Letter" | [width, height],
//               "orientation": "portrait" | "landscape",
//               "margins": [left, top, right, bottom]},
//     "font":  {"family": "DejaVu Sans", "size": 10},      the objects' default
//     "bands": [ band, ... ]
//   }
//
// A band: {"type": T, "height": h, "objects": [object, ...]} with T one of
//   "reportTitle"    once, at the top of the first page
//   "pageHeader"     at the top of every page (under the title on the first)
//   "pageFooter"     at the bottom of every page
//   "masterHeader"   once, before the first master record
//   "masterData"     once per record of its "dataset"
//   "detailData"     once per record of its "dataset" after each master record
//   "subDetailData"  once per record of its "dataset" after each detail record
//   "groupHeader"    when the value of its "group" changes between master
//                    records (and before the first); "group" is a field of the
//                    master dataset, "Field" or "DataSet.Field"; several group
//                    headers nest in the order they are listed
//   "groupFooter"    after the last master record of a group, for its "group"
//   "summary"        once, after the last master record
// Optional: "newPage": true starts a new page before the band (unless the page
// holds nothing yet). "repeatOnNewPage": true (masterHeader, groupHeader,
// masterData) prints the band again at the top of every further page while
// what it heads goes on: the master header until the last master record, a
// group header until its group's last master record, a master record's band
// until its last detail record; [CONTINUED] in such a band reads
// "(continued)" when it is printed again, and nothing the first time.
// "orderBy": F or [F1, F2, ...] (data bands) prints the band's records by the
// values of their fields, the first field first, each ascending with null
// last, records equal in all of them in the dataset's order; with
// "orderWithin": [fields] only the records of each run of consecutive records
// that agree on those fields are put in order.
// A band keeps its height unless a stretching memo in it grows: then the
// band grows by as much, and every object that lies wholly below the memo
// and shares some of its width moves down by as much (and by what the objects
// it lies below have moved), so a text that grows never runs into what is
// under it.
//
// Headers keep with what follows them: a master header, a group header and a
// data band whose records have details start a new page when the first band
// they head would not fit under them.
//
// Master-detail: the detail's dataset follows the master's record through its
// own link; the engine walks each dataset from First to Eof. An inner data
// band must not walk an outer band's dataset: the layout is refused when it
// names one, and preparation stops when it walks one of the outer datasets'
// masters or meets a record its walk has already printed.
//
// An object: {"type": "memo" | "line" | "picture", "name": N,
//             "left": x, "top": y, "width": w, "height": h, ...} placed in its
// band; then per type:
//   memo     "lines": [text, ...], "font": {"family", "size", "bold",
//            "italic", "underline"} (each optional), "align": "left" |
//            "center" | "right", "valign": "top" | "center" | "bottom",
//            "frame": "all" or a list of "left", "top", "right", "bottom",
//            "frameWidth": mm (0.2), "wordWrap": bool (true), "stretch": bool
//            (false: text past the height is cut). Text holds bracketed names
//            the engine fills in: [Field] of the band's dataset (the master's in
//            bands without one), [DataSet.Field], [PAGE#], [TOTALPAGES], [DATE],
//            [CONTINUED].
//   line     from (left, top) to (left + width, top + height), "lineWidth": mm.
//   picture  "file": a picture file relative to the layout's folder, or
//            "field": "Field" or "DataSet.Field" of a picture BLOB; drawn
//            inside the object keeping its proportions ("stretch": true fills
//            it instead).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/platform_errors.h"

namespace qvx {

// A layout that cannot be used, or a report that cannot be prepared; the
// message names the object (or the layout file) and what is wrong.
class EReportError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

struct TReportFont {
    QString Family = QStringLiteral("DejaVu Sans");
    double Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    friend bool operator==(const TReportFont&, const TReportFont&) = default;
};

enum class TReportObjectKind { Memo, Line, Picture };
enum TFrameSide { fsLeft = 1, fsTop = 2, fsRight = 4, fsBottom = 8 };

struct TReportObject {
    TReportObjectKind Kind = TReportObjectKind::Memo;
    std::string Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    // Memo
    QStringList Lines;
    TReportFont Font;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignTop;
    int Frame = 0;  // TFrameSide bits
    double FrameWidth = 0.2;
    bool WordWrap = true;
    bool Stretch = false;
    // Line
    double LineWidth = 0.2;
    // Picture: a fixed picture (its file read when the layout was loaded), or
    // the field that holds one.
    std::shared_ptr<const QImage> FixedPicture;
    std::string PictureField;
};

enum class TBandKind {
    ReportTitle,
    PageHeader,
    PageFooter,
    MasterHeader,
    MasterData,
    DetailData,
    SubDetailData,
    GroupHeader,
    GroupFooter,
    Summary
};

// The band type's name as a layout writes it ("masterData").
const char* BandKindName(TBandKind kind);

struct TReportBand {
    TBandKind Kind = TBandKind::MasterData;
    std::string DataSet;  // data bands
    std::string Group;    // group header and footer
    double Height = 0;
    bool NewPage = false;
    bool RepeatOnNewPage = false;
    std::vector<std::string> OrderBy;      // data bands: the sort fields
    std::vector<std::string> OrderWithin;  // with OrderBy
    std::vector<TReportObject> Objects;
};

struct TReportLayout {
    QSizeF PageSize{210, 297};  // after the orientation
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
    TReportFont Font;
    std::vector<TReportBand> Bands;

    // The first band of a kind, or nullptr.
    const TReportBand* Find(TBandKind kind) const;
};

// EFOpenError for a file that cannot be read; EReportError naming the file
// for one that is no layout.
TReportLayout LoadReportLayout(const QString& path);
// baseDir: where picture files named by the layout are found.
TReportLayout ParseReportLayout(const QByteArray& json, const QString& baseDir, const QString& nameForErrors);

}  // namespace qvx
