#include "app/interchange/template_match.h"

#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

bool Occurs(std::string_view text, std::string_view in) {
    return !text.empty() && in.find(text) != std::string_view::npos;
}

}  // namespace

std::string ResolveAlternatives(std::string_view templ, std::string_view line) {
    std::string t(templ);
    for (;;) {
        const size_t open = t.find('{');
        if (open == std::string::npos) break;
        const size_t close = t.find('}', open + 1);
        if (close == std::string::npos) break;
        const size_t bar = t.find('|', open + 1);
        const std::string_view group = std::string_view(t).substr(open + 1, close - open - 1);
        std::string_view x = group;
        std::string_view y;
        if (bar < close) {
            x = group.substr(0, bar - open - 1);
            y = group.substr(bar - open);
        }
        const std::string choice(Occurs(x, line) ? x : Occurs(y, line) ? y : std::string_view());
        t.replace(open, close - open + 1, choice);
    }
    return t;
}

std::vector<TTagValue> MatchTags(std::string_view templ, std::string_view line) {
    std::vector<TTagValue> tags;
    bool missing = false;
    for (;;) {
        const size_t open = templ.find('[');
        if (open == std::string_view::npos) break;
        const size_t close = templ.find(']', open + 1);
        const size_t tagEnd = close == std::string_view::npos ? templ.size() : close;
        const size_t restStart = close == std::string_view::npos ? templ.size() : close + 1;
        TTagValue& tag = tags.emplace_back();
        tag.Tag = templ.substr(open + 1, tagEnd - open - 1);
        if (!missing) {
            const std::string_view before = templ.substr(0, open);
            std::string_view after = templ.substr(restStart);
            after = after.substr(0, after.find('['));
            after = after.substr(0, ByteOffsetOfChar(after, CharCount(line)));
            if (!before.empty()) {
                const size_t at = line.find(before);
                line.remove_prefix(at != std::string_view::npos
                                       ? at + before.size()
                                       : ByteOffsetOfChar(line, CharCount(before) - 1));
            }
            const size_t end = after.empty() ? std::string_view::npos : line.find(after);
            if (end != std::string_view::npos) {
                tag.Value = line.substr(0, end);
                line.remove_prefix(end);
            } else {
                tag.Value = line;
                line = {};
                missing = true;
            }
            tag.Found = true;
        }
        templ.remove_prefix(restStart);
    }
    return tags;
}

}  // namespace qvx::app
