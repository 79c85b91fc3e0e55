// The expression oracle's generator, shared by the expression and the SQL
// differential tests: random conditions and values of the expression
// grammar, each with its SQLite translation (see expr_sqlite_oracle_test.cpp
// for the rules and for what is kept out). It reads the columns I (Integer,
// nulls), W (Word), F (Double, nulls), S (text, nulls), L (Boolean, nulls)
// and D (Date, nulls); with Memo also M and N (memos, nulls); with Keys also
// ID (Integer) and G (Single, nulls), and it makes the comparisons an index
// can serve: an indexed column against a constant of another type, a text
// longer than the column, or NULL.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace qvx::testing {

struct ExprOracleOptions {
    bool CaseInsensitive = false;
    // Texts of a-z and 0-9 only, no upper case or blanks (for comparisons
    // SQLite makes in its own byte order, which is then the collation's).
    bool PlainText = false;
    // Parts of the date D; without them D is never named.
    bool Dates = true;
    // The memo columns M and N.
    bool Memo = false;
    // ID and G, and comparisons of indexed columns with odd constants.
    bool Keys = false;
};

struct OraclePair {
    std::string Ours;
    std::string Theirs;
};

// Generates expressions of the grammar over the columns I (Integer, nulls),
// W (Word), F (Double, nulls), S (text, nulls), L (Boolean, nulls) and D
// (Date, nulls).
class ExprOracleGenerator {
  public:
    ExprOracleGenerator(uint64_t seed, const ExprOracleOptions& options)
        : rng_(seed), ci_(options.CaseInsensitive), plain_(options.PlainText),
          dates_(options.Dates), memo_(options.Memo), keys_(options.Keys) {}

    OraclePair Condition(int depth) {
        if (keys_ && Pick(0, 2) == 0) return KeyComparison();
        if (memo_ && Pick(0, 5) == 0) return MemoPredicate();
        const int pick = depth <= 0 ? Pick(0, 7) : Pick(0, 11);
        switch (pick) {
            case 0:
            case 1: return NumericComparison(depth);
            case 2: return TextComparison(depth);
            case 3: return Between(depth);
            case 4: return InList(depth);
            case 5: return Like(depth);
            case 6: return NullTest(depth);
            case 7: return dates_ ? DatePartComparison() : NumericComparison(depth);
            case 8: {
                OraclePair c = Condition(depth - 1);
                return {"NOT (" + c.Ours + ")", "NOT (" + c.Theirs + ")"};
            }
            case 9:
            case 10: {
                OraclePair a = Condition(depth - 1), b = Condition(depth - 1);
                const char* op = Pick(0, 1) ? " AND " : " OR ";
                return {"(" + a.Ours + ")" + op + "(" + b.Ours + ")",
                        "(" + a.Theirs + ")" + op + "(" + b.Theirs + ")"};
            }
            default: return LogicalComparison();
        }
    }

    // A value: numeric (leading: it does not start with "(") or text.
    OraclePair Value(int depth, bool leading) { return Number(depth, leading); }
    OraclePair TextValue(int depth) { return Text(depth); }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    static OraclePair Same(const std::string& s) { return {s, s}; }

    // A numeric value; `leading` values never start with "(" (a condition
    // that starts with "(" is a parenthesised condition).
    OraclePair Number(int depth, bool leading) {
        const int pick = depth <= 0 ? Pick(0, 4) : Pick(0, 12);
        switch (pick) {
            case 0: return Same("I");
            case 1: return Same("F");
            case 2: return Same("W");
            case 3: return Same(std::to_string(Pick(0, 12)));
            case 4: return Same(std::to_string(Pick(0, 8)) + ".5");
            case 5:
            case 6: {
                // Sums fold left, as the parser builds them; the right operand
                // is bracketed when it is compound.
                OraclePair a = Number(depth - 1, leading), b = Operand(depth - 1);
                const bool plus = Pick(0, 1);
                return {a.Ours + (plus ? " + " : " - ") + b.Ours,
                        Add(a.Theirs, plus ? b.Theirs : "-(" + b.Theirs + ")")};
            }
            case 7: {
                OraclePair a = leading ? Number(0, true) : Operand(depth - 1), b = Operand(depth - 1);
                return {a.Ours + " * " + b.Ours, "(" + a.Theirs + ") * (" + b.Theirs + ")"};
            }
            case 8: {
                OraclePair a = leading ? Number(0, true) : Operand(depth - 1);
                const std::string d = std::to_string(Pick(1, 4));
                return {a.Ours + " / " + d, "(" + a.Theirs + ") / " + d};
            }
            case 9: {
                // Integer operands: a float operand is converted by the typed
                // value's own rounding.
                const std::string a = Pick(0, 1) ? "I" : "W";
                const std::string d = std::to_string(Pick(1, 5));
                return {"MOD(" + a + ", " + d + ")", "((" + a + ") % " + d + ")"};
            }
            case 10: {
                OraclePair a = Number(depth - 1, false);
                return {"ABS(" + a.Ours + ")", "abs(" + a.Theirs + ")"};
            }
            case 11: {
                OraclePair a = Number(0, false);
                if (leading) return {"-" + a.Ours, "-(" + a.Theirs + ")"};
                return {"(-" + a.Ours + ")", "(-(" + a.Theirs + "))"};
            }
            default: {
                if (leading) return Number(depth - 1, leading);
                OraclePair a = Number(depth - 1, false);
                return {"(" + a.Ours + ")", "(" + a.Theirs + ")"};
            }
        }
    }

