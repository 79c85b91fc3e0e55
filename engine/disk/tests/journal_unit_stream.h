// A deterministic stream of units of work on a plain file, for the journal's
// crash test: the helper process runs it through the journal and the parent
// rebuilds the expected images from the same seeds. A unit overwrites random
// ranges, extends the file and cuts off its tail; one of its steps runs in a
// nested unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/disk_journal.h"

namespace qvx::testing {

struct TUnitStep {
    bool cut = false;       // cut the file at position; else write bytes there
    int64_t position = 0;
    std::string bytes;
};

constexpr int64_t kStreamPage = 512;
constexpr int64_t kStreamMaxSize = 48 * kStreamPage;

inline uint64_t UnitSeed(uint64_t base, uint64_t unit) {
    return base * 0x9E3779B97F4A7C15ULL + unit * 0xBF58476D1CE4E5B9ULL + 1;
}

inline std::vector<TUnitStep> MakeUnit(uint64_t seed, int64_t size) {
    std::mt19937_64 rng(seed);
    std::vector<TUnitStep> steps;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
        TUnitStep s;
        const unsigned kind = rng() % 10;
        if ((kind == 0 && size > kStreamPage) || size > kStreamMaxSize) {
            s.cut = true;
            s.position = kStreamPage + static_cast<int64_t>(rng() % (size - kStreamPage));
            size = s.position;
        } else {
            const int64_t length = 1 + static_cast<int64_t>(rng() % (2 * kStreamPage));
            if (kind < 3 || size == 0)  // extend: from somewhere in the last page
                s.position = std::max<int64_t>(0, size - static_cast<int64_t>(rng() % kStreamPage));
            else
                s.position = static_cast<int64_t>(rng() % size);
            s.bytes.resize(static_cast<size_t>(length));
            for (char& c : s.bytes) c = static_cast<char>(rng());
            size = std::max(size, s.position + length);
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

inline void ApplyToImage(std::string& image, const std::vector<TUnitStep>& steps) {
    for (const TUnitStep& s : steps) {
        if (s.cut) {
            image.resize(static_cast<size_t>(s.position));
            continue;
        }
        const size_t end = static_cast<size_t>(s.position) + s.bytes.size();
        if (image.size() < end) image.resize(end, '\0');
        std::copy(s.bytes.begin(), s.bytes.end(), image.begin() + s.position);
    }
}

// Runs the steps as one unit: each step's originals are saved (and with flush
// synced) before the step changes the file; the second step runs in a nested unit.
inline void RunUnit(TQVXDiskJournal& journal, IQVXJournalTarget& target,
                    const std::vector<TUnitStep>& steps, bool flush) {
    journal.BeginUnit();
    try {
        for (size_t i = 0; i < steps.size(); ++i) {
            const TUnitStep& s = steps[i];
            if (i == 1) journal.BeginUnit();
            if (s.cut) {
                const int64_t size = target.GetSize();
                journal.SaveOriginal(s.position, size - s.position);
                journal.SyncBeforeWrites(flush);
                target.SetSize(s.position);
            } else {
                const int64_t length = static_cast<int64_t>(s.bytes.size());
                journal.SaveOriginal(s.position, length);
                journal.SyncBeforeWrites(flush);
                target.WriteAt(s.bytes.data(), s.position, length);
            }
            if (i == 1) journal.CommitUnit(flush);
        }
        journal.CommitUnit(flush);
    } catch (...) {
        journal.RollbackUnit();
        throw;
    }
}

}  // namespace qvx::testing
