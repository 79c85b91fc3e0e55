// Deterministic sample databases for the tests, benchmarks and screenshots
// of the application: games with logos, championships, countries with flags,
// athletes (a share with photos) under plausible names, heats with result
// rows, relay teams with their four members, and athletes known under two
// names (AthletesRel). The same options give the same rows, byte for byte,
// on every machine: the numbers come from a generator of our own, never
// from the standard library's distributions.
//
// Test support, not part of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/secret.h"

namespace qvx::app {
class TAppPaths;
class TDataMDL;
}  // namespace qvx::app

namespace qvx::app::testing {

struct TSampleOptions {
    uint64_t Seed = 1;
    int32_t Countries = 24;      // at most the sample's 48 country names
    int32_t Athletes = 240;      // besides the second names of related athletes
    int32_t RelatedPairs = 12;   // athletes who get a second record under another name
    int32_t OwnGames = 2;        // games series after the reserved ones (codes 14, 15, ...)
    int32_t Championships = 4;
    int32_t ResultRows = 1200;   // about; rows of relay teams included
    int32_t RowsPerHeat = 8;
    // Every n-th athlete gets a photo (0: none); every country a flag, every
    // games series and championship a logo when true.
    int32_t PhotoEvery = 1;
    bool Logos = true;
    // Rows written per transaction.
    int32_t RowsPerCommit = 20000;
};

// How many rows the sample added to each table.
struct TSampleSummary {
    int32_t Games = 0, Championships = 0, Countries = 0, Athletes = 0, AthletesRel = 0;
    int32_t Heats = 0, ResultRows = 0, RelayRows = 0, Photos = 0;
};

// Adds the sample's rows to the connected data module's database through
// components of its own (the module's tables are left as they are); the
// module's starting rows (games 1-13, events, categories, rounds) must be
// there, as a new database has them.
TSampleSummary FillSampleDatabase(TDataMDL& module, const TSampleOptions& options);

// A new database file at fileName with the starting rows and the sample;
// left disconnected.
TSampleSummary MakeSampleDatabase(TDataMDL& module, const std::string& fileName,
                                  const SecretBuffer& password, const TSampleOptions& options);

// A 24-bit BMP picture of the size: a portrait, a flag of three bands or a
// logo, its colours drawn from seed.
enum class TSamplePictureKind { Portrait, Flag, Logo };
std::vector<uint8_t> SamplePicture(TSamplePictureKind kind, uint64_t seed, int32_t width,
                                   int32_t height);

}  // namespace qvx::app::testing
