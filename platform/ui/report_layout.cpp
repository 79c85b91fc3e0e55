/*
 * Turns the JSON text of a report layout into a checked TReportLayout, or throws an EReportError
 * that names the layout and the place of the fault. LoadReportLayout reads the file and passes its
 * bytes and folder to ParseReportLayout, which runs a fresh TLayoutReader over them. The reader
 * goes from the outside in: page, default font, bands, and the objects inside them. The font has
 * to be known before the bands, because memos inherit it. The nesting of the datasets is checked
 * last, when the whole list of bands is there. Picture files are decoded on the way, so an
 * unreadable one stops the loading.
 */
#include "platform/ui/report_layout.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPageSize>

#include <algorithm>
#include <initializer_list>

#include "platform/text/collation.h"
#include "platform/ui/picture.h"
#include "platform/ui/ui_text.h"

namespace qvx {

// Walks the bands in layout order, so of two masterData bands the one listed first wins. The
// pointer leads into Bands: it is valid only until that vector changes or the layout goes away.
const TReportBand* TReportLayout::Find(TBandKind kind) const {
    for (const TReportBand& b : Bands)
        if (b.Kind == kind) return &b;
    return nullptr;
}

namespace {

// Pairs a band kind with its spelling in a layout.
struct TBandKindName {
    const char* Name;
    TBandKind Kind;
};
// Read in both directions: ReadBand looks a kind up by its name, BandKindName a name by its kind.
// A kind added to TBandKind needs a row here, or no layout can name it and messages show "?" for
// it. The comparison minds case, so "MasterData" is an unknown type.
constexpr TBandKindName kBandKinds[] = {
    {"reportTitle", TBandKind::ReportTitle},     {"pageHeader", TBandKind::PageHeader},
    {"pageFooter", TBandKind::PageFooter},       {"masterHeader", TBandKind::MasterHeader},
    {"masterData", TBandKind::MasterData},       {"detailData", TBandKind::DetailData},
    {"subDetailData", TBandKind::SubDetailData}, {"groupHeader", TBandKind::GroupHeader},
    {"groupFooter", TBandKind::GroupFooter},     {"summary", TBandKind::Summary},
};

}  // namespace

// Returns a string literal, which the caller may keep and must not free.
const char* BandKindName(TBandKind kind) {
    for (const TBandKindName& k : kBandKinds)
        if (k.Kind == kind) return k.Name;
    return "?";
}

namespace {

// Reads one layout, raising with the place of the fault in the message.
class TLayoutReader {
  public:
    // The name is used for messages alone; the folder is where relative picture paths start.
    TLayoutReader(QString name, QString baseDir) : name_(std::move(name)), baseDir_(std::move(baseDir)) {}

    // Fail throws, so each step can rely on the checks before it, and a half-filled layout is not
    // handed out.
    TReportLayout Read(const QByteArray& json) {
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        // The offset counts from the start of the JSON text and leads the layout's writer to the
        // broken place.
        if (error.error != QJsonParseError::NoError)
            Fail(error.errorString() + QStringLiteral(" at offset %1").arg(error.offset));
        // Valid JSON can still be a list at its top level, which has no keys to read.
        if (!doc.isObject()) Fail(QStringLiteral("the layout is no JSON object"));
        QJsonObject root = doc.object();
        Keys(root, {"page", "font", "bands"}, QStringLiteral("the layout"));
        TReportLayout layout;
        ReadPage(root.value("page"), layout);
        // The built-in font goes in as the base, so {"size": 12} alone changes the size and keeps
        // the family. This has to run before the bands, whose memos start from layout.Font.
        if (root.contains("font")) layout.Font = ReadFont(root.value("font"), layout.Font, "the layout's font");
        // A missing "bands" is undefined and so fails here too, while an empty list passes.
        if (!root.value("bands").isArray()) Fail(QStringLiteral("\"bands\" must be a list"));
        QJsonArray bands = root.value("bands").toArray();
        // Bands are numbered from 1 in messages, hence i + 1.
        for (qsizetype i = 0; i < bands.size(); ++i) layout.Bands.push_back(ReadBand(bands[i], layout, i + 1));
        // Needs the complete list, because an inner band may be listed before the outer one.
        CheckNesting(layout);
        return layout;
    }

  private:
    // Marked noreturn so that callers need no return after it. Both texts go into one arg call:
    // with two calls, a "%2" inside the name would be taken for a placeholder.
    [[noreturn]] void Fail(const QString& what) const {
        throw EReportError(QStringToAnsiLossy(QStringLiteral("Report layout \"%1\": %2").arg(name_, what)));
    }

