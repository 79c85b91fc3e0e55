// The help documents printed to PDF and read back with the poppler tools (an
// independent reader): pdftotext for the lines of each page and the boxes of
// the words, pdftoppm for the page's pixels, pdffonts for the fonts. What the Markdown source holds
// (headings, tables, lists, code) says what each page must show: no heading,
// no table's header row and no paragraph ending in ':' as the last line of a
// page; every page that goes on with a table's rows heads them with the
// table's header row; each list item begins with its marker ("•", "1.") and
// a gap; the lines of one code block on one page; and nothing drawn (a
// border, a bullet) within a small distance of any word; the program's own
// fonts, whatever the machine's "monospace" is. The shipped help texts are
// checked, and fixtures whose filler, as long as a measured page holds,
// moves a heading, an introduction, a table and a code block past every
// place on a page.
#include "app/help/help_pdf.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvx::app {
namespace {

QGuiApplication& Application() {
    static int argc = 1;
    static char name[] = "qvx_help_pdf_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    return application;
}

std::string Run(const QString& command) {
    std::string out;
    if (FILE* pipe = popen(command.toLocal8Bit().constData(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

QString Quoted(const QString& path) {
    return "'" + path + "'";
}

// Text as a reader compares it: ligatures and no-break spaces as plain
// letters and spaces (NFKC), blanks run together.
QString Plain(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).simplified();
}

// Markdown inline marks dropped: what the PDF prints of a source text.
QString Printed(QString markdown) {
    markdown.remove(u'`').remove(u'*');
    return Plain(markdown);
}

// What a help text's Markdown holds that the pages must keep whole.
struct Expected {
    QStringList headings;
    // A paragraph's last words, where it ends in ':'.
    QStringList introductions;
    struct Table {
        QString header;         // the header row as one printed line
        QStringList rowStarts;  // each body row's first word
    };
    std::vector<Table> tables;
    // Each list item's marker and first words, as its first line prints.
    QStringList itemStarts;
    // Each code block of two lines or more, line by line.
    std::vector<QStringList> codeBlocks;
};

QStringList Cells(const QString& row) {
    QString inner = row.trimmed();
    if (inner.startsWith(u'|')) inner.remove(0, 1);
    if (inner.endsWith(u'|')) inner.chop(1);
    QStringList cells;
    for (const QString& cell : inner.split(u'|')) cells << Printed(cell);
    return cells;
}

QString LastWords(const QString& text, int count) {
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    return words.mid(std::max<qsizetype>(0, words.size() - count)).join(u' ');
}

Expected Read(const QString& markdown) {
    static const QRegularExpression item(QStringLiteral(R"(^\s{0,3}([-*+]|\d+\.)\s+(.*)$)"));
    static const QRegularExpression rule(QStringLiteral(R"(^\|?\s*:?-+)"));
    Expected expected;
    QString paragraph;
    auto endParagraph = [&] {
        const QString text = Printed(paragraph);
        if (text.endsWith(u':')) expected.introductions << LastWords(text, 3);
        paragraph.clear();
    };
    const QStringList lines = markdown.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(u'#')) {
            endParagraph();
            expected.headings << Printed(QString(line).remove(QRegularExpression("^#+")));
        } else if (line.startsWith(u'|')) {
            endParagraph();
            Expected::Table table;
            table.header = Cells(line).join(u' ');
            for (++i; i < lines.size() && lines[i].startsWith(u'|'); ++i)
                if (!rule.match(lines[i]).hasMatch())
                    table.rowStarts << Cells(lines[i]).first().section(u' ', 0, 0);
            --i;
            expected.tables.push_back(table);
        } else if (line.startsWith(QStringLiteral("    ")) && paragraph.isEmpty()) {
            QStringList code;
            for (; i < lines.size() && lines[i].startsWith(QStringLiteral("    ")); ++i)
                code << Plain(lines[i]);
            --i;
            if (code.size() > 1) expected.codeBlocks.push_back(code);
        } else if (const QRegularExpressionMatch match = item.match(line); match.hasMatch()) {
            endParagraph();
            const QString marker =
                match.captured(1).front().isDigit() ? match.captured(1) : QStringLiteral("•");
            const QStringList words = Printed(match.captured(2)).split(u' ');
            expected.itemStarts << marker + " " + words.mid(0, 4).join(u' ');
        } else if (line.trimmed().isEmpty()) {
            endParagraph();
        } else {
            paragraph += " " + line;
        }
    }
    endParagraph();
    return expected;
}

struct Pdf {
    QTemporaryDir folder;
    QString path;
};

// The Markdown text written by the renderer into a file of its own.
void Write(const QString& markdown, Pdf& pdf) {
    Application();
    ASSERT_TRUE(pdf.folder.isValid());
    pdf.path = pdf.folder.filePath(QStringLiteral("help.pdf"));
    QString error;
    ASSERT_TRUE(WriteHelpPdf(markdown, pdf.path, &error)) << error.toStdString();
}

bool HavePoppler() {
    for (const char* tool : {"pdftotext", "pdftoppm", "pdffonts"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            ADD_FAILURE() << tool << " (poppler-utils) is not installed";
            return false;
        }
    return true;
}

// Each page's printed lines, plain, without the page number at its foot.
std::vector<QStringList> PageLines(const QString& pdf) {
    const QString text =
        QString::fromStdString(Run("pdftotext -layout " + Quoted(pdf) + " - 2>/dev/null"));
    std::vector<QStringList> pages;
    for (const QString& page : text.split(u'\f')) {
        QStringList lines;
        for (const QString& line : page.split(u'\n'))
            if (!Plain(line).isEmpty()) lines << Plain(line);
        if (!lines.isEmpty() && QRegularExpression("^\\d+$").match(lines.last()).hasMatch())
            lines.removeLast();
        if (!lines.isEmpty()) pages.push_back(lines);
    }
    return pages;
}

bool IsHeadingPart(const QString& line, const QString& heading) {
    return line == heading || heading.startsWith(line + " ") || heading.endsWith(" " + line);
}

// No page ends with a heading, a table's header row or an introduction.
void ExpectNothingLeftAtFoot(const std::vector<QStringList>& pages, const Expected& expected) {
    for (std::size_t page = 0; page + 1 < pages.size(); ++page) {
        const QString& last = pages[page].last();
        for (const QString& heading : expected.headings)
            EXPECT_FALSE(IsHeadingPart(last, heading))
                << "page " << page + 1 << " ends with the heading \"" << heading.toStdString()
                << "\"";
        for (const Expected::Table& table : expected.tables)
            EXPECT_NE(last, table.header)
                << "page " << page + 1 << " ends with the header row of a table";
        for (const QString& introduction : expected.introductions)
            EXPECT_FALSE(last.endsWith(introduction))
                << "page " << page + 1 << " ends with \"" << last.toStdString()
                << "\", apart from what it introduces";
    }
}

bool StartsRow(const QString& line, const QString& firstWord) {
    return line == firstWord || line.startsWith(firstWord + " ");
}

// The tables' rows are met in order through the pages; a page that goes on
// with a table shows its header row above the first row it holds.
void ExpectHeaderAboveRows(const std::vector<QStringList>& pages, const Expected& expected) {
    std::size_t table = 0;
    qsizetype row = -1;  // -1: the table's header not met yet
    for (std::size_t page = 0; page < pages.size() && table < expected.tables.size(); ++page) {
        bool headed = false;
        for (const QString& line : pages[page]) {
            if (table == expected.tables.size()) break;
            const Expected::Table& current = expected.tables[table];
            if (line == current.header) {
                headed = true;
                if (row < 0) row = 0;
                continue;
            }
            if (row < 0 || !StartsRow(line, current.rowStarts[row])) continue;
            EXPECT_TRUE(headed) << "page " << page + 1
                                << " goes on with the rows of the table headed \""
                                << current.header.toStdString() << "\" without its header row";
            headed = true;  // one report a page
            if (++row == current.rowStarts.size()) {
                ++table;
                row = -1;
                headed = false;
            }
        }
    }
    EXPECT_EQ(table, expected.tables.size()) << "rows of a table not found in order";
}

void ExpectMarkersWithGap(const std::vector<QStringList>& pages, const Expected& expected) {
    QStringList all;
    for (const QStringList& page : pages) all << page;
    for (const QString& start : expected.itemStarts)
        EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                [&](const QString& line) { return line.startsWith(start); }))
            << "no line begins \"" << start.toStdString() << "\"";
}

void ExpectCodeBlocksWhole(const std::vector<QStringList>& pages, const Expected& expected) {
    for (const QStringList& code : expected.codeBlocks) {
        const auto page = std::find_if(pages.begin(), pages.end(), [&](const QStringList& lines) {
            return lines.contains(code.first());
        });
        ASSERT_NE(page, pages.end())
            << "code line \"" << code.first().toStdString() << "\" not printed";
        for (const QString& line : code)
            EXPECT_TRUE(page->contains(line))
                << "\"" << line.toStdString()
                << "\" is not on the page of its code block's first line";
    }
}

void ExpectPagesKeepTogether(const QString& markdown, const QString& pdf) {
    const Expected expected = Read(markdown);
    const std::vector<QStringList> pages = PageLines(pdf);
    ASSERT_FALSE(pages.empty());
    ExpectNothingLeftAtFoot(pages, expected);
    ExpectHeaderAboveRows(pages, expected);
    ExpectMarkersWithGap(pages, expected);
    ExpectCodeBlocksWhole(pages, expected);
}

// A word's box on its page, in points.
struct Word {
    QString text;
    QRectF box;
};

std::vector<std::vector<Word>> PageWords(const QString& pdf) {
    static const QRegularExpression page(QStringLiteral("<page "));
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    const QString html =
        QString::fromStdString(Run("pdftotext -bbox " + Quoted(pdf) + " - 2>/dev/null"));
    std::vector<std::vector<Word>> pages;
    for (const QString& part : html.split(page).mid(1)) {
        std::vector<Word> words;
        for (const QRegularExpressionMatch& m : word.globalMatch(part)) {
            const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
            const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
            QString text = m.captured(5);
            text.replace(QStringLiteral("&apos;"), QStringLiteral("'"))
                .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            words.push_back({text, QRectF(from, to)});
        }
        pages.push_back(words);
    }
    return pages;
}

// Ink that is no word's: a pixel clearly darker than the header rows' grey
// and outside every word's box. Within kClearancePt of a word there must be
// none, or a border or a drawn bullet touches the text.
constexpr double kDpi = 150;
constexpr double kClearancePt = 1.5;
constexpr int kInk = 200;

// Page `page` (from 0) drawn in grey at kDpi.
QImage PageImage(const QString& pdf, std::size_t page) {
    const QString prefix = QFileInfo(pdf).dir().filePath(QStringLiteral("page"));
    Run(QStringLiteral("pdftoppm -gray -singlefile -r %1 -f %2 -l %2 %3 %4")
            .arg(kDpi)
            .arg(page + 1)
            .arg(Quoted(pdf), Quoted(prefix)));
    return QImage(prefix + ".pgm").convertToFormat(QImage::Format_Grayscale8);
}

void ExpectNothingTouchesText(const QString& pdf) {
    const std::vector<std::vector<Word>> pages = PageWords(pdf);
    ASSERT_FALSE(pages.empty());
    const double scale = kDpi / 72.0;
    const int clearance = static_cast<int>(std::ceil(kClearancePt * scale));
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const QImage image = PageImage(pdf, page);
        ASSERT_FALSE(image.isNull()) << "page " << page + 1 << " not rendered";
        // The words' boxes in pixels, a pixel wider for anti-aliasing.
        std::vector<QRect> boxes;
        for (const Word& word : pages[page]) {
            const QRectF& b = word.box;
            boxes.emplace_back(QPoint(static_cast<int>(std::floor(b.left() * scale)) - 1,
                                      static_cast<int>(std::floor(b.top() * scale)) - 1),
                               QPoint(static_cast<int>(std::ceil(b.right() * scale)) + 1,
                                      static_cast<int>(std::ceil(b.bottom() * scale)) + 1));
        }
        auto inWord = [&](int x, int y) {
            return std::any_of(boxes.begin(), boxes.end(),
                               [&](const QRect& box) { return box.contains(x, y); });
        };
        for (std::size_t w = 0; w < boxes.size(); ++w) {
            const QRect around =
                boxes[w].adjusted(-clearance, -clearance, clearance, clearance) & image.rect();
            int touching = 0;
            QPoint where;
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x = around.left(); x <= around.right(); ++x)
                    if (qGray(image.pixel(x, y)) < kInk && !inWord(x, y) && touching++ == 0)
                        where = QPoint(x, y);
            EXPECT_EQ(touching, 0)
                << "page " << page + 1 << ": something drawn at (" << where.x() / scale << ", "
                << where.y() / scale << ") pt touches the word \""
                << pages[page][w].text.toStdString() << "\"";
        }
    }
}

