#include "app/interchange/template_match.h"

#include <optional>

#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

bool Occurs(std::string_view text, std::string_view in) {
    return !text.empty() && in.find(text) != std::string_view::npos;
}

// Whether text, which runs to the end of the line, is the separator up to
// its trailing blanks: the line's trailing blanks are not matched, so a
// separator that ends the line has lost them.
bool EndsAsSeparator(std::string_view text, std::string_view separator) {
    const std::string_view kept = TrimRightBlanks(separator);
    return !kept.empty() && text == kept;
}

// Where separator first occurs in text (the rest of the line), and how many
// bytes of it are there; At is npos when it does not occur. At the line's
// end a separator there up to its trailing blanks occurs too.
struct TSeparatorAt {
    size_t At = std::string_view::npos;
    size_t Size = 0;
};
TSeparatorAt FindSeparator(std::string_view text, std::string_view separator) {
    if (separator.empty()) return {};
    if (const size_t at = text.find(separator); at != std::string_view::npos)
        return {at, separator.size()};
    const size_t kept = TrimRightBlanks(separator).size();
    if (kept <= text.size() && EndsAsSeparator(text.substr(text.size() - kept), separator))
        return {text.size() - kept, kept};
    return {};
}

// The value of a quoted field that begins at text[0] (a quote): the text up
// to the closing quote, a doubled quote standing for one; End is the offset
// after the closing quote, 0 when the text holds none.
struct TQuotedValue {
    std::string Text;
    size_t End = 0;
};
TQuotedValue QuotedValue(std::string_view text) {
    TQuotedValue value;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            value.Text += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            value.Text += '"';
            ++i;
        } else {
            value.End = i + 1;
            break;
        }
    }
    return value;
}

// The line being matched, with the following lines a quoted value takes
// joined to it, each after a line feed. Offsets into it stay valid when
// lines are joined.
class TMatchedText {
  public:
    TMatchedText(std::string_view line, std::span<const std::string> following)
        : text_(line), following_(following), end_(TrimRightBlanks(text_).size()) {}

    // What is left to match from pos.
    std::string_view Rest(size_t pos) const { return std::string_view(text_).substr(pos, end_ - pos); }
    size_t Taken() const { return taken_; }

    // The quoted value that begins at pos, when it closes as the export
    // writes it: with `after` or the end of the text after its closing
    // quote, taking following lines while the line ends inside the quotes.
    // Sets end to the offset after the closing quote.
    std::optional<std::string> Quoted(size_t pos, std::string_view after, size_t& end) {
        std::string joined;  // the text with the lines taken so far, once one is
        size_t extra = 0;
        for (;;) {
            const std::string_view text = extra == 0 ? Rest(pos) : TrimRightBlanks(joined).substr(pos);
            TQuotedValue value = QuotedValue(text);
            if (extra != 0 && CharCount(value.Text) > kLongestRunOnValue) return std::nullopt;
            if (value.End != 0) {
                const std::string_view behind = text.substr(value.End);
                if (!behind.empty() && (after.empty() || !behind.starts_with(after)) &&
                    !EndsAsSeparator(behind, after))
                    return std::nullopt;
                if (extra != 0) {
                    text_ = std::move(joined);
                    end_ = TrimRightBlanks(text_).size();
                    taken_ += extra;
                }
                end = pos + value.End;
                return std::move(value.Text);
            }
            if (taken_ + extra == following_.size()) return std::nullopt;
            if (extra == 0) joined = text_;
            joined += '\n';
            joined += following_[taken_ + extra];
            ++extra;
        }
    }

  private:
    std::string text_;
    std::span<const std::string> following_;
    size_t end_;  // the end of text_ without its trailing blanks
    size_t taken_ = 0;
};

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

TTagMatch MatchTags(std::string_view templ, std::string_view line, std::span<const std::string> following) {
    TTagMatch match;
    TMatchedText text(line, following);
    size_t pos = 0;  // where the rest of the line begins in text
    bool missing = false;
    for (;;) {
        const size_t open = templ.find('[');
        if (open == std::string_view::npos) break;
        const size_t close = templ.find(']', open + 1);
        const size_t tagEnd = close == std::string_view::npos ? templ.size() : close;
        const size_t restStart = close == std::string_view::npos ? templ.size() : close + 1;
        TTagValue& tag = match.Tags.emplace_back();
        tag.Tag = templ.substr(open + 1, tagEnd - open - 1);
        if (!missing) {
            const std::string_view before = templ.substr(0, open);
            std::string_view after = templ.substr(restStart);
            after = after.substr(0, after.find('['));
            std::string_view rest = text.Rest(pos);
            after = after.substr(0, ByteOffsetOfChar(after, CharCount(rest)));
            if (!before.empty()) {
                const TSeparatorAt at = FindSeparator(rest, before);
                pos += at.At != std::string_view::npos
                           ? at.At + at.Size
                           : ByteOffsetOfChar(rest, CharCount(before) - 1);
            }
            size_t quotedEnd = 0;
            std::optional<std::string> quoted;
            if (text.Rest(pos).starts_with('"')) quoted = text.Quoted(pos, after, quotedEnd);
            if (quoted) {
                tag.Value = std::move(*quoted);
                pos = quotedEnd;
                missing = text.Rest(pos).empty();
            } else {
                rest = text.Rest(pos);
                const size_t end = FindSeparator(rest, after).At;
                tag.Value = rest.substr(0, end);
                if (end != std::string_view::npos) {
                    pos += end;
                } else {
                    pos += rest.size();
                    missing = true;
                }
            }
            tag.Found = true;
        }
        templ.remove_prefix(restStart);
    }
    match.LinesTaken = text.Taken();
    return match;
}

}  // namespace qvx::app
