/*
 * Text is measured in dots on one in-memory image of fixed resolution, and the results are scaled
 * to millimetres. Width, LineHeight and Ascent all go through Metrics, which keeps one entry for
 * each font asked for; Wrap calls Width again and again to find where lines end. The constructor
 * registers the fonts before any entry can be made, since an entry keeps the metrics it was built
 * with.
 */
#include "platform/ui/report_text.h"

#include <QtCore/QDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>

namespace qvx {

namespace {

constexpr double kDotsPerInch = 1200;
// About 0.0212 mm: an advance of 600 dots is 12.7 mm.
constexpr double kMmPerDot = 25.4 / kDotsPerInch;

// The device all text is measured on.
const QImage& ReferenceDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // Qt takes whole dots per metre: 1200 / 0.0254 is 47244.09, and adding 0.5 before the cut
        // rounds it to 47244.
        int dotsPerMeter = static_cast<int>(kDotsPerInch / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

}  // namespace

bool EnsureReportFonts() {
    // The static's initialiser runs on the first call only, and later calls get that same answer,
    // even when it was false. QFontDatabase needs the application object to exist by then.
    static const bool present = [] {
        QDir dir(QStringLiteral("/usr/share/fonts/truetype/dejavu"));
        for (const QString& name : dir.entryList({QStringLiteral("DejaVuSans*.ttf")}, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(name));
        // Asks for the family rather than whether a file loaded, so a DejaVu Sans already known to
        // Qt counts as well.
        return QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"));
    }();
    return present;
}

QFont MakeReportFont(const TReportFont& font, double pointSize) {
    QFont f(font.Family);
    f.setPointSizeF(pointSize);
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Glyphs one by one, without ligatures: "fi" stays two letters in a PDF's
    // text (found by search, read back as written), and widths simply add up.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    f.setKerning(false);
    return f;
}

struct TTextMeasure::TEntry {
    TReportFont Font;
    QFontMetricsF Metrics;
    explicit TEntry(const TReportFont& font)
        : Font(font), Metrics(MakeReportFont(font, font.Size), &ReferenceDevice()) {}
};

TTextMeasure::TTextMeasure() {
    EnsureReportFonts();
}

TTextMeasure::~TTextMeasure() = default;

TTextMeasure::TEntry& TTextMeasure::Metrics(const TReportFont& font) {
    // Runs of text in one font skip the search of the cache.
    if (last_ != nullptr && last_->Font == font) return *last_;
    for (auto& e : cache_)
        if (e->Font == font) return *(last_ = e.get());
    // Entries are held by pointer, so last_ and the references handed out stay valid when the
    // vector grows.
    cache_.push_back(std::make_unique<TEntry>(font));
    return *(last_ = cache_.back().get());
}

double TTextMeasure::Width(const TReportFont& font, const QString& text) {
    return Metrics(font).Metrics.horizontalAdvance(text) * kMmPerDot;
}

double TTextMeasure::LineHeight(const TReportFont& font) {
    return Metrics(font).Metrics.lineSpacing() * kMmPerDot;
}

double TTextMeasure::Ascent(const TReportFont& font) {
    return Metrics(font).Metrics.ascent() * kMmPerDot;
}

QStringList TTextMeasure::Wrap(const TReportFont& font, const QString& line, double width) {
    if (line.isEmpty() || Width(font, line) <= width) return {line};
    QStringList out;
    QString current;
    // Puts the full pieces of a word into out and leaves the rest in current, where the next words
    // may join it.
    auto flushWord = [&](QString word) {
        // A word longer than a line is cut where it must be: after the last
        // hyphen that fits, or else after the last character that fits.
        while (!word.isEmpty() && Width(font, word) > width) {
            // Starts at one character, even if that one is wider than width; with zero the word
            // would never get shorter and the loop never end.
            qsizetype fit = 1;
            while (fit < word.size() && Width(font, word.left(fit + 1)) <= width) ++fit;
            // With "ab-cdef" and room for five characters, the hyphen at 2 makes fit 3: "ab-" goes
            // out and "cdef" is tried next. A hyphen at 0 does not count.
            if (const qsizetype hyphen = word.lastIndexOf(QLatin1Char('-'), fit - 1); hyphen > 0) fit = hyphen + 1;
            out.push_back(word.left(fit));
            word = word.mid(fit);
        }
        current = word;
    };
    // Blanks in a row give empty words, which the joining below turns back into the same blanks.
    const QStringList words = line.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (i == 0) {
            flushWord(word);
            continue;
        }
        QString candidate = current + QLatin1Char(' ') + word;
        if (Width(font, candidate) <= width) {
            current = candidate;
        } else {
            // The blank at the break is dropped: it belongs to neither line.
            out.push_back(current);
            flushWord(word);
        }
    }
    // The last line is still in current when the words run out.
    out.push_back(current);
    return out;
}

}  // namespace qvx
