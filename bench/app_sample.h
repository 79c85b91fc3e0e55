// The application benchmarks' results database: the sample generator's
// Scaled(50,000) athletes and Scaled(500,000) result rows, with relays,
// related names and a photo for every hundredth athlete.
#pragma once

#include <algorithm>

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

}  // namespace qvx::bench
