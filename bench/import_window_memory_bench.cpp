// The memory an archive's import takes through its windows, as a user runs
// it: archives of 6,000 and 60,000 heats of eight rows (import_files.h)
// chosen in Import Results with the format, games, championship and list
// values, "Import Results" (the parse into the grids), the confirmation
// window filled and shown (offscreen), "Import Results To Database" (the
// write, into a new data folder), then both windows closed.
//
// Each case runs in a child process of its own, so that its figures are its
// own: the resident size when the import window is shown ("start"), after the
// parse with the confirmation shown, after the write, and after both windows
// closed, and the peak (the child's VmHWM), in MB; and the time per heat of
// the parse, of filling the confirmation window and of the write, in µs. The
// parse ends when the import window's status bar shows its last "Line read #"
// text; filling ends when the confirmation window is shown.
//
// QVX_BENCH_IN_PROCESS=1 runs a case in the benchmark's own process (for a
// heap profiler; run one case then, with --benchmark_filter).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/application_core.h"
#include "app/core/database_password.h"
#include "app/core/testing/own_table_rows.h"
#include "app/import/games_choice.h"
#include "app/import/import_confirmation_window.h"
#include "app/import/import_results_window.h"
#include "bench/bench_run.h"
#include "bench/import_files.h"
#include "platform/ui/dialogs_script.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/string_grid.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;
using Clock = std::chrono::steady_clock;

// What one case measured.
struct TCaseFigures {
    double StartMb = 0, ParsedMb = 0, WrittenMb = 0, ClosedMb = 0, PeakMb = 0;
    double ParseMs = 0, FillMs = 0, WriteMs = 0;
};

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string head = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(head, 0) == 0) return std::strtod(line.c_str() + head.size(), nullptr) / 1024.0;
    throw std::runtime_error(std::string("no ") + field + " in /proc/self/status");
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Folder(int heats) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qvx_import_window_memory_bench/" + std::to_string(heats);
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* end) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << end;
}

void SetListValue(TValueListEditor& list, const QString& key, const QString& value) {
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Key(i) == key) {
            list.SetValue(i, value);
            return;
        }
    }
    throw std::runtime_error("no list row " + key.toStdString());
}

