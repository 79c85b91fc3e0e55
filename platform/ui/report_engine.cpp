#include "platform/ui/report_engine.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/text/collation.h"
#include "platform/ui/picture.h"
#include "platform/ui/report_text.h"
#include "platform/ui/ui_text.h"

namespace qvx {

// ---- The handler's view ------------------------------------------------------------------------

const QImage& TReportView::Picture() const {
    static const QImage none;
    return picture_ ? *picture_ : none;
}

void TReportView::SetPicture(QImage picture) {
    picture_ = std::make_shared<const QImage>(std::move(picture));
}

void TReportView::SetPictureData(const QByteArray& bytes) {
    SetPicture(DecodePicture(bytes));
}

void TReportView::LoadPictureFromFile(const QString& path) {
    SetPicture(DecodePicture(ReadPictureFile(path)));
}

QString DayMonthYear(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

void TReportEngine::AddDataSet(const std::string& name, TDataSet* dataSet) {
    dataSets_.emplace_back(name, dataSet);
}

// ---- Preparing ---------------------------------------------------------------------------------

namespace {

constexpr double kPad = 0.5;  // inside a memo's frame, millimetres
// Stand for the page number until the band is placed, and for the page
// count until it is known.
const QString kPageMark = QStringLiteral("\uE000PG\uE001");
const QString kTotalPagesMark = QStringLiteral("\uE000TP\uE001");
// [CONTINUED] in a band printed again at the top of a page.
const QString kContinuedText = QStringLiteral("(continued)");

[[noreturn]] void ObjectError(const TReportObject& object, const std::string& what) {
    std::string name = object.Name.empty() ? std::string("(unnamed object)") : object.Name;
    throw EReportError(name + ": " + what);
}

// "Band masterData of dataset "X": what".
[[noreturn]] void BandError(const TReportBand& band, const std::string& what) {
    throw EReportError(std::string("Band ") + BandKindName(band.Kind) + " of dataset \"" + band.DataSet +
                       "\": " + what);
}

}  // namespace

// The preparer's own records. Outside the anonymous namespace: the preparer is
// a named class (the report's classes befriend it), so its members' types
// must have linkage too.
// A memo whose text waits for its page number or the page count.
struct TDeferredText {
    size_t Item;  // in its band, then on its page
    const TReportObject* Object;
    QStringList Lines;
};

struct TBandImage {
    double Height = 0;
    std::vector<TDrawItem> Items;
    std::vector<TDeferredText> Deferred;
};

// Where a record goes in its band's "orderBy" order: its run (the values of
// the "orderWithin" fields), then the values of its sort fields, each null
// last.
struct TOrderKey {
    struct TValue {
        bool Null = false;
        double Number = 0;
        std::string Text;
    };
    std::vector<std::string> Run;
    std::vector<TValue> Values;

    // EReportError naming the band for a field the dataset lacks.
    static TOrderKey Of(TDataSet& dataSet, const TReportBand& band) {
        auto need = [&](const std::string& name) -> TField& {
            TField* field = dataSet.FindField(name);
            if (field == nullptr)
                BandError(band, "unknown field \"" + name + "\" in its order");
            return *field;
        };
        TOrderKey key;
        for (const std::string& name : band.OrderWithin) {
            const TField& field = need(name);
            key.Run.push_back(field.IsNull() ? std::string("\x01") : field.AsString());
        }
        for (const std::string& name : band.OrderBy) {
            const TField& field = need(name);
            TValue value;
            value.Null = field.IsNull();
            if (!value.Null && Numeric(field.DataType()))
                value.Number = field.AsFloat();
            else if (!value.Null)
                value.Text = field.AsString();
            key.Values.push_back(std::move(value));
        }
        return key;
    }

    // Within a run, by the first value that differs, null last.
    static bool Before(const TOrderKey& a, const TOrderKey& b) {
        for (size_t i = 0; i < a.Values.size() && i < b.Values.size(); ++i) {
            const TValue& x = a.Values[i];
            const TValue& y = b.Values[i];
            if (x.Null || y.Null) {
                if (x.Null != y.Null) return y.Null;
                continue;
            }
            if (x.Number != y.Number) return x.Number < y.Number;
            if (const int order = CollateAnsi(x.Text, y.Text, true); order != 0) return order < 0;
        }
        return false;
    }

    // Puts the items of each run of consecutive items with the same run in
    // order, the order of equal ones kept; false when they were in order.
    template <typename Item>
    static bool SortRuns(std::vector<Item>& items) {
        auto before = [](const Item& a, const Item& b) { return Before(a.Key, b.Key); };
        bool moved = false;
        for (auto run = items.begin(); run != items.end();) {
            auto end = std::find_if(run, items.end(), [&](const Item& item) { return item.Key.Run != run->Key.Run; });
            if (!std::is_sorted(run, end, before)) {
                std::stable_sort(run, end, before);
                moved = true;
            }
            run = end;
        }
        return moved;
    }

  private:
    static bool Numeric(TFieldType type) {
        switch (type) {
            case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency: case ftBCD:
            case ftDate: case ftTime: case ftDateTime: case ftAutoInc: case ftLargeint: case ftFMTBcd:
                return true;
            default:
                return false;
        }
    }
};

// The records of one band's walk: the dataset's own order, from First to
// Eof, or (for a master band whose groups follow the printed order) the
// band's "orderBy" order, found by reading the records aside first and
// visited by bookmark when it differs from the dataset's own. A walk
// remembers the records it has printed and stops at one that comes again:
// something moved the dataset back (an inner walk moving it through the
// master-detail links).
class TReportWalk {
  public:
    TReportWalk(TDataSet& dataSet, const TReportBand& band, bool inBandOrder)
        : ds_(dataSet), band_(band), inBandOrder_(inBandOrder && !band.OrderBy.empty()) {}

    TDataSet& DataSet() const { return ds_; }

    void First() {
        seen_.clear();
        order_.clear();
        at_ = 0;
        if (inBandOrder_) Plan();
        if (order_.empty())
            ds_.First();
        else
            ds_.GotoBookmark(order_[0]);
    }
    bool Eof() const { return order_.empty() ? ds_.Eof() : at_ >= order_.size(); }
    void Next() {
        if (order_.empty())
            ds_.Next();
        else if (++at_ < order_.size())
            ds_.GotoBookmark(order_[at_]);
    }

    // Runs read with the fields on the record printed after the current one,
    // without moving the dataset; false when the current one is the last.
    bool ReadNext(const std::function<void()>& read) {
        if (!order_.empty()) return at_ + 1 < order_.size() && ds_.ReadAside(order_[at_ + 1], read);
        bool found = false;
        ds_.ScanAside(ds_.GetBookmark(), [&](const TBookmark&) {
            read();
            found = true;
            return false;
        });
        return found;
    }

    // EReportError when the current record was printed before in this walk.
    void CheckNewRecord() {
        const TBookmark bookmark = ds_.GetBookmark();
        if (bookmark.empty()) return;
        if (!seen_.emplace(bookmark.begin(), bookmark.end()).second)
            BandError(band_, "its walk came back to a record it has printed");
    }

  private:
    struct TEntry {
        TBookmark Bookmark;
        TOrderKey Key;
    };

    // order_ stays empty when the dataset's own order is the one to print
    // (or the dataset has no bookmarks to visit its records by).
    void Plan() {
        std::vector<TEntry> entries;
        bool marked = true;
        ds_.ScanAside({}, [&](const TBookmark& bookmark) {
            marked = !bookmark.empty();
            if (marked) entries.push_back({bookmark, TOrderKey::Of(ds_, band_)});
            return marked;
        });
        if (!marked || !TOrderKey::SortRuns(entries)) return;
        for (TEntry& entry : entries) order_.push_back(std::move(entry.Bookmark));
    }

    TDataSet& ds_;
    const TReportBand& band_;
    const bool inBandOrder_;
    std::vector<TBookmark> order_;
    size_t at_ = 0;
    // The bookmarks' bytes.
    std::unordered_set<std::string> seen_;
};

// Prepares one report, once: an error leaves it half-way and it is dropped,
// so its state needs no restoring on the way out.
class TReportPreparer {
  public:
    explicit TReportPreparer(TReportEngine& engine) : engine_(engine), layout_(engine.layout_) {}

    TPreparedReport Run() {
        report_.PageSize = layout_.PageSize;
        const TReportBand* footer = layout_.Find(TBandKind::PageFooter);
        bottomLimit_ = layout_.PageSize.height() - layout_.MarginBottom - (footer != nullptr ? footer->Height : 0);
        detail_ = layout_.Find(TBandKind::DetailData);
        subDetail_ = layout_.Find(TBandKind::SubDetailData);
        CollectGroups();
        const TReportBand* master = layout_.Find(TBandKind::MasterData);
        CheckNesting(master);
        // The title and the page header read the master's first record.
        if (master != nullptr) {
            masterDataSet_ = &NeedDataSet(*master);
            masterDataSet_->First();
        }
        StartPage();
        if (master != nullptr) WalkMaster(*master);
        if (const TReportBand* summary = layout_.Find(TBandKind::Summary)) PrintBand(*summary);
        FlushPending();
        EndPage();
        FillPageCount();
        return std::move(report_);
    }

  private:
    struct TPageText {
        size_t Page;
        TDeferredText Text;
    };

    // ---- Datasets and names

    TDataSet* FindDataSet(const std::string& name) const {
        for (const auto& [n, ds] : engine_.dataSets_)
            if (CollateAnsi(n, name, true) == 0) return ds;
        return nullptr;
    }
    TDataSet* BandDataSet(const TReportBand& band) const {
        if (!band.DataSet.empty()) return FindDataSet(band.DataSet);
        return masterDataSet_;
    }
    // "Field" of the band's dataset or "DataSet.Field"; nullptr when unknown.
    TField* ResolveField(const std::string& name, TDataSet* bandDataSet) const {
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            TDataSet* ds = FindDataSet(name.substr(0, dot));
            if (ds != nullptr && ds->Active()) return ds->FindField(name.substr(dot + 1));
        }
        return bandDataSet != nullptr && bandDataSet->Active() ? bandDataSet->FindField(name) : nullptr;
    }

    QString Expand(const QString& line, const TReportObject& object, TDataSet* bandDataSet) {
        if (!line.contains(QLatin1Char('['))) return line;
        QString out;
        qsizetype i = 0;
        while (i < line.size()) {
            qsizetype open = line.indexOf(QLatin1Char('['), i);
            qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1Char(']'), open + 1);
            if (open < 0 || close < 0) {
                out += line.mid(i);
                break;
            }
            out += line.mid(i, open - i);
            QString name = line.mid(open + 1, close - open - 1);
            if (name == QLatin1String("PAGE#")) {
                out += kPageMark;
            } else if (name == QLatin1String("TOTALPAGES")) {
                out += kTotalPagesMark;
            } else if (name == QLatin1String("DATE")) {
                out += engine_.DateText(engine_.Today);
            } else if (name == QLatin1String("CONTINUED")) {
                if (continued_) out += kContinuedText;
            } else {
                TField* field = ResolveField(QStringToAnsi(name).value_or(std::string()), bandDataSet);
                if (field == nullptr) ObjectError(object, "unknown name \"[" + QStringToAnsiLossy(name) + "]\"");
                out += AnsiToQString(field->DisplayText());
            }
            i = close + 1;
        }
        return out;
    }

