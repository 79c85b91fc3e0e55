// The Qt layer over the engine's table components (MEMORY tables), offscreen:
//  - the data grid's model over 100,000 rows: one screen of rows after a jump
//    to the middle (read aside by bookmark; and painted by the grid widget),
//    and the model taking up the rows of a newly opened table;
//  - a lookup-combo keystroke over 50,000 names (the incremental search's
//    case-insensitive partial Locate), beside Qt's QCompleter on a
//    QStringListModel of the same names (case-insensitive prefix, the model
//    declared sorted without regard to case, so it searches by halving);
//  - a 500-page layout from 25,000 rows prepared, and written as PDF, beside
//    the same text laid out by QTextDocument (a paragraph per row, tab stops)
//    and printed to QPdfWriter.
#include <benchmark/benchmark.h>

#include <QtCore/QFileInfo>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QHeaderView>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_run.h"
#include "memory_engine.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/report_engine.h"
#include "platform/ui/report_output.h"
#include "platform/ui/report_text.h"

namespace {

using namespace qvx;

// The case labels spell these counts out as text, so a changed count needs its label changed with
// it. The grid cases read 30 rows starting at kGridRows / 2 + 1000, so kGridRows must be at least
// 2,060 for that screen to lie inside the table.
constexpr int kGridRows = 100'000;
constexpr int kNames = 50'000;
constexpr int kReportRows = 25'000;

// Name() picks from this list with a literal 26 and from kFirst with a literal 12, so entries may
// be exchanged freely, but adding or removing one means changing the divisor too. The shortest
// entries have four letters, which Prefixes() relies on to get letters only.
const char* const kLast[] = {"ADAMS", "BRANDT", "CORVEN", "DELACROIX", "EKWUEME", "FALK", "GRAVES", "HOLM",
                             "IVANOVA", "JANSEN", "KOVAC", "LINDQVIST", "MORETTI", "NAKAMURA", "OSTRAVEL",
                             "PETROV", "QUENNART", "ROSSI", "SANTOS", "TAMSEL", "UDEH", "VARGA", "WEBER",
                             "XAVIER", "YAMADA", "ZOLA"};
const char* const kFirst[] = {"Ada", "Bea", "Ines", "Kim", "Lea", "Lio", "Mara", "Orvin", "Piet", "Rune", "Sven", "Tobi"};

// The multiplication wraps in 32 bits and different bits of the product choose each part. The
// number i itself stands between the letters and the comma, so two names cannot be equal even when
// all the chosen parts agree. Name(0) is "ADAMSAA0, Ada"; for i = 1, h is 2654435761 and the parts
// are 3, 11, 15 and 9, giving "DELACROIXLP1, Rune".
std::string Name(int i) {
    // Distinct names, spread over the alphabet in no order of i.
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    std::string last = kLast[h % 26];
    last += static_cast<char>('A' + (h >> 8) % 26);
    last += static_cast<char>('A' + (h >> 13) % 26);
    return last + std::to_string(i) + ", " + kFirst[(h >> 18) % 12];
}

// The MEMORY database's tables and their data sources live as long as it.
struct Engine : qvx::bench::MemoryEngine {
    TQVXTable& NewTable(const std::string& name) { return MemoryTable(name); }
    // The source gets the engine's owner component as its owner, so callers keep the reference and
    // do not delete it.
    TDataSource& Source(TDataSet& ds) {
        auto* source = new TDataSource(owner.get());
        source->SetDataSet(&ds);
        return *source;
    }
};

// Declared ahead because the table structs below build themselves on the engine, while Fixtures,
// which holds the engine and those structs, can only be defined after them.
Engine& TheEngine();

// ---- The grid --------------------------------------------------------------------------------------

struct GridData {
    // The order of these two members matters: source is initialised from table, and members are
    // initialised in the order of their declaration.
    TQVXTable& table;
    TDataSource& source;
    // Fields and indexes are defined before Open, which creates the table from them. The data
    // source is already attached while the rows go in, so the fill runs between DisableControls
    // and EnableControls.
    GridData() : table(TheEngine().NewTable("GRIDROWS")), source(TheEngine().Source(table)) {
        table.FieldDefs().Add("Id", ftInteger, 0, true);
        table.FieldDefs().Add("Athlete", ftString, 50, false);
        table.FieldDefs().Add("Country", ftInteger, 0, false);
        table.FieldDefs().Add("Mark", ftString, 10, false);
        table.IndexDefs().Add("key", "Id", TIndexOptions{ixPrimary});
        table.Open();
        table.DisableControls();
        for (int i = 0; i < kGridRows; ++i) {
            table.Append();
            table.FieldByName("Id").SetAsInteger(i + 1);
            table.FieldByName("Athlete").SetAsString(Name(i));
            table.FieldByName("Country").SetAsInteger(1 + i % 200);
            // Gives five characters in each row, well within the field's 10: i = 7 gives "12.17",
            // i = 99 gives "14.19".
            table.FieldByName("Mark").SetAsString(std::to_string(10 + i % 5) + "." + std::to_string(10 + i % 90));
            table.Post();
        }
        table.EnableControls();
        table.First();
    }
};

// The first call fills 100,000 rows, so a case calls this before its timed loop.
GridData& Grid();

// One screen: rows from `first`, every column, read after the model forgot
// what it had read.
void ReadScreen(TDBGridModel& model, int first, int rows) {
    for (int r = first; r < first + rows; ++r)
        for (int c = 0; c < model.columnCount(); ++c) benchmark::DoNotOptimize(model.data(model.index(r, c)));
}

void BM_GridModelTakesUpTheRows(benchmark::State& state) {
    GridData& data = Grid();
    for (auto _ : state) {
        // A new model in each iteration has no rows from the one before, so the full reading is
        // timed, along with making and destroying the model.
        TDBGridModel model;
        model.SetDataSource(&data.source);
        model.Synchronize();
        if (model.rowCount() != kGridRows) state.SkipWithError("wrong row count");
    }
    state.SetLabel("100,000 bookmarks read aside");
}
BENCHMARK(BM_GridModelTakesUpTheRows)->Unit(benchmark::kMillisecond);

void BM_GridScreenAfterScrollToTheMiddle(benchmark::State& state) {
    GridData& data = Grid();
    TDBGridModel model;
    model.SetDataSource(&data.source);
    // The rows are taken up once here, outside the timing; the loop then measures the reading of
    // single screens.
    model.Synchronize();
    int at = 0;
    for (auto _ : state) {
        model.Synchronize();  // forgets the values read: every screen is read anew
        // Alternates between rows 50,000 to 50,029 and 51,000 to 51,029, so two iterations in a
        // row do not ask for the same screen.
        ReadScreen(model, kGridRows / 2 + (at++ % 2) * 1000, 30);
    }
    state.SetLabel("30 rows x 4 columns read aside by bookmark; the dataset stays on row 1");
}
BENCHMARK(BM_GridScreenAfterScrollToTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_GridScreenAfterDataSetJumpToTheMiddle(benchmark::State& state) {
    GridData& data = Grid();
    TDBGridModel model;
    model.SetDataSource(&data.source);
    model.Synchronize();
    // The bookmarks come from the model, so it must have taken up the rows first. Fetching them
    // here keeps that cost out of the loop.
    TBookmark middle[2] = {model.BookmarkAt(kGridRows / 2), model.BookmarkAt(kGridRows / 2 + 1000)};
    int at = 0;
    for (auto _ : state) {
        // Unlike the case above, this moves the dataset itself, and the model has to follow it.
        data.table.GotoBookmark(middle[at % 2]);
        model.Synchronize();  // the rows still agree: no reading again
        // The screen is centred on the dataset's row: with the current row at 50,000 it covers
        // 49,985 to 50,014.
        ReadScreen(model, model.CurrentRow() - 15, 30);
        ++at;
    }
    // The table is shared by the grid cases, and the scroll case reports the dataset as standing
    // on row 1, so it is put back there.
    data.table.First();
    state.SetLabel("GotoBookmark, the model's check, 30 rows x 4 columns");
}
BENCHMARK(BM_GridScreenAfterDataSetJumpToTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_GridPaintsAScreenInTheMiddle(benchmark::State& state) {
    GridData& data = Grid();
    TDBGrid grid;
    grid.resize(700, 640);
    grid.SetDataSource(&data.source);
    grid.Model().Synchronize();
    grid.show();
    // Handles the events that show() has queued before the viewport's size is taken for the image.
    QApplication::processEvents();
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32);
    int at = 0;
    for (auto _ : state) {
        grid.scrollTo(grid.Model().index(kGridRows / 2 + (at++ % 2) * 1000, 0), QAbstractItemView::PositionAtTop);
        grid.Model().Synchronize();
        // render() paints into the image within the call, so the painting falls inside the timing
        // without waiting for a paint event.
        grid.viewport()->render(&image);
    }
    state.SetLabel(std::to_string(grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize()) +
                   " rows painted by the grid widget");
}
BENCHMARK(BM_GridPaintsAScreenInTheMiddle)->Unit(benchmark::kMicrosecond);

// ---- The lookup combo ------------------------------------------------------------------------------

struct NameData {
    TQVXTable& table;
    TDataSource& source;
    QStringList names;
    // ByLastFirst is made the active index before opening, so the table is ordered by name without
    // regard to case. Both the table and the peer's list are filled from Name(i), so the two
    // searches work on the same text.
    NameData() : table(TheEngine().NewTable("NAMES")), source(TheEngine().Source(table)) {
        table.FieldDefs().Add("Code", ftInteger, 0, true);
        table.FieldDefs().Add("LastFirst", ftString, 50, false);
        table.IndexDefs().Add("PrimaryKey", "Code", TIndexOptions{ixPrimary});
        table.IndexDefs().Add("ByLastFirst", "LastFirst", TIndexOptions{ixCaseInsensitive});
        table.SetIndexName("ByLastFirst");
        table.Open();
        table.DisableControls();
        for (int i = 0; i < kNames; ++i) {
            table.Append();
            table.FieldByName("Code").SetAsInteger(i + 1);
            table.FieldByName("LastFirst").SetAsString(Name(i));
            table.Post();
            names.push_back(QString::fromStdString(Name(i)));
        }
        table.EnableControls();
        table.First();
        // QCompleter takes the declared sorting on trust and halves its way through the list; with
        // another order it would miss names that are there.
        names.sort(Qt::CaseInsensitive);
    }
};

NameData& Names();

// Prefixes the benchmark types, taken from names spread over the list.
std::vector<QString> Prefixes(const QStringList& names) {
    std::vector<QString> prefixes;
    // The fixed seed gives both keystroke cases the same 64 prefixes in the same order.
    std::mt19937 random(7);
    // Four characters stay within the surname: "DELACROIXLP1, Rune" gives "dela". Lower case
    // against names stored in capitals means that a search minding case would find nothing.
    for (int i = 0; i < 64; ++i) prefixes.push_back(names[static_cast<qsizetype>(random() % names.size())].left(4).toLower());
    return prefixes;
}

void BM_LookupComboKeystroke(benchmark::State& state) {
    NameData& data = Names();
    TDBLookupComboPlus combo;
    combo.SetListSource(&data.source);
    combo.SetKeyField("Code");
    combo.SetListField("LastFirst");
    std::vector<QString> prefixes = Prefixes(data.names);
    size_t p = 0, c = 0;
    int64_t keys = 0;
    for (auto _ : state) {
        const QString& prefix = prefixes[p];
        // A new prefix starts from an empty box, and the clearing is not timed. Without it the
        // next letters would follow the previous completion.
        if (c == 0) {
            state.PauseTiming();
            combo.setText(QString());
            state.ResumeTiming();
        }
        // The key code is 0 and the character travels only in the event's text. sendEvent delivers
        // it directly, so the search is finished when the call returns.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(prefix[static_cast<qsizetype>(c)]));
        QApplication::sendEvent(&combo, &key);
        ++keys;
        // One iteration is one letter: "dela" takes four, then the next prefix begins, and after
        // the 64th the first comes round again.
        if (++c == static_cast<size_t>(prefix.size())) {
            c = 0;
            p = (p + 1) % prefixes.size();
        }
    }
    // Compares the box with the letters typed so far of the current prefix. After 10 keys p is 2
    // and c is 2, so the text must begin with the first two letters of the third prefix.
    if (!combo.text().startsWith(prefixes[p].left(static_cast<qsizetype>(c)), Qt::CaseInsensitive))
        state.SkipWithError("the search found nothing");
    state.SetLabel("one typed character: partial case-insensitive Locate on LastFirst (index ByLastFirst, case-insensitive), completion shown");
}
BENCHMARK(BM_LookupComboKeystroke)->Unit(benchmark::kMicrosecond);

void BM_QCompleterKeystroke(benchmark::State& state) {
    NameData& data = Names();
    QStringListModel model(data.names);
    QCompleter completer;
    completer.setModel(&model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer.setCompletionMode(QCompleter::InlineCompletion);
    std::vector<QString> prefixes = Prefixes(data.names);
    // Here c is a length, not a position, because the completer is given the whole prefix each
    // time: "d", "de", "del", "dela", then the next one.
    size_t p = 0, c = 1;
    for (auto _ : state) {
        completer.setCompletionPrefix(prefixes[p].left(static_cast<qsizetype>(c)));
        benchmark::DoNotOptimize(completer.currentCompletion());
        if (++c > static_cast<size_t>(prefixes[p].size())) {
            c = 1;
            p = (p + 1) % prefixes.size();
        }
    }
    state.SetLabel("peer: QCompleter, QStringListModel of the 50,000 names, case-insensitive, "
                   "CaseInsensitivelySortedModel, inline completion");
}
BENCHMARK(BM_QCompleterKeystroke)->Unit(benchmark::kMicrosecond);

// ---- The report ------------------------------------------------------------------------------------

struct ReportData {
    TQVXTable& table;
    // No data source is attached, as the report reads the table directly. The fill leaves the
    // table on its last row.
    ReportData() : table(TheEngine().NewTable("REPORTROWS")) {
        table.FieldDefs().Add("Id", ftInteger, 0, true);
        table.FieldDefs().Add("Position", ftInteger, 0, false);
        table.FieldDefs().Add("Athlete", ftString, 50, false);
        table.FieldDefs().Add("Country", ftString, 3, false);
        table.FieldDefs().Add("Mark", ftString, 10, false);
        table.IndexDefs().Add("key", "Id", TIndexOptions{ixPrimary});
        table.Open();
        for (int i = 0; i < kReportRows; ++i) {
            table.Append();
            table.FieldByName("Id").SetAsInteger(i + 1);
            table.FieldByName("Position").SetAsInteger(1 + i % 8);
            table.FieldByName("Athlete").SetAsString(Name(i));
            // Exactly fills the three-character field: "ARV" for i = 0, "BRV" for i = 1.
            table.FieldByName("Country").SetAsString(std::string(1, static_cast<char>('A' + i % 26)) + "RV");
            table.FieldByName("Mark").SetAsString(std::to_string(10 + i % 5) + "." + std::to_string(10 + i % 90));
            table.Post();
        }
    }
};

ReportData& Rows();

// A4, 50 rows of 5 mm a page under a 15 mm header and above a 12 mm footer.
TReportLayout ReportLayout() {
    // The page count follows from these sizes: 297 mm less margins of 10 and 10, the header's 15
    // and the footer's 12 leaves 250 mm, or 50 rows of 5 mm, so 25,000 rows make 500 pages. The
    // four columns add up to the 180 mm between the side margins. The bracketed names must match
    // the fields of ReportData, and "Rows" the name given to AddDataSet.
    const char* json = R"({"page": {"size": "A4", "margins": [15, 10, 15, 10]}, "font": {"size": 9},
      "bands": [
        {"type": "pageHeader", "height": 15, "objects": [
          {"type": "memo", "name": "Title", "width": 180, "height": 8, "lines": ["Results"], "font": {"size": 14, "bold": true}},
          {"type": "line", "top": 14, "width": 180}]},
        {"type": "masterData", "dataset": "Rows", "height": 5, "objects": [
          {"type": "memo", "name": "Position", "width": 15, "height": 5, "lines": ["[Position]"]},
          {"type": "memo", "name": "Athlete", "left": 15, "width": 100, "height": 5, "lines": ["[Athlete]"]},
          {"type": "memo", "name": "Country", "left": 115, "width": 25, "height": 5, "lines": ["[Country]"]},
          {"type": "memo", "name": "Mark", "left": 140, "width": 40, "height": 5, "lines": ["[Mark]"], "align": "right"}]},
        {"type": "pageFooter", "height": 12, "objects": [
          {"type": "memo", "name": "Page", "top": 4, "width": 180, "height": 6,
           "lines": ["Page [PAGE#] of [TOTALPAGES]"], "align": "right"}]}]})";
    return ParseReportLayout(QByteArray(json), QString(), "bench");
}

TPreparedReport PrepareReport() {
    // The layout is parsed anew on each call, so cases that time this function time the parsing as
    // well.
    TReportEngine engine(ReportLayout());
    engine.AddDataSet("Rows", &Rows().table);
    return engine.Prepare();
}

void BM_ReportPrepare500Pages(benchmark::State& state) {
    // Called for its effect only: the table is filled before the timing starts.
    Rows();
    size_t pages = 0;
    for (auto _ : state) pages = PrepareReport().Pages.size();
    state.SetLabel(std::to_string(pages) + " pages from 25,000 rows, 4 memos a row");
}
BENCHMARK(BM_ReportPrepare500Pages)->Unit(benchmark::kMillisecond);

void BM_ReportPrepareAndWritePdf(benchmark::State& state) {
    Rows();
    QTemporaryDir dir;
    QString path = dir.filePath("report.pdf");
    // Each iteration writes to the same path, so the size in the label is that of the last file.
    // The temporary folder goes with dir at the end.
    for (auto _ : state) WritePdf(PrepareReport(), path);
    state.SetLabel("prepared and written; " + std::to_string(QFileInfo(path).size() / 1024) + " KiB");
}
BENCHMARK(BM_ReportPrepareAndWritePdf)->Unit(benchmark::kMillisecond);

void BM_ReportWritePdfOnly(benchmark::State& state) {
    Rows();
    // Prepared once outside the loop, which leaves only the writing to be timed.
    TPreparedReport report = PrepareReport();
    QTemporaryDir dir;
    QString path = dir.filePath("report.pdf");
    for (auto _ : state) WritePdf(report, path);
}
BENCHMARK(BM_ReportWritePdfOnly)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentToQPdfWriter(benchmark::State& state) {
    TQVXTable& table = Rows().table;
    // The same text, read once from the table (not timed).
    QStringList lines;
    // The fill or an earlier report case may have left the table on another row.
    table.First();
    while (!table.Eof()) {
        lines.push_back(QString::fromStdString(table.FieldByName("Position").AsString() + "\t" +
                                               table.FieldByName("Athlete").AsString() + "\t" +
                                               table.FieldByName("Country").AsString() + "\t" +
                                               table.FieldByName("Mark").AsString()));
        table.Next();
    }
    QTemporaryDir dir;
    QString path = dir.filePath("peer.pdf");
    for (auto _ : state) {
        QTextDocument doc;
        QFont font = MakeReportFont(TReportFont{}, 9);
        doc.setDefaultFont(font);
        QTextOption option;
        QList<QTextOption::Tab> tabs;
        // The stops are the left edges of the report's second to fourth columns, turned from
        // millimetres into points: 15 mm is about 42.5, 115 mm about 326 and 140 mm about 396.9.
        for (double mm : {15.0, 115.0, 140.0}) tabs.push_back(QTextOption::Tab(mm / 25.4 * 72, QTextOption::LeftTab));
        option.setTabs(tabs);
        doc.setDefaultTextOption(option);
        QTextCursor cursor(&doc);
        QTextBlockFormat block;
        block.setLineHeight(5 / 25.4 * 72, QTextBlockFormat::FixedHeight);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // A new document already holds one empty block, so the first row formats that one.
            // Inserting a block for it would leave a blank line at the top and shift every row
            // down.
            if (i > 0) cursor.insertBlock(block);
            else cursor.setBlockFormat(block);
            cursor.insertText(lines[i]);
        }
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Top and bottom margins take in the space of the report's bands, 10 + 15 and 10 + 12 mm,
        // so the text height is the same 250 mm, or 50 lines of 5 mm a page.
        writer.setPageMargins(QMarginsF(15, 25, 15, 22), QPageLayout::Millimeter);
        doc.print(&writer);
    }
    state.SetLabel("peer: QTextDocument, a block a row with tab stops, 5 mm fixed line height, DejaVu Sans 9 pt, "
                   "printed to QPdfWriter (A4); " + std::to_string(QFileInfo(path).size() / 1024) + " KiB");
}
BENCHMARK(BM_QTextDocumentToQPdfWriter)->Unit(benchmark::kMillisecond);

