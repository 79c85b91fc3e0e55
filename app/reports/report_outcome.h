// What "Show Report" of a selection window comes to: a refusal (a required
// choice missing) or "No record found", each a message for a plain message
// box with nothing shown, or the preview of the positioned report. The window
// shows the message or loads the layout and shows the preview; it decides
// nothing itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/data/dataset.h"

namespace qvx::app {

inline constexpr std::string_view kNoRecordFound = "No record found";

struct TReportOutcome {
    // Empty when the preview is to be shown; else the message to show.
    std::string Message;

    bool ShowsPreview() const { return Message.empty(); }
    static TReportOutcome Preview() { return {}; }
    static TReportOutcome Refused(std::string_view message) { return {std::string(message)}; }
};

// The preview of the report's main rows as positioned, or "No record found"
// when they are none: a report of nothing is a message, not a blank page.
inline TReportOutcome PreviewUnlessEmpty(TDataSet& rows) {
    rows.First();
    return rows.IsEmpty() ? TReportOutcome::Refused(kNoRecordFound) : TReportOutcome::Preview();
}

}  // namespace qvx::app
