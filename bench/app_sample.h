// The application benchmarks' results database: the sample generator's
// Scaled(50,000) athletes and Scaled(500,000) result rows, with relays,
// related names and a photo for every hundredth athlete.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/app_paths.h"

#include "app/core/testing/sample_database.h"
#include "results_schema.h"

namespace qvx::bench {

inline app::testing::TSampleOptions AppSampleOptions() {
    app::testing::TSampleOptions options;
    options.Athletes = Scaled(50'000);
    options.RelatedPairs = Scaled(500);
    options.Countries = 48;
    options.OwnGames = 5;
    options.Championships = std::max(1, Scaled(200));
    options.ResultRows = Scaled(500'000);
    options.PhotoEvery = 100;
    return options;
}

// True when the folder's sample database can be used as it is; otherwise
// (missing, or QVX_BENCH_KEEP=0) the folder is emptied and made anew for the
// caller to fill.
inline bool KeepSampleFolder(const app::TAppPaths& paths) {
    const char* keep = std::getenv("QVX_BENCH_KEEP");
    if (keep && std::string(keep) == "0") std::filesystem::remove_all(paths.DataDir());
    if (std::filesystem::exists(paths.DatabaseFile())) return true;
    std::filesystem::remove_all(paths.DataDir());
    paths.MakeDataDir();
    return false;
}

}  // namespace qvx::bench