    // A non-leading operand: bracketed when compound.
    OraclePair Operand(int depth) {
        OraclePair a = Number(depth, false);
        if (a.Ours.find(' ') == std::string::npos) return a;
        return {"(" + a.Ours + ")", "(" + a.Theirs + ")"};
    }
    // The typed value's addition: a null right operand gives null, a null
    // left operand gives the right one.
    static std::string Add(const std::string& a, const std::string& b) {
        return "(CASE WHEN (" + b + ") IS NULL THEN NULL WHEN (" + a + ") IS NULL THEN (" + b +
               ") ELSE (" + a + ") + (" + b + ") END)";
    }

    OraclePair Text(int depth) {
        static const char* mixed[] = {"'abc'", "'ABC'", "'Abd'", "'b'", "'ab'", "' x '", "'x y'"};
        static const char* plain[] = {"'abc'", "'ab0'", "'abd'", "'b'", "'ab'", "'x1'", "'x'"};
        const char* const* literals = plain_ ? plain : mixed;
        if (memo_ && Pick(0, 4) == 0) return Same(Pick(0, 1) ? "M" : "N");
        const int pick = depth <= 0 ? Pick(0, 2) : Pick(0, 8);
        switch (pick) {
            case 0:
            case 1: return Same("S");
            case 2: return Same(literals[Pick(0, 6)]);
            case 3: {
                OraclePair a = Text(depth - 1);
                if (plain_) return {"LOWER(" + a.Ours + ")", "lower(" + a.Theirs + ")"};
                return {"UPPER(" + a.Ours + ")", "upper(" + a.Theirs + ")"};
            }
            case 4: {
                OraclePair a = Text(depth - 1);
                return {"LOWER(" + a.Ours + ")", "lower(" + a.Theirs + ")"};
            }
            case 5: {
                // Characters up to the space go (a memo's tab included).
                OraclePair a = Text(depth - 1);
                return {"TRIM(" + a.Ours + ")",
                        "nullif(trim(" + a.Theirs + ", char(9, 32)), '')"};
            }
            case 6: {
                OraclePair a = Text(depth - 1);
                const std::string i = std::to_string(Pick(1, 3)), n = std::to_string(Pick(0, 3));
                return {"SUBSTRING(" + a.Ours + ", " + i + ", " + n + ")",
                        "nullif(substr(" + a.Theirs + ", " + i + ", " + n + "), '')"};
            }
            default: {
                OraclePair a = Text(0), b = Text(0);
                return {a.Ours + " || " + b.Ours, "nullif(coalesce(" + a.Theirs + ", '') || coalesce(" +
                                                      b.Theirs + ", ''), '')"};
            }
        }
    }

    OraclePair Compare(const OraclePair& a, const OraclePair& b, const char* collation) {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        const std::string op = ops[Pick(0, 5)];
        const std::string fallback = op == "<>" ? "1" : "0";
        return {a.Ours + " " + op + " " + b.Ours, "coalesce((" + a.Theirs + ")" + collation + " " +
                                                     op + " (" + b.Theirs + "), " + fallback + ")"};
    }

