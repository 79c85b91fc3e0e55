// Compare of two 30-character Windows-1252 keys: the collation service (case-
// sensitive and not) against memcmp and the C library's strcoll.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/text/collation.h"

namespace {

// Two keys that differ near the end, as neighbouring index keys do.
const std::string kLeft = "Kipkemboi Wanjiru, Nairobi 042";
// Equal to kLeft in the first 29 of 30 bytes, so a comparison has to go through to the last
// character, 2 against 7.
const std::string kRight = "Kipkemboi Wanjiru, Nairobi 047";
// The literal is split after \xFC because a hex escape takes in every hex digit that follows:
// unsplit, the d and e of the next word would become part of it. After the other escapes comes an
// l, which ends them.
const std::string kAccentLeft =
    "M\xFCller-L\xFC"
    "denscheid, K\xF6ln 1";
const std::string kAccentRight =
    "M\xFCller-L\xFC"
    "denscheid, K\xF6ln 2";

void BM_Memcmp(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(std::memcmp(kLeft.data(), kRight.data(), 30));
}
void BM_Strcoll(benchmark::State& s) {
    // The locale belongs to the whole process, so it is set outside the timed loop and returned to
    // "C", the startup value, for the cases after this one.
    std::setlocale(LC_COLLATE, "de_DE.UTF-8");
    for (auto _ : s) benchmark::DoNotOptimize(std::strcoll(kLeft.c_str(), kRight.c_str()));
    std::setlocale(LC_COLLATE, "C");
}
void BM_CollateCaseSensitive(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(qvx::CollateAnsi(kLeft, kRight, false));
}
void BM_CollateCaseInsensitive(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(qvx::CollateAnsi(kLeft, kRight, true));
}
// Takes the same keys and case flag as BM_CollateCaseSensitive, so the two differ just in the
// function called.
void BM_CollateIcuOnly(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(qvx::CollateAnsiThroughIcu(kLeft, kRight, false));
}
void BM_CollateIcuOnlyCaseInsensitive(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(qvx::CollateAnsiThroughIcu(kLeft, kRight, true));
}
void BM_CollateAccented(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(qvx::CollateAnsi(kAccentLeft, kAccentRight, false));
}

BENCHMARK(BM_Memcmp);
BENCHMARK(BM_Strcoll);
BENCHMARK(BM_CollateCaseSensitive);
BENCHMARK(BM_CollateCaseInsensitive);
BENCHMARK(BM_CollateIcuOnly);
BENCHMARK(BM_CollateIcuOnlyCaseInsensitive);
BENCHMARK(BM_CollateAccented);

}  // namespace

BENCHMARK_MAIN();