// The engine and the tables the cases share, made when a case first needs
// them and gone before the engine stops (the engine's process-wide objects
// must outlive its tables, which static objects would not promise).
struct Fixtures {
    // Declared first and so destroyed last, after the three pointers below. GridData and
    // ReportData hold only references into the engine, and NameData its list of names besides; the
    // tables themselves go with the engine.
    Engine engine;
    std::unique_ptr<GridData> grid;
    std::unique_ptr<NameData> names;
    std::unique_ptr<ReportData> rows;
    ~Fixtures() {
        rows.reset();
        names.reset();
        grid.reset();
    }
};
// Points at main's local object and owns nothing. The accessors below do not test it for null, so
// they may be called only while the benchmarks run.
Fixtures* fixtures = nullptr;

Engine& TheEngine() {
    return fixtures->engine;
}
GridData& Grid() {
    // Made on first request, so a run filtered to the report cases does not fill the grid's rows.
    // The constructor calls TheEngine(), which is ready by then because the engine is a direct
    // member of Fixtures.
    if (!fixtures->grid) fixtures->grid = std::make_unique<GridData>();
    return *fixtures->grid;
}
NameData& Names() {
    if (!fixtures->names) fixtures->names = std::make_unique<NameData>();
    return *fixtures->names;
}
ReportData& Rows() {
    if (!fixtures->rows) fixtures->rows = std::make_unique<ReportData>();
    return *fixtures->rows;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which chooses its platform plugin when constructed. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, so the benchmark flags stay in argv for Initialize.
    // QApplication keeps a reference to this count, so the variable must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Needs the application object, and must come before a case lays out text with the report
    // fonts.
    EnsureReportFonts();
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program here, before the engine is started.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Declared after app, so the engine and its tables are gone before the application object is
    // destroyed.
    Fixtures shared;
    fixtures = &shared;
    int status = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    fixtures = nullptr;
    return status;
}