    // ---- Objects

    // The memo's lines placed in rect (relative to the band); the height they need.
    double LayoutText(const TReportObject& o, const QStringList& lines, const QRectF& rect, TDrawItem& item) {
        item.Kind = TDrawItem::TKind::Text;
        item.Object = o.Name;
        item.Font = o.Font;
        item.Rect = rect;
        item.Lines.clear();
        double inner = std::max(1.0, rect.width() - 2 * kPad);
        QStringList wrapped;
        for (const QString& line : lines) {
            if (o.WordWrap)
                wrapped += measure_.Wrap(o.Font, line, inner);
            else
                wrapped.push_back(line);
        }
        double lineHeight = measure_.LineHeight(o.Font);
        double ascent = measure_.Ascent(o.Font);
        double total = wrapped.size() * lineHeight;
        double needed = total + 2 * kPad;
        double top = rect.top() + kPad;
        if (o.Align & Qt::AlignVCenter) top = rect.top() + (rect.height() - total) / 2;
        if (o.Align & Qt::AlignBottom) top = rect.bottom() - kPad - total;
        // Wrapped lines were measured to fit; others are cut to the object
        // unless measured here.
        bool fits = needed <= rect.height() + 1e-6 && o.WordWrap;
        for (qsizetype i = 0; i < wrapped.size(); ++i) {
            double lineTop = top + i * lineHeight;
            if (lineTop >= rect.bottom()) break;  // cut: it would not show
            double x = rect.left() + kPad;
            if (o.Align & (Qt::AlignRight | Qt::AlignHCenter)) {
                double w = measure_.Width(o.Font, wrapped[i]);
                x = (o.Align & Qt::AlignRight) ? rect.right() - kPad - w : rect.left() + (rect.width() - w) / 2;
                fits = fits && w <= inner;
            }
            item.Lines.push_back({QPointF(x, lineTop + ascent), wrapped[i]});
        }
        item.Clip = !fits;
        return needed;
    }

