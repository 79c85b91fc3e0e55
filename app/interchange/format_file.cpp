#include "app/interchange/format_file.h"

#include <algorithm>

#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

// The tags the parser applies: DATE and ATHLETE by their beginning (what
// follows is a sub-format or a name order: "DATE:DD/MM/YY", "DATE DD/MM/YY",
// "ATHLETE2:LAST"), the others by their whole text.
bool KnownTag(std::string_view tag) {
    if (tag.starts_with("DATE") || tag.starts_with("ATHLETE")) return true;
    return std::any_of(kFormatTagMenu.begin(), kFormatTagMenu.end(),
                       [tag](const TFormatMenuItem& item) {
                           return !item.Caption.empty() && item.Caption == tag;
                       });
}

// The first fault of the template on line `line` (from 1), or empty.
std::string TemplateFaultOf(std::string_view templ, int line) {
    const std::string where = " in line " + std::to_string(line) + " of the format file";
    size_t pos = 0;
    for (;;) {
        const size_t open = templ.find('[', pos);
        const std::string_view literal =
            templ.substr(pos, open == std::string_view::npos ? open : open - pos);
        if (const size_t stray = literal.find(']'); stray != std::string_view::npos)
            return "A \"]\"" + where + " closes no tag: \"" +
                   MessageValue(literal.substr(0, stray + 1)) + "\"";
        if (open == std::string_view::npos) return {};
        const size_t close = templ.find_first_of("[]", open + 1);
        if (close == std::string_view::npos || templ[close] == '[') {
            const std::string_view tag =
                templ.substr(open, close == std::string_view::npos ? close : close - open);
            return "The tag \"" + MessageValue(TrimRightBlanks(tag)) + "\"" + where +
                   " has no closing \"]\"";
        }
        const std::string_view tag = templ.substr(open + 1, close - open - 1);
        if (!KnownTag(tag)) return "Unknown tag \"[" + MessageValue(tag) + "]\"" + where;
        pos = close + 1;
    }
}

}  // namespace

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

std::string TFormatFile::TemplateFault() const {
    std::array<int, 4> sections = {a_, a2_, b_, b2_};
    std::sort(sections.begin(), sections.end());
    for (int line : sections) {
        if (line == kNoLine) continue;
        if (std::string fault = TemplateFaultOf(TemplateOf(line), line + 1); !fault.empty())
            return fault;
    }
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