    // Refuses keys outside the allowed list. Without this a misspelt key would be passed over:
    // "heigth" would leave a band at its fallback height of 0 with no message.
    void Keys(const QJsonObject& o, std::initializer_list<const char*> allowed, const QString& where) const {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char* k : allowed) known = known || it.key() == QLatin1String(k);
            if (!known) Fail(QStringLiteral("unknown key \"%1\" in %2").arg(it.key(), where));
        }
    }

    // A missing value gives the fallback unchecked; an explicit null is not undefined and fails as
    // no number. Otherwise 0 to 10000 is accepted, both ends included, and allowNegative drops the
    // lower check.
    double Number(const QJsonValue& v, double fallback, const QString& what, bool allowNegative = false) const {
        if (v.isUndefined()) return fallback;
        if (!v.isDouble()) Fail(what + QStringLiteral(" must be a number"));
        double d = v.toDouble();
        if (!allowNegative && d < 0) Fail(what + QStringLiteral(" must not be negative"));
        if (d > 10000) Fail(what + QStringLiteral(" is too large"));
        return d;
    }

    // Converts nothing: 0, 1 and "true" are refused, and only a missing value gives the fallback.
    bool Bool(const QJsonValue& v, bool fallback, const QString& what) const {
        if (v.isUndefined()) return fallback;
        if (!v.isBool()) Fail(what + QStringLiteral(" must be true or false"));
        return v.toBool();
    }

    // Has no fallback, so a missing value fails as well. Callers with an optional text test
    // contains() first.
    QString Text(const QJsonValue& v, const QString& what) const {
        if (!v.isString()) Fail(what + QStringLiteral(" must be a text"));
        return v.toString();
    }

    // Without a "page" the defaults of TReportLayout stay. Otherwise the order matters: the size,
    // then its turning, then the margins, and at the end the check for room, which must measure
    // the turned page.
    void ReadPage(const QJsonValue& v, TReportLayout& layout) const {
        if (v.isUndefined()) return;
        if (!v.isObject()) Fail(QStringLiteral("\"page\" must be an object"));
        QJsonObject page = v.toObject();
        Keys(page, {"size", "orientation", "margins"}, QStringLiteral("the page"));
        QJsonValue size = page.value("size");
        if (size.isString()) {
            QString s = size.toString();
            // Custom serves as the mark for an unknown name, since none of the accepted names
            // stands for it.
            QPageSize::PageSizeId id = s == "A4" ? QPageSize::A4 : s == "A5" ? QPageSize::A5
                                     : s == "A3" ? QPageSize::A3 : s == "Letter" ? QPageSize::Letter
                                     : QPageSize::Custom;
            if (id == QPageSize::Custom) Fail(QStringLiteral("unknown page size \"%1\"").arg(s));
            layout.PageSize = QPageSize(id).size(QPageSize::Millimeter);
        } else if (size.isArray()) {
            // A width or height of 0 gets past Number, but the check for room at the end refuses
            // it.
            QJsonArray wh = size.toArray();
            if (wh.size() != 2) Fail(QStringLiteral("the page size must be [width, height]"));
            layout.PageSize = {Number(wh[0], 0, "the page width"), Number(wh[1], 0, "the page height")};
        } else if (!size.isUndefined()) {
            Fail(QStringLiteral("the page size must be a name or [width, height]"));
        }
        QString orientation = page.value("orientation").toString(QStringLiteral("portrait"));
        if (orientation == "landscape") {
            // Turns the page only when it is upright: A4 becomes 297 x 210, while a size given as
            // [297, 210] is wide already and stays.
            if (layout.PageSize.width() < layout.PageSize.height()) layout.PageSize.transpose();
        } else if (orientation != "portrait") {
            Fail(QStringLiteral("unknown orientation \"%1\"").arg(orientation));
        }
        // The margins are given as a set of four or left at their defaults. A value that is no
        // list turns into an empty array and fails on its size.
        if (page.contains("margins")) {
            QJsonArray m = page.value("margins").toArray();
            if (m.size() != 4) Fail(QStringLiteral("the margins must be [left, top, right, bottom]"));
            layout.MarginLeft = Number(m[0], 0, "the left margin");
            layout.MarginTop = Number(m[1], 0, "the top margin");
            layout.MarginRight = Number(m[2], 0, "the right margin");
            layout.MarginBottom = Number(m[3], 0, "the bottom margin");
        }
        // At least 10 mm must remain in both directions. On A5, 148 mm wide, side margins of 70
        // and 70 leave 8 and are refused.
        if (layout.PageSize.width() - layout.MarginLeft - layout.MarginRight < 10 ||
            layout.PageSize.height() - layout.MarginTop - layout.MarginBottom < 10)
            Fail(QStringLiteral("the margins leave no room on the page"));
    }