    void AddFrame(const TReportObject& o, const QRectF& r, TBandImage& image) {
        auto line = [&](QPointF a, QPointF b) {
            TDrawItem item;
            item.Kind = TDrawItem::TKind::Line;
            item.Object = o.Name;
            item.Line = QLineF(a, b);
            item.LineWidth = o.FrameWidth;
            image.Items.push_back(std::move(item));
        };
        if (o.Frame & fsLeft) line(r.topLeft(), r.bottomLeft());
        if (o.Frame & fsTop) line(r.topLeft(), r.topRight());
        if (o.Frame & fsRight) line(r.topRight(), r.bottomRight());
        if (o.Frame & fsBottom) line(r.bottomLeft(), r.bottomRight());
    }

    // The object's items added to the band's image at the object's place in
    // the layout; how much a stretching memo grew.
    double MakeObject(const TReportObject& o, TDataSet* bandDataSet, TBandImage& image) {
        TReportView view(o);
        view.picture_ = o.FixedPicture;
        if (o.Kind == TReportObjectKind::Picture && !o.PictureField.empty()) {
            TField* field = ResolveField(o.PictureField, bandDataSet);
            auto* blob = dynamic_cast<TBlobField*>(field);
            if (blob == nullptr) ObjectError(o, "unknown picture field \"" + o.PictureField + "\"");
            view.SetPicture(DecodePicture(blob->AsBytes()));
        }
        QStringList lines = o.Lines;
        if (engine_.OnEnterRect) engine_.OnEnterRect(lines, view);
        switch (o.Kind) {
            case TReportObjectKind::Memo: {
                QStringList text;
                bool hasMark = false;
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    bool unchanged = i < o.Lines.size() && lines[i] == o.Lines[i];
                    text.push_back(unchanged ? Expand(lines[i], o, bandDataSet) : lines[i]);
                    hasMark = hasMark || text.back().contains(kPageMark) || text.back().contains(kTotalPagesMark);
                }
                QRectF rect(o.Left, o.Top, o.Width, o.Height);
                TDrawItem item;
                double needed = LayoutText(o, text, rect, item);
                double growth = 0;
                if (o.Stretch && needed > rect.height()) {
                    growth = needed - rect.height();
                    rect.setHeight(needed);
                    LayoutText(o, text, rect, item);
                }
                if (hasMark) image.Deferred.push_back({image.Items.size(), &o, text});
                image.Items.push_back(std::move(item));
                AddFrame(o, rect, image);
                return growth;
            }
            case TReportObjectKind::Line: {
                TDrawItem item;
                item.Kind = TDrawItem::TKind::Line;
                item.Object = o.Name;
                item.Line = QLineF(o.Left, o.Top, o.Left + o.Width, o.Top + o.Height);
                item.LineWidth = o.LineWidth;
                image.Items.push_back(std::move(item));
                return 0;
            }
            case TReportObjectKind::Picture: {
                if (!view.picture_ || view.picture_->isNull()) return 0;
                QRectF rect(o.Left, o.Top, o.Width, o.Height);
                if (!o.Stretch) {
                    QSizeF fitted = QSizeF(view.picture_->size()).scaled(rect.size(), Qt::KeepAspectRatio);
                    QRectF target(QPointF(), fitted);
                    target.moveCenter(rect.center());
                    rect = target;
                }
                TDrawItem item;
                item.Kind = TDrawItem::TKind::Picture;
                item.Object = o.Name;
                item.Rect = rect;
                item.Picture = view.picture_;
                image.Items.push_back(std::move(item));
                return 0;
            }
        }
        return 0;
    }

    // Where an object lies in its band's layout.
    struct TObjectSpan {
        double Left, Right, Top, Bottom;
        explicit TObjectSpan(const TReportObject& o)
            : Left(std::min(o.Left, o.Left + o.Width)),
              Right(std::max(o.Left, o.Left + o.Width)),
              Top(std::min(o.Top, o.Top + o.Height)),
              Bottom(std::max(o.Top, o.Top + o.Height)) {}
        // Whether other lies wholly below this one and shares some of its
        // width (a vertical line: its place inside the width).
        bool Above(const TObjectSpan& other) const {
            return Top < other.Top && Bottom <= other.Top + 1e-6 && Left < other.Right && other.Left < Right;
        }
    };

    // What stretching memos grew pushes down the objects below them, and the
    // band by the most it pushed anything.
    static void ShiftBelowGrowth(const TReportBand& band, const std::vector<size_t>& firstItem,
                                 const std::vector<double>& growth, TBandImage& image) {
        const size_t count = band.Objects.size();
        std::vector<TObjectSpan> spans;
        for (const TReportObject& o : band.Objects) spans.emplace_back(o);
        // From the top down, so that what pushes an object has been pushed.
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return spans[a].Top < spans[b].Top; });
        std::vector<double> shift(count, 0);
        double height = band.Height;
        double pushed = 0;
        for (size_t at = 0; at < count; ++at) {
            const size_t j = order[at];
            for (size_t before = 0; before < at; ++before) {
                const size_t i = order[before];
                if (growth[i] > 0 && spans[i].Above(spans[j])) shift[j] = std::max(shift[j], shift[i] + growth[i]);
            }
            pushed = std::max(pushed, shift[j] + growth[j]);
            height = std::max(height, spans[j].Bottom + shift[j] + growth[j]);
            if (shift[j] == 0) continue;
            const size_t end = j + 1 < count ? firstItem[j + 1] : image.Items.size();
            for (size_t k = firstItem[j]; k < end; ++k) {
                TDrawItem& item = image.Items[k];
                item.Rect.translate(0, shift[j]);
                item.Line.translate(0, shift[j]);
                for (TDrawTextLine& line : item.Lines) line.Origin.ry() += shift[j];
            }
        }
        image.Height = std::max(height, band.Height + pushed);
    }

    TBandImage MakeBand(const TReportBand& band) {
        TBandImage image;
        TDataSet* ds = BandDataSet(band);
        std::vector<size_t> firstItem;
        std::vector<double> growth;
        for (const TReportObject& o : band.Objects) {
            firstItem.push_back(image.Items.size());
            try {
                growth.push_back(MakeObject(o, ds, image));
            } catch (const EReportError&) {
                throw;
            } catch (const std::exception& e) {
                ObjectError(o, e.what());
            } catch (...) {
                ObjectError(o, "unknown error");
            }
        }
        ShiftBelowGrowth(band, firstItem, growth, image);
        return image;
    }

    // ---- Pages

    void Place(const TBandImage& image, double at) {
        TPreparedPage& page = report_.Pages.back();
        QPointF offset(layout_.MarginLeft, at);
        size_t first = page.Items.size();
        for (TDrawItem item : image.Items) {
            item.Rect.translate(offset);
            item.Line.translate(offset);
            for (TDrawTextLine& line : item.Lines) line.Origin += offset;
            page.Items.push_back(std::move(item));
        }
        // The page number is known now, the page count at the end.
        const QString number = QString::number(report_.Pages.size());
        for (TDeferredText d : image.Deferred) {
            d.Item += first;
            d.Lines.replaceInStrings(kPageMark, number);
            bool waits = false;
            for (const QString& line : d.Lines) waits = waits || line.contains(kTotalPagesMark);
            if (waits) {
                deferred_.push_back({report_.Pages.size() - 1, std::move(d)});
            } else {
                TDrawItem& item = page.Items[d.Item];
                LayoutText(*d.Object, d.Lines, item.Rect, item);
            }
        }
    }

    // The page's fixed bands, then the bands printed again while what they
    // head goes on (marked as continued).
    void StartPage() {
        report_.Pages.emplace_back();
        y_ = layout_.MarginTop;
        if (report_.Pages.size() == 1)
            if (const TReportBand* title = layout_.Find(TBandKind::ReportTitle)) PlaceBand(*title);
        if (const TReportBand* header = layout_.Find(TBandKind::PageHeader)) PlaceBand(*header);
        for (const TReportBand* band : repeats_) {
            continued_ = true;
            TBandImage image = MakeBand(*band);
            continued_ = false;
            Place(image, y_);
            y_ += image.Height;
        }
        contentTop_ = y_;
    }

    void EndPage() {
        const TReportBand* footer = layout_.Find(TBandKind::PageFooter);
        if (footer == nullptr) return;
        TBandImage image = MakeBand(*footer);
        Place(image, layout_.PageSize.height() - layout_.MarginBottom - image.Height);
    }

    void BreakPage() {
        EndPage();
        StartPage();
    }

    void PlaceBand(const TReportBand& band) {
        TBandImage image = MakeBand(band);
        Place(image, y_);
        y_ += image.Height;
    }

    // Whether a band of this height must go to a new page: it does not fit
    // and the page holds more than its fixed and repeated bands.
    bool Overflows(double height) const { return y_ + height > bottomLimit_ + 1e-6 && y_ > contentTop_; }

    // Headers wait for the first band they head, so that both go to a new
    // page together.
    bool KeepsWithNext(const TReportBand& band) const {
        switch (band.Kind) {
            case TBandKind::MasterHeader:
            case TBandKind::GroupHeader: return true;
            case TBandKind::MasterData: return detail_ != nullptr;
            case TBandKind::DetailData: return subDetail_ != nullptr;
            default: return false;
        }
    }

    // A band in the flow, or made for a walk that places its records later
    // in an order of its own.
    void PrintBand(const TReportBand& band) {
        TBandImage image = MakeBand(band);
        if (capture_ != nullptr)
            capture_->push_back({&band, std::move(image)});
        else
            Flow(band, std::move(image));
    }

    // On a new page when asked, or when the band does not fit with the
    // headers waiting for it.
    void Flow(const TReportBand& band, TBandImage image) {
        if (band.NewPage && y_ > contentTop_) BreakPage();
        if (KeepsWithNext(band)) {
            pending_.push_back({&band, std::move(image)});
            return;
        }
        if (!pending_.empty() && Overflows(PendingHeight() + image.Height)) BreakPage();
        PlacePending();
        if (Overflows(image.Height)) BreakPage();
        PlaceInFlow(band, image);
    }

    double PendingHeight() const {
        double height = 0;
        for (const TMadeBand& p : pending_) height += p.Image.Height;
        return height;
    }

    // Headers left waiting when nothing followed them go out on their own,
    // together (not while a walk's bands are being made for later).
    void FlushPending() {
        if (capture_ != nullptr || pending_.empty()) return;
        if (Overflows(PendingHeight())) BreakPage();
        PlacePending();
    }

    // Headers taller together than a page break where they must.
    void PlacePending() {
        std::vector<TMadeBand> pending = std::move(pending_);
        pending_.clear();
        for (const TMadeBand& p : pending) {
            if (Overflows(p.Image.Height)) BreakPage();
            PlaceInFlow(*p.Band, p.Image);
        }
    }

    void PlaceInFlow(const TReportBand& band, const TBandImage& image) {
        Place(image, y_);
        y_ += image.Height;
        if (band.RepeatOnNewPage) repeats_.push_back(&band);
    }

    // What the band heads has ended: it is no longer printed again.
    void EndScope(const TReportBand* band) {
        FlushPending();
        if (band != nullptr) repeats_.erase(std::remove(repeats_.begin(), repeats_.end(), band), repeats_.end());
    }

    void FillPageCount() {
        QString total = QString::number(report_.Pages.size());
        for (const TPageText& d : deferred_) {
            TDrawItem& item = report_.Pages[d.Page].Items[d.Text.Item];
            QStringList lines = d.Text.Lines;
            lines.replaceInStrings(kTotalPagesMark, total);
            LayoutText(*d.Text.Object, lines, item.Rect, item);
        }
    }

    // ---- Master records, details and groups

    void CollectGroups() {
        for (const TReportBand& b : layout_.Bands)
            if (b.Kind == TBandKind::GroupHeader) groups_.push_back({b.Group, &b, nullptr});
        for (const TReportBand& b : layout_.Bands) {
            if (b.Kind != TBandKind::GroupFooter) continue;
            auto it = std::find_if(groups_.begin(), groups_.end(), [&](const TGroup& g) { return g.Name == b.Group; });
            if (it != groups_.end())
                it->Footer = &b;
            else
                groups_.push_back({b.Group, nullptr, &b});
        }
    }

    TDataSet& NeedDataSet(const TReportBand& band) {
        TDataSet* ds = FindDataSet(band.DataSet);
        if (ds == nullptr) throw EReportError("Band of dataset \"" + band.DataSet + "\": unknown dataset");
        return *ds;
    }

    // An inner band walking an outer band's dataset, or a master of it, moves
    // the outer walk back through the links each time it starts: refused
    // before anything is printed.
    void CheckNesting(const TReportBand* master) {
        std::vector<TDataSet*> outer;
        for (const TReportBand* band : {master, detail_, subDetail_}) {
            if (band == nullptr) continue;
            TDataSet* ds = FindDataSet(band->DataSet);
            for (TDataSet* walked : outer) {
                // A master chain longer than this is a loop of links.
                int depth = 0;
                for (TDataSet* m = walked; m != nullptr && depth < 64; m = MasterOf(*m), ++depth)
                    if (ds != nullptr && m == ds)
                        BandError(*band, "walks an outer band's dataset or one of its masters");
            }
            if (ds != nullptr) outer.push_back(ds);
        }
    }

    static TDataSet* MasterOf(TDataSet& ds) {
        TDataSource* source = ds.GetMasterSource();
        return source != nullptr ? source->DataSet() : nullptr;
    }

    std::vector<std::string> GroupKeys() {
        std::vector<std::string> keys;
        for (const TGroup& g : groups_) {
            TField* field = ResolveField(g.Name, masterDataSet_);
            if (field == nullptr) throw EReportError("Group \"" + g.Name + "\": unknown name");
            keys.push_back(field->IsNull() ? std::string("\x01") : field->AsString());
        }
        return keys;
    }

    // The group keys of the master record printed after the current one.
    std::optional<std::vector<std::string>> NextGroupKeys(TReportWalk& walk) {
        std::optional<std::vector<std::string>> keys;
        walk.ReadNext([&] { keys = GroupKeys(); });
        return keys;
    }

    static size_t FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        return i;
    }

    // An inner band's records. In an order of the band's own they are made
    // in the dataset's order (each with the bands each() prints for it) and
    // placed in the band's, so the dataset is read once.
    void WalkDataSet(const TReportBand& band, const std::function<void()>& each) {
        TReportWalk walk(NeedDataSet(band), band, false);
        if (band.OrderBy.empty()) {
            for (walk.First(); !walk.Eof(); walk.Next()) {
                walk.CheckNewRecord();
                PrintBand(band);
                if (each) each();
            }
            return;
        }
        std::vector<TMadeRecord> records;
        std::vector<TMadeBand>* outer = capture_;
        for (walk.First(); !walk.Eof(); walk.Next()) {
            walk.CheckNewRecord();
            records.push_back({TOrderKey::Of(walk.DataSet(), band), {}});
            capture_ = &records.back().Bands;
            PrintBand(band);
            if (each) each();
            capture_ = outer;
        }
        TOrderKey::SortRuns(records);
        for (TMadeRecord& record : records) {
            for (TMadeBand& made : record.Bands) {
                if (outer != nullptr)
                    outer->push_back(std::move(made));
                else
                    Flow(*made.Band, std::move(made.Image));
            }
            FlushPending();
        }
    }

    void WalkMaster(const TReportBand& master) {
        TReportWalk walk(NeedDataSet(master), master, true);
        masterDataSet_ = &walk.DataSet();
        const TReportBand* header = layout_.Find(TBandKind::MasterHeader);
        std::vector<std::string> previous;
        bool first = true;
        for (walk.First(); !walk.Eof(); walk.Next()) {
            walk.CheckNewRecord();
            std::vector<std::string> keys = GroupKeys();
            size_t from = first ? 0 : FirstDifference(previous, keys);
            if (first && header != nullptr) PrintBand(*header);
            for (size_t g = from; g < groups_.size(); ++g)
                if (groups_[g].Header != nullptr) PrintBand(*groups_[g].Header);
            PrintBand(master);
            if (detail_ != nullptr)
                WalkDataSet(*detail_, [&] {
                    if (subDetail_ != nullptr) WalkDataSet(*subDetail_, {});
                    // A detail whose sub-details are none goes out on its own.
                    FlushPending();
                });
            EndScope(&master);
            if (!groups_.empty()) {
                std::optional<std::vector<std::string>> next = NextGroupKeys(walk);
                size_t to = next ? FirstDifference(keys, *next) : 0;
                for (size_t g = groups_.size(); g-- > to;) {
                    EndScope(groups_[g].Header);
                    if (groups_[g].Footer != nullptr) PrintBand(*groups_[g].Footer);
                }
            }
            previous = std::move(keys);
            first = false;
        }
        EndScope(header);
    }

    struct TGroup {
        std::string Name;
        const TReportBand* Header;
        const TReportBand* Footer;
    };

    struct TMadeBand {
        const TReportBand* Band;
        TBandImage Image;
    };
    struct TMadeRecord {
        TOrderKey Key;
        std::vector<TMadeBand> Bands;
    };

    TReportEngine& engine_;
    const TReportLayout& layout_;
    TTextMeasure measure_;
    TPreparedReport report_;
    TDataSet* masterDataSet_ = nullptr;
    const TReportBand* detail_ = nullptr;
    const TReportBand* subDetail_ = nullptr;
    std::vector<TGroup> groups_;
    std::vector<TPageText> deferred_;
    // Bands printed again at the top of each new page, outermost first.
    std::vector<const TReportBand*> repeats_;
    // Headers made and waiting for the band they head.
    std::vector<TMadeBand> pending_;
    // While an ordered walk makes its records: where their bands go.
    std::vector<TMadeBand>* capture_ = nullptr;
    // While a repeated band is made again.
    bool continued_ = false;
    double y_ = 0;
    double contentTop_ = 0;
    double bottomLimit_ = 0;
};

TPreparedReport TReportEngine::Prepare() {
    return TReportPreparer(*this).Run();
}

}  // namespace qvx