    OraclePair NumericComparison(int depth) {
        if (Pick(0, 3) == 0) {
            // LENGTH and POS give numbers from text.
            OraclePair t = Text(depth - 1);
            OraclePair n = Pick(0, 1) ? OraclePair{"LENGTH(" + t.Ours + ")",
                                       "coalesce(length(" + t.Theirs + "), 0)"}
                                : OraclePair{"POS('b', " + t.Ours + ")",
                                       "coalesce(instr(" + t.Theirs + ", 'b'), 0)"};
            return Compare(n, Number(0, false), "");
        }
        return Compare(Number(depth, true), Number(depth, false), "");
    }

    const char* TextCollation() const { return ci_ ? " COLLATE QVXCI" : " COLLATE QVX"; }

    OraclePair TextComparison(int depth) { return Compare(Text(depth), Text(depth), TextCollation()); }

    OraclePair Between(int depth) {
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        if (Pick(0, 1)) {
            // Bounds are never null (kept out, see above).
            const std::string lo = std::to_string(Pick(0, 8)), hi = std::to_string(Pick(2, 12)) + ".5";
            OraclePair v = Number(depth, true);
            return {v.Ours + nots + " BETWEEN " + lo + " AND " + hi,
                    "(" + v.Theirs + ")" + nots + " BETWEEN " + lo + " AND " + hi};
        }
        OraclePair v = Text(depth);
        static const char* mixedBounds[] = {"'a'", "'AB'", "'abd'", "'b'", "'X'"};
        static const char* plainBounds[] = {"'a'", "'ab'", "'abd'", "'b'", "'x'"};
        const char* const* bounds = plain_ ? plainBounds : mixedBounds;
        const std::string lo = bounds[Pick(0, 4)], hi = bounds[Pick(0, 4)];
        return {v.Ours + nots + " BETWEEN " + lo + " AND " + hi,
                "(" + v.Theirs + ") COLLATE QVXCI" + nots + " BETWEEN " + lo + " AND " + hi};
    }

    OraclePair InList(int depth) {
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        if (Pick(0, 1)) {
            OraclePair v = Number(depth, true);
            std::string list;
            for (int i = 0, n = Pick(1, 4); i < n; ++i)
                list += (i ? ", " : "") + std::to_string(Pick(0, 9));
            return {v.Ours + nots + " IN (" + list + ")",
                    "(" + v.Theirs + ")" + nots + " IN (" + list + ")"};
        }
        static const char* mixedItems[] = {"'abc'", "'B'", "'x y'", "'AB'"};
        static const char* plainItems[] = {"'abc'", "'b'", "'x1'", "'ab'"};
        const char* const* items = plain_ ? plainItems : mixedItems;
        OraclePair v = Text(depth);
        std::string list;
        for (int i = 0, n = Pick(1, 3); i < n; ++i) list += (i ? ", " : "") + std::string(items[Pick(0, 3)]);
        return {v.Ours + nots + " IN (" + list + ")",
                "(" + v.Theirs + ") COLLATE QVXCI" + nots + " IN (" + list + ")"};
    }

    OraclePair Like(int depth) {
        static const char* mixedPatterns[] = {"'a%'", "'%b%'", "'_b%'", "'A%'", "'%c'", "'ab'", "'%'"};
        static const char* plainPatterns[] = {"'a%'", "'%b%'", "'_b%'", "'x%'", "'%c'", "'ab'", "'%'"};
        const char* const* patterns = plain_ ? plainPatterns : mixedPatterns;
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        OraclePair v = Text(depth);
        const std::string p = patterns[Pick(0, 6)];
        return {v.Ours + nots + " LIKE " + p, "(" + v.Theirs + ")" + nots + " LIKE " + p};
    }

    OraclePair NullTest(int depth) {
        const std::string nots = Pick(0, 1) ? " NOT" : "";
        OraclePair v = Pick(0, 1) ? Number(depth, true) : Text(depth);
        return {v.Ours + " IS" + nots + " NULL", "(" + v.Theirs + ") IS" + nots + " NULL"};
    }

