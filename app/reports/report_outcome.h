// What "Show Report" of a selection window comes to: a refusal (a required
// choice missing) or "No record found", each a message for a plain message
// box with nothing shown, or the preview of the positioned report (possibly
// of no rows). The window shows the message or loads the layout and shows
// the preview; it decides nothing itself.
#pragma once

#include <string>
#include <string_view>

namespace qvx::app {

inline constexpr std::string_view kNoRecordFound = "No record found";

struct TReportOutcome {
    // Empty when the preview is to be shown; else the message to show.
    std::string Message;

    bool ShowsPreview() const { return Message.empty(); }
    static TReportOutcome Preview() { return {}; }
    static TReportOutcome Refused(std::string_view message) { return {std::string(message)}; }
};

}  // namespace qvx::app
