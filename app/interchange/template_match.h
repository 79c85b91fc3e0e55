// Matching one result line against its template.
//
// Alternatives first: while the template holds a "{" followed by a "}", the
// group from the first "{" to the first "}" after it is replaced by x when x
// occurs in the line, otherwise by y when y occurs, otherwise by nothing; x is
// the text between "{" and the first "|" inside the group, y the text between
// that "|" and "}" (without a "|", x is the whole group text and y is empty).
// An empty alternative never occurs. A "{" without a "}" after it stays as
// literal text. The template shrinks with every group, so this ends.
//
// Then the tags, in order, against the line without its trailing blanks. A
// tag is the text between a "[" and the first "]" after it (the rest of the
// template when there is none). For each tag: `before` is the literal text
// before its "[" and `after` the literal text after its "]" up to the next
// "[" (cut to as many characters as the line has left). The line loses
// everything up to and including the first occurrence of `before` (when it
// does not occur, as many characters as `before` has, less one). When
// `after` occurs in the rest of the line, the value is the text before it and
// the line keeps `after` and what follows; otherwise (or when `after` is
// empty) the value is the whole rest of the line and every later tag of the
// line is missing: it gets no value. As the line's trailing blanks are not
// matched, a `before` or `after` that ends the line occurs there when it is
// there up to its own trailing blanks ("10.11 | " read by "[MARK] | [COMMENTS]"
// gives the mark "10.11" and an empty comment); a text of blanks alone never
// occurs so.
//
// A value that begins with a double quote is read as the export writes a
// field that holds the delimiter, a quote or a line break (results_export.h):
// up to the closing quote, a doubled quote standing for one, the delimiter
// and other literal text inside belonging to the value. It counts as such
// only when the closing quote is followed by `after` (as above) or ends the
// line; the line then goes on after the closing quote, and the value is the text inside
// the quotes. When the line ends inside the quotes, the value runs on over
// the following lines, each joined by the line feed that ended the line
// before (a CR kept at a line's end stays in the value), while it is at most
// kLongestRunOnValue characters long. Any other value that begins with a
// quote is read as written, quotes and all.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::app {

// The characters a quoted value running on over line ends may hold: far more
// than any text of the results tables (at most 50), and few enough that a
// quote left open in a file from elsewhere takes only a few lines with it.
inline constexpr size_t kLongestRunOnValue = 255;

struct TTagValue {
    std::string Tag;
    std::string Value;   // not trimmed; empty when missing
    bool Found = false;  // false: a tag after the line ran out of matches
};

struct TTagMatch {
    // The tags of the template with their values, in template order.
    std::vector<TTagValue> Tags;
    // How many of the following lines a quoted value took: they belong to
    // the matched line and are not read on their own.
    size_t LinesTaken = 0;
};

std::string ResolveAlternatives(std::string_view templ, std::string_view line);

// Matches the line (trailing blanks are dropped) against the template, whose
// alternatives must be resolved already; following are the lines after it,
// as a quoted value that runs on over the line's end may take them.
TTagMatch MatchTags(std::string_view templ, std::string_view line,
                    std::span<const std::string> following = {});

}  // namespace qvx::app
