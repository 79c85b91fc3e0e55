// The run at the end of a benchmark's main: the cases the command line chose,
// then the library's shutdown. What a case throws is reported and makes the
// exit status 1.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

namespace qvx::bench {

inline int RunSpecifiedBenchmarksReportingFailure() {
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}

}  // namespace qvx::bench
