#include "app/interchange/format_file.h"

#include <algorithm>
#include <optional>

#include "app/interchange/import_date_reader.h"
#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

// What a date tag is made of, for a message that refuses one.
constexpr std::string_view kDateParts =
    "A date's sub-format is made of DD (day), MM (month), YY (year, in two or four digits), "
    "MONTH (month's name) and DAY (day's name), with the date's separators between them, as in "
    "[DATE:DD/MM/YY]";

// The names of athlete tags: the result's athlete and the four relay members.
bool AthleteTagName(std::string_view name) {
    return name == "ATHLETE" ||
           (name.size() == 8 && name.starts_with("ATHLETE") && name[7] >= '1' && name[7] <= '4');
}

// Why the tag is not one the parser reads as written, a line to follow
// "Unknown tag ... of the format file" (empty when the name says it all);
// nullopt when it is one. The parser applies every tag that begins with DATE
// or ATHLETE, whatever follows, so these are known only in the forms it reads
// as their writer means them:
//  - an athlete tag alone (first names first) or followed by ":LAST" (surname
//    first; letter case and blanks after it as athlete_name_split.h reads the
//    order), as any other order word is read as first names first;
//  - DATE alone, reading no part of a date, or followed by ":" (or, without a
//    ":", by a separator) and a sub-format whose every token is a part the
//    date reader takes (import_date_reader.h), as any other token is passed
//    over with its part of the date.
std::optional<std::string> TagFault(std::string_view tag) {
    const size_t colon = tag.find(':');
    if (tag.starts_with("ATHLETE")) {
        const std::string_view name = tag.substr(0, colon);
        if (AthleteTagName(name) &&
            (colon == std::string_view::npos ||
             UpperCaseText(TrimRightBlanks(tag.substr(colon + 1))) == "LAST"))
            return std::nullopt;
        const std::string base(AthleteTagName(name) ? name : "ATHLETE");
        return "\r\n[" + base + "] reads a name first names first, [" + base +
               ":LAST] surname first";
    }
    if (tag.starts_with("DATE")) {
        const bool named = colon == std::string_view::npos
                               ? tag.size() == 4 || !IsDateTokenChar(tag[4])
                               : colon == 4;
        const std::vector<TDateToken> tokens = DateTagTokens(tag);
        const auto unknown = std::find_if(
            tokens.begin(), tokens.end(),
            [](const TDateToken& token) { return !IsDatePartToken(UpperCaseText(token.Text)); });
        if (named && unknown == tokens.end() &&
            (colon == std::string_view::npos || !tokens.empty()))
            return std::nullopt;
        if (named && unknown != tokens.end() && !unknown->Text.empty())
            return "\r\n\"" + MessageValue(unknown->Text) + "\" is no part of a date. " +
                   std::string(kDateParts);
        return "\r\n" + std::string(kDateParts);
    }
    const bool known = std::any_of(kFormatTagMenu.begin(), kFormatTagMenu.end(),
                                   [tag](const TFormatMenuItem& item) {
                                       return !item.Caption.empty() && item.Caption == tag;
                                   });
    if (known) return std::nullopt;
    return std::string();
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
        if (const std::optional<std::string> fault = TagFault(tag))
            return "Unknown tag \"[" + MessageValue(tag) + "]\"" + where + *fault;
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