// The fonts the PDF embeds, each without its subset's tag.
QStringList EmbeddedFonts(const QString& pdf) {
    const QString listing =
        QString::fromStdString(Run("pdffonts " + Quoted(pdf) + " 2>/dev/null"));
    QStringList fonts;
    for (const QString& line : listing.split(u'\n').mid(2)) {
        QString name = line.section(u' ', 0, 0);
        if (name.isEmpty()) continue;
        fonts << name.mid(name.indexOf(u'+') + 1);
    }
    return fonts;
}

// Text prints in DejaVu Sans and code in DejaVu Sans Mono, whatever else the
// machine has and whatever "monospace" names on it.
void ExpectTheNamedFonts(const QString& pdf) {
    const QStringList fonts = EmbeddedFonts(pdf);
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSansMono"))) << fonts.join(u' ').toStdString();
    for (const QString& font : fonts)
        EXPECT_TRUE(font.startsWith(QStringLiteral("DejaVuSans")))
            << "the PDF embeds " << font.toStdString();
}

QString Source(const char* name) {
    QFile file(QDir(QStringLiteral(QVX_HELP_SOURCES)).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

class ShippedHelp : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedHelp, PagesKeepWhatBelongsTogetherInTheProgramsFonts) {
    if (!HavePoppler()) return;
    const QString markdown = Source(GetParam());
    ASSERT_FALSE(markdown.isEmpty()) << GetParam();
    Pdf pdf;
    ASSERT_NO_FATAL_FAILURE(Write(markdown, pdf));
    ExpectPagesKeepTogether(markdown, pdf.path);
    ExpectNothingTouchesText(pdf.path);
    ExpectTheNamedFonts(pdf.path);
}

INSTANTIATE_TEST_SUITE_P(HelpPdf, ShippedHelp,
                         ::testing::Values("user_guide.md", "import_help.md"));

// Lines of code push what follows them down by one line at a time, finer
// than any of the spans checked below (a heading over its paragraph's first
// line, a header row over the first row, a code block of three lines), so
// that each of them meets the foot of the page in some fixture.
QString Filler(int lines) {
    QString text;
    for (int i = 1; i <= lines; ++i) text += QStringLiteral("    filler line %1\n").arg(i);
    return text + "\n";
}

// A heading over an introduction over a table, then an introduced code block
// and a list.
const QString kSections = QStringLiteral(
    "## The kept heading\n\n"
    "The rows of the table below:\n\n"
    "| Tag | Value |\n|---|---|\n"
    "| `[TAG1]` | the value of row 1 |\n"
    "| `[TAG2]` | the value of row 2 |\n"
    "| `[TAG3]` | the value of row 3 |\n"
    "| `[TAG4]` | the value of row 4 |\n\n"
    "A format file could read:\n\n"
    "    [A][EVENT] - [CATEGORY]\n"
    "    [A2]{Heat|Group} [HGNO]\n"
    "    [B][RANK] [ATHLETE:LAST]\n\n"
    "- the first item of a list\n"
    "- the second item of a list\n");

// Code prints in DejaVu Sans Mono whatever "monospace" names on the machine
// (the test packages install Noto Sans Mono, which fontconfig then prefers
// for it): inline code, code lines, and the empty line within a code block,
// as high as the lines around it.
TEST(HelpPdf, CodePrintsInDejaVuSansMonoWhateverMonospaceIs) {
    if (!HavePoppler()) return;
    const QString markdown = QStringLiteral(
        "Text with `inline code` in it.\n\n"
        "    first line\n    second line\n\n    after the empty line\n");
    Pdf pdf;
    ASSERT_NO_FATAL_FAILURE(Write(markdown, pdf));
    ExpectTheNamedFonts(pdf.path);
    const std::vector<std::vector<Word>> pages = PageWords(pdf.path);
    ASSERT_EQ(pages.size(), 1u);
    std::map<QString, double> top;
    for (const Word& word : pages[0]) top.emplace(word.text, word.box.top());
    ASSERT_EQ(top.count(QStringLiteral("first")) + top.count(QStringLiteral("second")) +
                  top.count(QStringLiteral("after")),
              3u);
    const double pitch = top[QStringLiteral("second")] - top[QStringLiteral("first")];
    EXPECT_NEAR(top[QStringLiteral("after")] - top[QStringLiteral("second")], 2 * pitch, 0.3)
        << "the empty code line is not as high as a line of code";
}

// How many filler lines a page holds, measured on a page of them: the
// fixtures then meet the foot of the page at each of their lines whatever
// the fonts measure.
void MeasureFillerLinesAPage(int* lines) {
    Pdf pdf;
    ASSERT_NO_FATAL_FAILURE(Write(Filler(200), pdf));
    const std::vector<QStringList> pages = PageLines(pdf.path);
    ASSERT_GT(pages.size(), 1u);
    *lines = static_cast<int>(pages[0].size());
    ASSERT_EQ(pages[0].last(), QStringLiteral("filler line %1").arg(*lines));
}

// The filler moves the sections down past the foot of the first page line by
// line, from a page of filler (the sections all on the second page) until
// the sections fit under it. That the foot met every part of them shows in
// the second page's first line: the heading (moved with its introduction
// and table, or not), the table's header row printed again above the rows
// it goes on with, the code's introduction (moved with its code, or not)
// and the list.
TEST(HelpPdf, IntroductionsMoveToThePageOfWhatTheyIntroduce) {
    if (!HavePoppler()) return;
    int linesAPage = 0;
    ASSERT_NO_FATAL_FAILURE(MeasureFillerLinesAPage(&linesAPage));
    QStringList startedPageTwo;
    for (int filler = linesAPage; filler > 0; --filler) {
        SCOPED_TRACE("filler lines: " + std::to_string(filler));
        const QString markdown = Filler(filler) + kSections;
        Pdf pdf;
        ASSERT_NO_FATAL_FAILURE(Write(markdown, pdf));
        ExpectPagesKeepTogether(markdown, pdf.path);
        const std::vector<QStringList> pages = PageLines(pdf.path);
        if (pages.size() == 1) break;
        startedPageTwo << pages[1].first();
    }
    for (const char* start : {"The kept heading", "Tag Value",
                              "A format file could read:", "• the first item of a list"})
        EXPECT_TRUE(startedPageTwo.contains(QString::fromUtf8(start)))
            << "no fixture begins the second page with \"" << start << "\"";
}

// An introduction, then a table whose rows take one to four lines, every word
// of a row its own ("r3w7" in row 3), its widest tag in its first row.
constexpr int kTallRows = 6;

QString TallRowsTable() {
    QString table = QStringLiteral("The rows:\n\n| Tag | Value |\n|---|---|\n");
    for (int row = 1; row <= kTallRows; ++row) {
        QStringList words;
        for (int word = 1; word <= 4 + 15 * ((row - 1) % 4); ++word)
            words << QStringLiteral("r%1w%2").arg(row).arg(word);
        table += QStringLiteral("| `%1` | %2 |\n")
                     .arg(row == 1 ? QStringLiteral("[THE WIDEST TAG]") : QStringLiteral("[T%1]").arg(row),
                          words.join(u' '));
    }
    return table;
}

// The row a word of TallRowsTable belongs to, or 0.
int RowOf(const QString& word) {
    static const QRegularExpression rowWord(QStringLiteral("^r(\\d+)w\\d+$"));
    static const QRegularExpression tag(QStringLiteral("^\\[T(\\d+)\\]$"));
    if (const QRegularExpressionMatch m = rowWord.match(word); m.hasMatch())
        return m.captured(1).toInt();
    if (const QRegularExpressionMatch m = tag.match(word); m.hasMatch()) return m.captured(1).toInt();
    return word == QStringLiteral("TAG]") ? 1 : 0;
}

// Whether a row of the image holds a rule from left to right: a border.
bool RuleAt(const QImage& image, int y, int left, int right) {
    int ink = 0;
    for (int x = left; x <= right; ++x) ink += qGray(image.pixel(x, y)) < kInk;
    return ink > (right - left + 1) * 9 / 10;
}

// The rows of TallRowsTable in a PDF: each printed once, its cells on one
// page; the last row of a page the table goes on from ends with a border
// right under its text; the value column starts at the same place on every
// page.
void ExpectTableRowsWhole(const QString& pdf) {
    const std::vector<std::vector<Word>> pages = PageWords(pdf);
    std::map<QString, int> printed;
    std::map<int, std::set<std::size_t>> pagesOfRow;
    std::map<std::size_t, double> valueLeft;  // by page
    for (std::size_t page = 0; page < pages.size(); ++page)
        for (const Word& word : pages[page]) {
            const int row = RowOf(word.text);
            if (row == 0) continue;
            ++printed[word.text];
            pagesOfRow[row].insert(page);
            if (word.text.startsWith(u'r'))
                valueLeft[page] = valueLeft.count(page) != 0
                                      ? std::min(valueLeft[page], word.box.left())
                                      : word.box.left();
        }
    ASSERT_EQ(pagesOfRow.size(), static_cast<std::size_t>(kTallRows))
        << "rows of the table not printed";
    for (const auto& [word, times] : printed)
        EXPECT_EQ(times, 1) << "\"" << word.toStdString() << "\" printed " << times << " times";
    for (const auto& [row, onPages] : pagesOfRow)
        EXPECT_EQ(onPages.size(), 1u) << "row " << row << " printed across pages";
    for (const auto& [page, left] : valueLeft)
        EXPECT_NEAR(left, valueLeft.begin()->second, 0.5)
            << "the value column starts elsewhere on page " << page + 1;

    const double scale = kDpi / 72.0;
    for (std::size_t page = 0; page + 1 < pages.size(); ++page) {
        if (valueLeft.count(page) == 0 || valueLeft.count(page + 1) == 0) continue;
        QRectF table;
        for (const Word& word : pages[page])
            if (RowOf(word.text) != 0) table |= word.box;
        const QImage image = PageImage(pdf, page);
        ASSERT_FALSE(image.isNull()) << "page " << page + 1 << " not rendered";
        // The cell padding and the border lie within twice the padding's 4 pt
        // under the text.
        const int from = static_cast<int>(std::ceil(table.bottom() * scale));
        const int to = static_cast<int>(std::ceil((table.bottom() + 8) * scale));
        bool ruled = false;
        for (int y = from; y <= to && !ruled; ++y)
            ruled = RuleAt(image, y, static_cast<int>(table.left() * scale),
                           static_cast<int>(table.right() * scale));
        EXPECT_TRUE(ruled) << "the table's last row on page " << page + 1
                           << " has no border under its text";
    }
}

// The filler moves a table of tall rows past the foot of the first page line
// by line, from a page of filler until the table fits under it: wherever the
// foot falls, within a row or between two, the table ends above the row that
// does not fit and goes on with it on the next page.
TEST(HelpPdf, TableRowsStandWholeOnOnePage) {
    if (!HavePoppler()) return;
    int linesAPage = 0;
    ASSERT_NO_FATAL_FAILURE(MeasureFillerLinesAPage(&linesAPage));
    int cut = 0;
    for (int filler = linesAPage; filler > 0; --filler) {
        SCOPED_TRACE("filler lines: " + std::to_string(filler));
        const QString markdown = Filler(filler) + TallRowsTable();
        Pdf pdf;
        ASSERT_NO_FATAL_FAILURE(Write(markdown, pdf));
        ExpectPagesKeepTogether(markdown, pdf.path);
        ExpectTableRowsWhole(pdf.path);
        const std::vector<QStringList> pages = PageLines(pdf.path);
        if (pages.size() == 1) break;
        cut += pages[1].first() == QStringLiteral("Tag Value") && !pages[0].last().startsWith(u'f');
    }
    EXPECT_GT(cut, 4) << "too few fixtures cut the table";
}

// Words by line, top to bottom, each line's words left to right.
std::vector<std::vector<Word>> Lines(const std::vector<Word>& words) {
    std::vector<std::vector<Word>> lines;
    for (const Word& word : words) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::vector<Word>& l) {
            return std::abs(l.front().box.top() - word.box.top()) < 1.0;
        });
        if (line == lines.end())
            lines.push_back({word});
        else
            line->push_back(word);
    }
    for (auto& line : lines)
        std::sort(line.begin(), line.end(),
                  [](const Word& a, const Word& b) { return a.box.left() < b.box.left(); });
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a.front().box.top() < b.front().box.top();
    });
    return lines;
}

