// The championships report of a games series with about Scaled(20,000)
// result rows (relay teams among them), logos and flags, through the shipped
// layout, on a sample database (the sample generator's, one championship,
// the data module's encrypted file), in the window's own way: the selection
// window activated, its games chosen, RunReport with
//   - FirstPage: Show Report to the first page shown: the checks and
//     positioning, the whole report prepared (the preview shows "Page 1 of
//     N", so every page is laid out before the first is shown) and page 1
//     drawn as the preview draws it (96 dpi);
//   - WholePdf: Show Report to the whole PDF file written (PdfDelivery).
// The counter "pages" is the prepared report's; "result_rows" and
// "relay_rows" the sample's. The report engine has no
// SQLite counterpart: SQLite is the check of the rows instead. Before the
// first case, the rows the report's tables reach (each heat's result and
// relay rows) are counted and compared with SQLite's count over a copy of
// the stored rows of that games series; the run stops when they differ.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/live_settings.h"
#include "app/core/startup.h"
#include "app/core/testing/sample_database.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_run.h"
#include "bench_run.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "platform/os/testing/temp_dir.h"
#include "platform/ui/report.h"
#include "platform/ui/report_draw.h"
#include "platform/ui/report_output.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;

// The layouts and placeholder pictures as shipped beside the program.
const std::filesystem::path kLayouts =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "app" / "reports" / "layouts";

app::testing::TSampleOptions Options() {
    app::testing::TSampleOptions options;
    options.Countries = 48;
    options.Athletes = Scaled(2'000);
    options.RelatedPairs = 20;
    options.OwnGames = 1;
    // One championship: every result row belongs to the first games series.
    options.Championships = 1;
    options.ResultRows = Scaled(20'000);
    options.PhotoEvery = 100;
    return options;
}

struct Sample {
    Sample() : paths(dir.File("program"), dir.File("data")) {
        StartEngine();
        std::filesystem::create_directories(paths.ProgramDir());
        for (const auto& entry : std::filesystem::directory_iterator(kLayouts))
            std::filesystem::copy_file(entry.path(),
                                       paths.ProgramDir() + "/" + entry.path().filename().string());
        paths.MakeDataDir();
        {
            TDataMDL maker;
            summary = app::testing::MakeSampleDatabase(maker, paths.DatabaseFile(),
                                                  SecretBuffer(kDefaultDatabasePassword), Options());
        }
        module = std::make_unique<TDataMDL>();
        const TStartupOutcome outcome =
            RunStartup(*module, paths, SecretBuffer(kDefaultDatabasePassword));
        if (!outcome.Succeeded()) throw std::runtime_error("start: " + outcome.Error);
        games = FirstGames();
        window = std::make_unique<TChampionshipsReportWindow>(*module, settings, paths);
        window->Activate();
        window->Choose(TChampionshipsReportWindow::Games, games);
    }
    ~Sample() {
        window->Close();
        window.reset();
        module.reset();
        StopEngine();
    }

    // The games series of the sample's one championship.
    std::string FirstGames() {
        TQVXTable championships(nullptr);
        championships.SetDatabaseName(std::string(kResultsDatabaseName));
        championships.SetTableName("Championship");
        championships.Open();
        const std::string code = championships.FieldByName("Games").AsString();
        championships.Close();
        return code;
    }

    void Run(const TReportDelivery& deliver) {
        const TReportOutcome outcome = RunReport(*window, deliver);
        if (!outcome.ShowsPreview()) throw std::runtime_error("Show Report: " + outcome.Message);
    }

    qvx::testing::TTempDir dir;
    TAppPaths paths;
    app::testing::TSampleSummary summary;
    std::unique_ptr<TDataMDL> module;
    TLiveSettings settings;
    std::string games;
    std::unique_ptr<TChampionshipsReportWindow> window;
};

// Made at the first case and kept until main ends (the engine's table locks
// use thread-local state gone by the time static objects are destroyed).
std::unique_ptr<Sample>& SampleHolder() {
    static std::unique_ptr<Sample> sample;
    return sample;
}

// Rows of the games series in a table as SQLite counts them over a copy of
// the table's Games column.
int64_t SqliteGamesRows(SqliteDb& db, const char* table, const std::string& games) {
    db.Exec(std::string("CREATE TABLE ") + table + "(Games INTEGER)");
    sqlite3_stmt* insert = db.Prepare(std::string("INSERT INTO ") + table + " VALUES(?)");
    TQVXTable source(nullptr);
    source.SetDatabaseName(std::string(kResultsDatabaseName));
    source.SetTableName(table);
    source.Open();
    TField& field = source.FieldByName("Games");
    db.Exec("BEGIN");
    for (source.First(); !source.Eof(); source.Next()) {
        sqlite3_bind_int(insert, 1, field.AsInteger());
        db.Step(insert);
    }
    db.Exec("COMMIT");
    sqlite3_finalize(insert);
    source.Close();
    sqlite3_stmt* count =
        db.Prepare(std::string("SELECT count(*) FROM ") + table + " WHERE Games = " + games);
    sqlite3_step(count);
    const int64_t rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return rows;
}

// The result and relay rows the report's tables reach, heat by heat and
// result by result, against
// SQLite's count of the stored rows of the games series.
void CheckRows(Sample& sample) {
    int64_t ours = 0;
    sample.Run([&](TReport&) {
        const TReportRows rows = sample.window->ReportRows();
        for (rows.Heat->First(); !rows.Heat->Eof(); rows.Heat->Next()) {
            for (rows.Result->First(); !rows.Result->Eof(); rows.Result->Next()) {
                ++ours;
                // A relay team's members hang under its result row.
                for (rows.Relay->First(); !rows.Relay->Eof(); rows.Relay->Next()) ++ours;
            }
        }
    });
    SqliteDb db(":memory:");
    const int64_t sqlite = SqliteGamesRows(db, "ResultsDetails", sample.games) +
                           SqliteGamesRows(db, "RelayDetails", sample.games);
    if (ours != sqlite)
        throw std::runtime_error("the report's tables reach " + std::to_string(ours) +
                                 " rows, SQLite counts " + std::to_string(sqlite));
}

Sample& TheSample() {
    std::unique_ptr<Sample>& sample = SampleHolder();
    if (!sample) {
        sample = std::make_unique<Sample>();
        CheckRows(*sample);
    }
    return *sample;
}

void BM_FirstPage(benchmark::State& state) {
    Sample& sample = TheSample();
    size_t pages = 0;
    for (auto _ : state) {
        sample.Run([&](TReport& report) {
            const TPreparedReport prepared = report.Prepare();
            pages = prepared.Pages.size();
            const QImage page = RenderPageImage(prepared, 0, 96);
            benchmark::DoNotOptimize(page.width());
        });
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["result_rows"] = sample.summary.ResultRows;
    state.counters["relay_rows"] = sample.summary.RelayRows;
}

void BM_WholePdf(benchmark::State& state) {
    Sample& sample = TheSample();
    const std::string pdf = sample.dir.File("championships.pdf");
    const TReportDelivery deliver = PdfDelivery(pdf);
    for (auto _ : state) sample.Run(deliver);
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WholePdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int result = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    SampleHolder().reset();
    return result;
}