    // A part of the date D (SQLite holds it as 'YYYY-MM-DD') compared with a
    // number; a date function is a whole comparison operand.
    OraclePair DatePartComparison() {
        static const struct {
            const char* ours;
            const char* theirs;
        } parts[] = {
            {"YEAR", "CAST(strftime('%Y', d) AS INTEGER)"},
            {"MONTH", "CAST(strftime('%m', d) AS INTEGER)"},
            {"DAY", "CAST(strftime('%d', d) AS INTEGER)"},
            {"QUARTER", "((CAST(strftime('%m', d) AS INTEGER) + 2) / 3)"},
            {"WEEKDAY", "(CAST(strftime('%w', d) AS INTEGER) + 1)"},
            {"DAYOFWEEK", "((CAST(strftime('%w', d) AS INTEGER) + 6) % 7 + 1)"},
        };
        const auto& part = parts[Pick(0, 5)];
        OraclePair value{std::string(part.ours) + "(D)", part.theirs};
        OraclePair number = Same(std::to_string(part.ours[0] == 'Y' ? Pick(2019, 2027) : Pick(1, 12)));
        return Pick(0, 1) ? Compare(value, number, "") : Compare(number, value, "");
    }

    // TRUE = L was read as the constant TRUE; it is a comparison.
    OraclePair LogicalComparison() {
        const bool t = Pick(0, 1);
        const std::string c = t ? "TRUE" : "FALSE", n = t ? "1" : "0";
        if (Pick(0, 1)) return {c + " = L", "coalesce(" + n + " = L, 0)"};
        return {"L <> " + c, "coalesce(L <> " + n + ", 1)"};
    }

    // An indexed column against a constant of another type, a text longer
    // than the column, or NULL, in either order: what an index may serve.
    OraclePair KeyComparison() {
        static const char* integers[] = {"-1.5", "0.5", "2.5", "4.5", "-2147483649", "4294967296"};
        static const char* floats[] = {"0.1", "0.3", "-0.7", "1.5", "2", "-3"};
        static const char* texts[] = {"'abc'", "'ABC'", "'abcdefgh'", "'ABCDEFGHIJ'", "'b'", "'x y'"};
        std::string column, constant;
        const char* collation = "";
        switch (Pick(0, 6)) {
            case 0: column = "I"; break;
            case 1: column = "ID"; break;
            case 2: column = "W"; break;
            case 3: column = "F"; break;
            case 4: column = "G"; break;
            case 5: column = "D"; break;  // against NULL only: dates differ in the dialects
            default: column = "S", collation = TextCollation(); break;
        }
        const int kind = Pick(0, 9);
        if (kind == 0 || column == "D") {
            constant = "NULL";
        } else if (column == "S") {
            constant = texts[Pick(0, 5)];
        } else if (column == "F" || column == "G") {
            constant = kind < 4 ? floats[Pick(0, 5)] : std::to_string(Pick(-3, 3)) + ".5";
        } else {
            constant = kind < 3 ? integers[Pick(0, 5)]
                                : (Pick(0, 1) ? "-" : "") + std::to_string(Pick(0, 12)) + ".5";
            if (kind == 9) constant = std::to_string(Pick(-2, 12));
        }
        const OraclePair c = Same(column), k = Same(constant);
        return Pick(0, 1) ? Compare(c, k, collation) : Compare(k, c, collation);
    }

    // What a memo's text is: compared, matched, measured, joined.
    OraclePair MemoPredicate() {
        const std::string m = Pick(0, 1) ? "M" : "N", other = m == "M" ? "N" : "M";
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        switch (Pick(0, 5)) {
            case 0: return {m + nots + " LIKE " + other, "(" + m + ")" + nots + " LIKE (" + other + ")"};
            case 1: return {m + nots + " LIKE '%\t'", "(" + m + ")" + nots + " LIKE '%\t'"};
            case 2: {
                static const char* texts[] = {"'abc'", "'ABC'", "'x\t'", "'b'", "'zoe'"};
                OraclePair a = Same(m), b = Same(texts[Pick(0, 4)]);
                return Pick(0, 1) ? Compare(a, b, TextCollation()) : Compare(b, a, TextCollation());
            }
            case 3: {
                const std::string n = std::to_string(Pick(0, 5));
                return {"LENGTH(" + m + ") = " + n, "coalesce(length(" + m + "), 0) = " + n};
            }
            case 4:
                return {m + " || 'x' = " + other + " || 'x'",
                        "coalesce((coalesce(" + m + ", '') || 'x')" + TextCollation() +
                            " = (coalesce(" + other + ", '') || 'x'), 0)"};
            default: {
                const std::string at = std::to_string(Pick(0, 2));
                return {"POS('b', " + m + ") = " + at, "coalesce(instr(" + m + ", 'b'), 0) = " + at};
            }
        }
    }

    std::mt19937_64 rng_;
    bool ci_;
    bool plain_;
    bool dates_;
    bool memo_;
    bool keys_;
};

}  // namespace qvx::testing