// A marker stands a clear gap before its item's text, and an item's wrapped
// lines start under the text, not under the marker; a table's cell text
// keeps off the borders.
TEST(HelpPdf, MarkersHangBeforeTheirTextAndCellsKeepOffTheirBorders) {
    if (!HavePoppler()) return;
    const QString wrapped = QStringLiteral(
        "an item long enough to wrap onto a second line of the page, so that the place where "
        "its next line starts shows whether the text hangs under itself and not under the "
        "marker in front of it");
    QString markdown = QStringLiteral("Items:\n\n");
    for (int i = 0; i < 2; ++i) markdown += "- " + wrapped + "\n";
    markdown += "\n";
    for (int i = 1; i <= 10; ++i) markdown += QStringLiteral("%1. ").arg(i) + wrapped + "\n";
    markdown += QStringLiteral("\n| Head | Template of |\n|---|---|\n| `[A]` | the first line |\n");
    Pdf pdf;
    ASSERT_NO_FATAL_FAILURE(Write(markdown, pdf));
    ExpectPagesKeepTogether(markdown, pdf.path);
    ExpectNothingTouchesText(pdf.path);

    const std::vector<std::vector<Word>> pages = PageWords(pdf.path);
    ASSERT_FALSE(pages.empty());
    const std::vector<std::vector<Word>> lines = Lines(pages[0]);
    static const QRegularExpression marker(QStringLiteral("^(•|\\d+\\.)$"));
    int items = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::vector<Word>& line = lines[i];
        if (line.size() < 2 || !marker.match(line[0].text).hasMatch()) continue;
        ++items;
        SCOPED_TRACE("item " + line[0].text.toStdString());
        EXPECT_GE(line[1].box.left() - line[0].box.right(), 4.5) << "the marker's gap, in points";
        EXPECT_NEAR(lines[i + 1].front().box.left(), line[1].box.left(), 0.5)
            << "the wrapped line starts where the item's text does";
    }
    EXPECT_EQ(items, 12);
}

}  // namespace
}  // namespace qvx::app
