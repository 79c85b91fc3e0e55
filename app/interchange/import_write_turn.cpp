#include "app/interchange/import_write_turn.h"

#include "app/core/heat_write_claims.h"
#include "platform/os/clock.h"

namespace qvx::app {

TTurn AwaitWriteTurn(THeatWriteClaims& claims, const TTurnStatus& status, const TTurnPause& pause,
                     int64_t stalledMs) {
    const int64_t start = QueryPerformanceCounter() / 1'000'000;
    TWriteProgressMark seen{};
    int64_t seenAt = start;
    for (bool first = true; !claims.TryStart(); first = false) {
        const int64_t now = QueryPerformanceCounter() / 1'000'000;
        // The other write's progress is measured on this copy's clock: the
        // mark is only compared with itself.
        if (const TWriteProgressMark mark = claims.WriteProgress(); first || !(mark == seen)) {
            seen = mark;
            seenAt = now;
        } else if (now - seenAt >= stalledMs) {
            return TTurn::Stalled;
        }
        if (status)
            status(std::string(kWaitingForTurnStatus) + std::to_string((now - start) / 1000) +
                   " s");
        if (!pause) {
            Sleep(static_cast<uint32_t>(kTurnPollMs));
        } else if (!pause()) {
            return TTurn::GivenUp;
        }
    }
    return TTurn::Taken;
}

std::string StalledWriteMessage(int64_t stalledMs) {
    const int64_t seconds = (stalledMs + 999) / 1000;
    return "Another copy of the program holds the database for an import and has shown no progress "
           "for " +
           std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
           ": it may have stopped responding.\r\nLet its import finish, or close that copy, then "
           "press "
           "\"Import Results To Database\" again.\r\nNothing was stored.";
}

bool IsTableLockRefusal(std::string_view errorText) {
    // The engine's texts: a table lock refused after its wait, and a commit
    // refused for tables other sessions hold.
    return errorText.find("Error - cannot lock table in '") != std::string_view::npos ||
           errorText.find("Some of modified tables are locked by other sessions") !=
               std::string_view::npos;
}

}  // namespace qvx::app