    // The font parameter is a copy of the font to inherit from, and the keys present replace its
    // values one by one. With a layout font of size 10, {"bold": true} gives a bold font of size
    // 10.
    TReportFont ReadFont(const QJsonValue& v, TReportFont font, const QString& where) const {
        if (!v.isObject()) Fail(where + QStringLiteral(" must be an object"));
        QJsonObject o = v.toObject();
        Keys(o, {"family", "size", "bold", "italic", "underline"}, where);
        if (o.contains("family")) font.Family = Text(o.value("family"), where + " family");
        font.Size = Number(o.value("size"), font.Size, where + " size");
        // Narrower than the range of Number, which would let 0 and 10000 pass. The inherited size
        // is tested too.
        if (font.Size < 1 || font.Size > 200) Fail(where + QStringLiteral(" size must lie between 1 and 200"));
        font.Bold = Bool(o.value("bold"), font.Bold, where + " bold");
        font.Italic = Bool(o.value("italic"), font.Italic, where + " italic");
        font.Underline = Bool(o.value("underline"), font.Underline, where + " underline");
        return font;
    }

    // The type is read ahead of the other values because it decides which keys the band needs and
    // which it refuses. The layout is passed on for its font, which must already be read.
    TReportBand ReadBand(const QJsonValue& v, const TReportLayout& layout, qsizetype number) const {
        QString where = QStringLiteral("band %1").arg(number);
        if (!v.isObject()) Fail(where + QStringLiteral(" must be an object"));
        QJsonObject o = v.toObject();
        Keys(o, {"type", "height", "dataset", "group", "newPage", "repeatOnNewPage", "orderBy", "orderWithin", "objects"},
             where);
        QString type = Text(o.value("type"), where + " type");
        TReportBand band;
        bool known = false;
        for (const TBandKindName& k : kBandKinds)
            if (type == QLatin1String(k.Name)) {
                band.Kind = k.Kind;
                known = true;
            }
        // From here on messages give the type along with the number, as in "band 3 (masterData)".
        if (!known) Fail(QStringLiteral("unknown band type \"%1\" in %2").arg(type, where));
        where = QStringLiteral("%1 (%2)").arg(where, type);
        band.Height = Number(o.value("height"), 0, where + " height");
        band.NewPage = Bool(o.value("newPage"), false, where + " newPage");
        // Data bands are those that walk a dataset: they must name one, and they alone may be
        // sorted.
        bool data = band.Kind == TBandKind::MasterData || band.Kind == TBandKind::DetailData ||
                    band.Kind == TBandKind::SubDetailData;
        // Text fails on a missing value, which makes the dataset compulsory here.
        if (data) band.DataSet = QStringToAnsiLossy(Text(o.value("dataset"), where + " dataset"));
        else if (o.contains("dataset")) Fail(where + QStringLiteral(" takes no dataset"));
        band.RepeatOnNewPage = Bool(o.value("repeatOnNewPage"), false, where + " repeatOnNewPage");
        // Only a true value is refused on the other kinds; writing false there is allowed.
        if (band.RepeatOnNewPage && band.Kind != TBandKind::MasterHeader && band.Kind != TBandKind::GroupHeader &&
            band.Kind != TBandKind::MasterData)
            Fail(where + QStringLiteral(" takes no repeatOnNewPage"));
        // A single field and a list end up in the same vector, so "orderBy": "Name" equals
        // ["Name"]. An empty list is refused, so a band that has the key has at least one sort
        // field.
        if (o.contains("orderBy")) {
            if (!data) Fail(where + QStringLiteral(" takes no orderBy"));
            const QJsonValue order = o.value("orderBy");
            if (order.isArray()) {
                for (const QJsonValue& field : order.toArray())
                    band.OrderBy.push_back(QStringToAnsiLossy(Text(field, where + " orderBy field")));
                if (band.OrderBy.empty()) Fail(where + QStringLiteral(" orderBy names no field"));
            } else {
                band.OrderBy.push_back(QStringToAnsiLossy(Text(order, where + " orderBy")));
            }
        }
        // Looks at band.OrderBy, so it must come after the block above. The order of the keys in
        // the JSON does not matter.
        if (o.contains("orderWithin")) {
            if (band.OrderBy.empty()) Fail(where + QStringLiteral(" has orderWithin without orderBy"));
            if (!o.value("orderWithin").isArray()) Fail(where + QStringLiteral(" orderWithin must be a list"));
            for (const QJsonValue& field : o.value("orderWithin").toArray())
                band.OrderWithin.push_back(QStringToAnsiLossy(Text(field, where + " orderWithin field")));
        }
        // Group bands must name their field, and a "group" on another kind is an error.
        bool group = band.Kind == TBandKind::GroupHeader || band.Kind == TBandKind::GroupFooter;
        if (group) band.Group = QStringToAnsiLossy(Text(o.value("group"), where + " group"));
        else if (o.contains("group")) Fail(where + QStringLiteral(" takes no group"));
        QJsonArray objects = o.value("objects").toArray();
        // The place grows with the depth, as in "band 2 (masterData), object 3".
        for (qsizetype i = 0; i < objects.size(); ++i)
            band.Objects.push_back(ReadObject(objects[i], layout, where + QStringLiteral(", object %1").arg(i + 1)));
        return band;
    }

