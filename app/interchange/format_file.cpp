#include "app/interchange/format_file.h"

namespace qvx::app {

TFormatFile::TFormatFile(std::vector<std::string> lines) : lines_(std::move(lines)) {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const std::string_view line = lines_[i];
        if (line.starts_with("[A]")) a_ = i;
        else if (line.starts_with("[B]")) b_ = i;
        else if (line.starts_with("[A2]")) a2_ = i;
        else if (line.starts_with("[B2]")) b2_ = i;
    }
}

std::string_view TFormatFile::MissingSectionMessage() const {
    if (a_ == kNoLine) return kNoSectionAMessage;
    if (b_ == kNoLine) return kNoSectionBMessage;
    return {};
}

std::string_view TFormatFile::TemplateOf(int state) const {
    if (state == kNoLine) return {};
    const std::string_view line = state >= 0 && state < static_cast<int>(lines_.size())
                                      ? std::string_view(lines_[state])
                                      : std::string_view();
    if (state == a_ || state == b_) return line.substr(3);
    if (state == a2_ || state == b2_) return line.substr(4);
    return {};
}

std::string_view TFormatFile::BlockStart() const {
    const std::string_view templ = TemplateOf(a_);
    const size_t bracket = templ.find('[');
    return templ.substr(0, bracket);
}

}  // namespace qvx::app