// One import of an archive of heats through both windows, in this process.
TCaseFigures ImportThroughTheWindows(int heats) {
    const std::string folder = Folder(heats);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/program");
    const std::string formatPath = folder + "/format.txt";
    const std::string resultsPath = folder + "/archive.txt";
    WriteLines(formatPath, kImportFormat, "\r\n");
    WriteLines(resultsPath, ArchiveLines(heats, 1), "\n");
    // What writing the file took goes back to the system: the figures are
    // the program's own.
    malloc_trim(0);

    TScriptedDialogs dialogs;
    TDialogServiceScope scope(dialogs);
    TApplicationCore core(TAppPaths(folder + "/program", folder + "/data"), SecretBuffer(kDefaultDatabasePassword));
    core.Paths().MakeDataDir();
    core.CreateDataModule();
    const TStartupOutcome started = core.CreateMainWindow();
    if (!started.Succeeded()) throw std::runtime_error(started.Error);
    testing::Add("Games", {{"Code", 14}, {"Game", "Bench Games"}});
    const int32_t championship =
        testing::Add("Championship", {{"Games", 14}, {"No", 1}, {"Title", "Archive"}, {"SerNo", 1}}, "Code");
    for (const char* country : kImportCountries)
        testing::Add("Countries", {{"Country", country}, {"Abbrv", country}});

    TCaseFigures figures;
    {
        TImportResultsWindow window(core, nullptr);
        window.show();
        window.ResultsFileEdit().setText(QString::fromStdString(resultsPath));
        window.FormatFileEdit().setText(QString::fromStdString(formatPath));
        window.StartLineEdit().setText(QStringLiteral("1"));
        window.Choice().Games().SetValue("14");
        window.Choice().GamesLeft();
        window.Choice().Championship().SetValue(std::to_string(championship));
        const TImportSettings settings = ImportSettings();
        for (const TImportListRow& row : settings.Events.Rows)
            SetListValue(window.EventsList(), QString::fromStdString(row.Key), QString::fromStdString(row.Value));
        for (const TImportListRow& row : settings.Categories.Rows)
            SetListValue(window.CategoriesList(), QString::fromStdString(row.Key), QString::fromStdString(row.Value));
        QApplication::processEvents();
        figures.StartMb = StatusMb("VmRSS");

        // The parse ends with its last status text.
        Clock::time_point statusAt;
        QObject::connect(&window.StatusBar(), &QStatusBar::messageChanged, [&statusAt] { statusAt = Clock::now(); });
        Clock::time_point clickedAt, shownAt;
        bool written = false;
        dialogs.QueueModal([&](QDialog& shown) {
            shownAt = Clock::now();
            auto& confirmation = dynamic_cast<TPreImportWindow&>(shown);
            confirmation.show();
            QApplication::processEvents();
            figures.ParsedMb = StatusMb("VmRSS");
            const Clock::time_point writeAt = Clock::now();
            confirmation.ImportButton().click();
            figures.WriteMs = Ms(Clock::now() - writeAt);
            written = dialogs.Messages() == QStringList{QStringLiteral("Process completed")};
            figures.WrittenMb = StatusMb("VmRSS");
            confirmation.reject();
            return static_cast<int>(QDialog::Rejected);
        });
        clickedAt = Clock::now();
        window.ImportButton().click();
        if (!written) {
            const QStringList shown = dialogs.Messages();
            throw std::runtime_error("the import did not complete: " +
                                     (shown.isEmpty() ? std::string("no message") : shown.join(" / ").toStdString()));
        }
        figures.ParseMs = Ms(statusAt - clickedAt);
        figures.FillMs = Ms(shownAt - statusAt);
        // Closed, the window stays made, as the program keeps it.
        window.reject();
        QApplication::processEvents();
        figures.ClosedMb = StatusMb("VmRSS");
        figures.PeakMb = StatusMb("VmHWM");
    }
    return figures;
}

// The case in a child process of its own (or in this one, see above).
TCaseFigures RunCase(int heats) {
    const char* inProcess = std::getenv("QVX_BENCH_IN_PROCESS");
    static int argc = 1;
    static char name[] = "import_window_memory_bench";
    static char* argv[] = {name, nullptr};
    if (inProcess && std::string(inProcess) == "1") {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        return ImportThroughTheWindows(heats);
    }
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(channel[0]);
        int status = 0;
        try {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            QApplication app(argc, argv);
            const TCaseFigures figures = ImportThroughTheWindows(heats);
            if (write(channel[1], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) status = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "case of %d heats failed: %s\n", heats, e.what());
            status = 1;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    close(channel[1]);
    TCaseFigures figures;
    const ssize_t got = read(channel[0], &figures, sizeof figures);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof figures) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the case of " + std::to_string(heats) + " heats failed");
    return figures;
}

void BM_ImportArchiveThroughWindows(benchmark::State& state) {
    const int heats = static_cast<int>(state.range(0));
    TCaseFigures figures;
    for (auto _ : state) figures = RunCase(heats);
    std::filesystem::remove_all(Folder(heats));
    state.counters["start_MB"] = figures.StartMb;
    state.counters["parsed_MB"] = figures.ParsedMb;
    state.counters["written_MB"] = figures.WrittenMb;
    state.counters["closed_MB"] = figures.ClosedMb;
    state.counters["peak_MB"] = figures.PeakMb;
    state.counters["parse_us_per_heat"] = figures.ParseMs * 1000 / heats;
    state.counters["fill_us_per_heat"] = figures.FillMs * 1000 / heats;
    state.counters["write_us_per_heat"] = figures.WriteMs * 1000 / heats;
}
BENCHMARK(BM_ImportArchiveThroughWindows)->Arg(6000)->Arg(60000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    return qvx::bench::RunSpecifiedBenchmarksReportingFailure();
}