    // Reads what the object types share, then branches on the type. Each branch checks the keys
    // itself, since a key such as "lines" is right for a memo and wrong for a line.
    TReportObject ReadObject(const QJsonValue& v, const TReportLayout& layout, QString where) const {
        if (!v.isObject()) Fail(where + QStringLiteral(" must be an object"));
        QJsonObject o = v.toObject();
        TReportObject object;
        object.Name = QStringToAnsiLossy(o.value("name").toString());
        // A named object is easier to find by its name, which replaces the band and number in
        // later messages.
        if (!object.Name.empty()) where = QStringLiteral("object \"%1\"").arg(AnsiToQString(object.Name));
        QString type = Text(o.value("type"), where + " type");
        object.Left = Number(o.value("left"), 0, where + " left");
        object.Top = Number(o.value("top"), 0, where + " top");
        // Lines may have a negative width or height, as these lead to their end point: left 50
        // with width -20 ends at 30. For the other types they are the sides of a box.
        object.Width = Number(o.value("width"), 0, where + " width", type == "line");
        object.Height = Number(o.value("height"), 0, where + " height", type == "line");
        if (type == "memo") {
            Keys(o, {"type", "name", "left", "top", "width", "height", "lines", "font", "align", "valign", "frame",
                     "frameWidth", "wordWrap", "stretch"},
                 where);
            object.Kind = TReportObjectKind::Memo;
            for (const QJsonValue& line : o.value("lines").toArray()) object.Lines.push_back(Text(line, where + " line"));
            // The memo's font starts from the layout's font, so the keys it leaves out are
            // inherited.
            object.Font = o.contains("font") ? ReadFont(o.value("font"), layout.Font, where + " font") : layout.Font;
            QString align = o.value("align").toString(QStringLiteral("left"));
            QString valign = o.value("valign").toString(QStringLiteral("top"));
            // An empty alignment marks an unknown word here and for valign below; the accepted
            // words all give a value other than zero.
            Qt::Alignment h = align == "left" ? Qt::AlignLeft : align == "center" ? Qt::AlignHCenter
                            : align == "right" ? Qt::AlignRight : Qt::Alignment();
            Qt::Alignment vv = valign == "top" ? Qt::AlignTop : valign == "center" ? Qt::AlignVCenter
                             : valign == "bottom" ? Qt::AlignBottom : Qt::Alignment();
            if (!h) Fail(QStringLiteral("unknown align \"%1\" in %2").arg(align, where));
            if (!vv) Fail(QStringLiteral("unknown valign \"%1\" in %2").arg(valign, where));
            object.Align = h | vv;
            // "all" sets the four bits, 1 + 2 + 4 + 8 = 15; ["left", "bottom"] gives 1 | 8 = 9. A
            // side named twice changes nothing, and without the key the frame stays 0.
            QJsonValue frame = o.value("frame");
            if (frame.isString()) {
                if (frame.toString() != "all") Fail(where + QStringLiteral(" frame must be \"all\" or a list of sides"));
                object.Frame = fsLeft | fsTop | fsRight | fsBottom;
            } else {
                for (const QJsonValue& side : frame.toArray()) {
                    QString s = side.toString();
                    int bit = s == "left" ? fsLeft : s == "top" ? fsTop : s == "right" ? fsRight : s == "bottom" ? fsBottom : 0;
                    if (bit == 0) Fail(QStringLiteral("unknown frame side \"%1\" in %2").arg(s, where));
                    object.Frame |= bit;
                }
            }
            // The fallbacks here repeat the defaults of TReportObject and should change together
            // with them.
            object.FrameWidth = Number(o.value("frameWidth"), 0.2, where + " frameWidth");
            object.WordWrap = Bool(o.value("wordWrap"), true, where + " wordWrap");
            object.Stretch = Bool(o.value("stretch"), false, where + " stretch");
        } else if (type == "line") {
            Keys(o, {"type", "name", "left", "top", "width", "height", "lineWidth"}, where);
            object.Kind = TReportObjectKind::Line;
            object.LineWidth = Number(o.value("lineWidth"), 0.2, where + " lineWidth");
        } else if (type == "picture") {
            Keys(o, {"type", "name", "left", "top", "width", "height", "file", "field", "stretch"}, where);
            object.Kind = TReportObjectKind::Picture;
            object.Stretch = Bool(o.value("stretch"), false, where + " stretch");
            if (o.contains("file")) {
                // filePath joins a relative name to the folder and returns an absolute one as it
                // is. It stays outside the try, so that a fault raised by Text is not wrapped a
                // second time.
                QString file = QDir(baseDir_).filePath(Text(o.value("file"), where + " file"));
                try {
                    // Held as a shared constant image, so copies of the object share one decoded
                    // picture.
                    object.FixedPicture = std::make_shared<const QImage>(DecodePicture(ReadPictureFile(file)));
                } catch (const std::exception& e) {
                    // Raises the reading or decoding error again as an EReportError that tells
                    // which object names the picture.
                    Fail(where + QStringLiteral(": ") + AnsiToQString(e.what()));
                }
            }
            // Only the field's name is kept, since its value depends on the record being printed.
            if (o.contains("field")) object.PictureField = QStringToAnsiLossy(Text(o.value("field"), where + " field"));
        } else {
            Fail(QStringLiteral("unknown object type \"%1\" in %2").arg(type, where));
        }
        return object;
    }

    // The engine walks the first band of each data kind, the detail's dataset
    // once for every master record and the sub-detail's once for every detail
    // record: an inner band walking an outer band's dataset would move the
    // outer walk back to its start, over and over.
    void CheckNesting(const TReportLayout& layout) const {
        // From the outermost level to the innermost; the check relies on this order.
        static constexpr TBandKind kLevels[] = {TBandKind::MasterData, TBandKind::DetailData, TBandKind::SubDetailData};
        // Datasets of the levels already passed.
        std::vector<std::string> outer;
        for (TBandKind kind : kLevels) {
            auto band = std::find_if(layout.Bands.begin(), layout.Bands.end(),
                                     [kind](const TReportBand& b) { return b.Kind == kind; });
            // A missing level is skipped, so a sub-detail is still compared with the master when
            // there is no detail band.
            if (band == layout.Bands.end()) continue;
            // With "Orders" as master, "Lines" as detail and "Orders" again as sub-detail in the
            // third band, the message names band 3 (subDetailData) and "Orders".
            for (const std::string& name : outer)
                if (CollateAnsi(name, band->DataSet, true) == 0)
                    Fail(QStringLiteral("band %1 (%2) walks \"%3\", the dataset of an outer band")
                             .arg(band - layout.Bands.begin() + 1)
                             .arg(AnsiToQString(BandKindName(kind)), AnsiToQString(band->DataSet)));
            // Added after the comparison, or the band would clash with itself.
            outer.push_back(band->DataSet);
        }
    }

    QString name_;
    QString baseDir_;
};

}  // namespace

// Uses a new reader for each call, so nothing carries over from one layout to the next.
TReportLayout ParseReportLayout(const QByteArray& json, const QString& baseDir, const QString& nameForErrors) {
    return TLayoutReader(nameForErrors, baseDir).Read(json);
}

// The path doubles as the name in messages. The folder is made absolute, so pictures are found
// beside the layout whatever the working directory is.
TReportLayout LoadReportLayout(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EFOpenError(QStringToAnsiLossy(path), QStringToAnsiLossy(file.errorString()));
    return ParseReportLayout(file.readAll(), QFileInfo(path).absolutePath(), path);
}

}  // namespace qvx
