// The generator of the differential tests of the expression engine against
// SQLite: seeded random conditions of the grammar, each in this engine's
// dialect and in an SQLite translation that means the same (see the notes of
// expr_sqlite_oracle_test.cpp), and the SQLite collations that call this
// engine's collation service.
//
// Columns: I (Integer, nulls), W (Word), F (Double, nulls), S (text, nulls),
// L (Boolean, nulls), D (Date, nulls); with Memo also M and N (memos, nulls);
// with Keys also G (Single, nulls) and the comparisons an index can serve:
// an indexed column against a constant of another type, a text longer than
// the column, or NULL.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <random>
#include <string>

#include "platform/text/collation.h"

namespace qvx::testing {

// A count or seed from the environment, else the fallback.
inline uint64_t OracleEnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

inline int SqliteCollateCallback(void* ci, int na, const void* a, int nb, const void* b) {
    return CollateAnsi(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)),
                       ci != nullptr);
}

// QVX and QVXCI: this engine's collation, case-sensitive and not.
inline void AddSqliteCollations(sqlite3* db) {
    sqlite3_create_collation(db, "QVX", SQLITE_UTF8, nullptr, SqliteCollateCallback);
    sqlite3_create_collation(db, "QVXCI", SQLITE_UTF8, db, SqliteCollateCallback);
}

struct ExprPair {
    std::string Ours;
    std::string Theirs;
};

struct ExprGeneratorOptions {
    bool CaseInsensitive = false;
    bool Memo = false;  // the memo columns M and N
    bool Keys = false;  // G, and comparisons of indexed columns with odd constants
};

class ExprGenerator {
  public:
    ExprGenerator(uint64_t seed, ExprGeneratorOptions options) : rng_(seed), o_(options) {}

    ExprPair Condition(int depth) {
        if (o_.Keys && Pick(0, 2) == 0) return KeyComparison();
        if (o_.Memo && Pick(0, 5) == 0) return MemoPredicate();
        const int pick = depth <= 0 ? Pick(0, 7) : Pick(0, 11);
        switch (pick) {
            case 0:
            case 1: return NumericComparison(depth);
            case 2: return TextComparison(depth);
            case 3: return Between(depth);
            case 4: return InList(depth);
            case 5: return Like(depth);
            case 6: return NullTest(depth);
            case 7: return DatePartComparison();
            case 8: {
                ExprPair c = Condition(depth - 1);
                return {"NOT (" + c.Ours + ")", "NOT (" + c.Theirs + ")"};
            }
            case 9:
            case 10: {
                ExprPair a = Condition(depth - 1), b = Condition(depth - 1);
                const char* op = Pick(0, 1) ? " AND " : " OR ";
                return {"(" + a.Ours + ")" + op + "(" + b.Ours + ")",
                        "(" + a.Theirs + ")" + op + "(" + b.Theirs + ")"};
            }
            default: return LogicalComparison();
        }
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    static ExprPair Same(const std::string& s) { return {s, s}; }

    // A numeric value; `leading` values never start with "(" (a condition
    // that starts with "(" is a parenthesised condition).
    ExprPair Number(int depth, bool leading) {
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
                ExprPair a = Number(depth - 1, leading), b = Operand(depth - 1);
                const bool plus = Pick(0, 1);
                return {a.Ours + (plus ? " + " : " - ") + b.Ours,
                        Add(a.Theirs, plus ? b.Theirs : "-(" + b.Theirs + ")")};
            }
            case 7: {
                ExprPair a = leading ? Number(0, true) : Operand(depth - 1), b = Operand(depth - 1);
                return {a.Ours + " * " + b.Ours, "(" + a.Theirs + ") * (" + b.Theirs + ")"};
            }
            case 8: {
                ExprPair a = leading ? Number(0, true) : Operand(depth - 1);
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
                ExprPair a = Number(depth - 1, false);
                return {"ABS(" + a.Ours + ")", "abs(" + a.Theirs + ")"};
            }
            case 11: {
                ExprPair a = Number(0, false);
                if (leading) return {"-" + a.Ours, "-(" + a.Theirs + ")"};
                return {"(-" + a.Ours + ")", "(-(" + a.Theirs + "))"};
            }
            default: {
                if (leading) return Number(depth - 1, leading);
                ExprPair a = Number(depth - 1, false);
                return {"(" + a.Ours + ")", "(" + a.Theirs + ")"};
            }
        }
    }

    // A non-leading operand: bracketed when compound.
    ExprPair Operand(int depth) {
        ExprPair a = Number(depth, false);
        if (a.Ours.find(' ') == std::string::npos) return a;
        return {"(" + a.Ours + ")", "(" + a.Theirs + ")"};
    }
    // The typed value's addition: a null right operand gives null, a null
    // left operand gives the right one.
    static std::string Add(const std::string& a, const std::string& b) {
        return "(CASE WHEN (" + b + ") IS NULL THEN NULL WHEN (" + a + ") IS NULL THEN (" + b +
               ") ELSE (" + a + ") + (" + b + ") END)";
    }

    ExprPair Text(int depth) {
        static const char* literals[] = {"'abc'", "'ABC'", "'Abd'", "'b'", "'ab'", "' x '", "'x y'"};
        if (o_.Memo && Pick(0, 4) == 0) return Same(Pick(0, 1) ? "M" : "N");
        const int pick = depth <= 0 ? Pick(0, 2) : Pick(0, 8);
        switch (pick) {
            case 0:
            case 1: return Same("S");
            case 2: return Same(literals[Pick(0, 6)]);
            case 3: {
                ExprPair a = Text(depth - 1);
                return {"UPPER(" + a.Ours + ")", "upper(" + a.Theirs + ")"};
            }
            case 4: {
                ExprPair a = Text(depth - 1);
                return {"LOWER(" + a.Ours + ")", "lower(" + a.Theirs + ")"};
            }
            case 5: {
                // Characters up to the space go (a memo's tab included).
                ExprPair a = Text(depth - 1);
                return {"TRIM(" + a.Ours + ")",
                        "nullif(trim(" + a.Theirs + ", char(9, 32)), '')"};
            }
            case 6: {
                ExprPair a = Text(depth - 1);
                const std::string i = std::to_string(Pick(1, 3)), n = std::to_string(Pick(0, 3));
                return {"SUBSTRING(" + a.Ours + ", " + i + ", " + n + ")",
                        "nullif(substr(" + a.Theirs + ", " + i + ", " + n + "), '')"};
            }
            default: {
                ExprPair a = Text(0), b = Text(0);
                return {a.Ours + " || " + b.Ours, "nullif(coalesce(" + a.Theirs + ", '') || coalesce(" +
                                                      b.Theirs + ", ''), '')"};
            }
        }
    }

    ExprPair Compare(const ExprPair& a, const ExprPair& b, const char* collation) {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        const std::string op = ops[Pick(0, 5)];
        const std::string fallback = op == "<>" ? "1" : "0";
        return {a.Ours + " " + op + " " + b.Ours, "coalesce((" + a.Theirs + ")" + collation + " " +
                                                     op + " (" + b.Theirs + "), " + fallback + ")"};
    }

    ExprPair NumericComparison(int depth) {
        if (Pick(0, 3) == 0) {
            // LENGTH and POS give numbers from text.
            ExprPair t = Text(depth - 1);
            ExprPair n = Pick(0, 1) ? ExprPair{"LENGTH(" + t.Ours + ")",
                                               "coalesce(length(" + t.Theirs + "), 0)"}
                                    : ExprPair{"POS('b', " + t.Ours + ")",
                                               "coalesce(instr(" + t.Theirs + ", 'b'), 0)"};
            return Compare(n, Number(0, false), "");
        }
        return Compare(Number(depth, true), Number(depth, false), "");
    }

    const char* TextCollation() const { return o_.CaseInsensitive ? " COLLATE QVXCI" : " COLLATE QVX"; }

    ExprPair TextComparison(int depth) { return Compare(Text(depth), Text(depth), TextCollation()); }

    ExprPair Between(int depth) {
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        if (Pick(0, 1)) {
            // Bounds are never null (kept out, see above).
            const std::string lo = std::to_string(Pick(0, 8)), hi = std::to_string(Pick(2, 12)) + ".5";
            ExprPair v = Number(depth, true);
            return {v.Ours + nots + " BETWEEN " + lo + " AND " + hi,
                    "(" + v.Theirs + ")" + nots + " BETWEEN " + lo + " AND " + hi};
        }
        ExprPair v = Text(depth);
        static const char* bounds[] = {"'a'", "'AB'", "'abd'", "'b'", "'X'"};
        const std::string lo = bounds[Pick(0, 4)], hi = bounds[Pick(0, 4)];
        return {v.Ours + nots + " BETWEEN " + lo + " AND " + hi,
                "(" + v.Theirs + ") COLLATE QVXCI" + nots + " BETWEEN " + lo + " AND " + hi};
    }

    ExprPair InList(int depth) {
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        if (Pick(0, 1)) {
            ExprPair v = Number(depth, true);
            std::string list;
            for (int i = 0, n = Pick(1, 4); i < n; ++i)
                list += (i ? ", " : "") + std::to_string(Pick(0, 9));
            return {v.Ours + nots + " IN (" + list + ")",
                    "(" + v.Theirs + ")" + nots + " IN (" + list + ")"};
        }
        static const char* items[] = {"'abc'", "'B'", "'x y'", "'AB'"};
        ExprPair v = Text(depth);
        std::string list;
        for (int i = 0, n = Pick(1, 3); i < n; ++i)
            list += (i ? ", " : "") + std::string(items[Pick(0, 3)]);
        return {v.Ours + nots + " IN (" + list + ")",
                "(" + v.Theirs + ") COLLATE QVXCI" + nots + " IN (" + list + ")"};
    }

    ExprPair Like(int depth) {
        static const char* patterns[] = {"'a%'", "'%b%'", "'_b%'", "'A%'", "'%c'", "'ab'", "'%'"};
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        ExprPair v = Text(depth);
        const std::string p = patterns[Pick(0, 6)];
        return {v.Ours + nots + " LIKE " + p, "(" + v.Theirs + ")" + nots + " LIKE " + p};
    }

    ExprPair NullTest(int depth) {
        const std::string nots = Pick(0, 1) ? " NOT" : "";
        ExprPair v = Pick(0, 1) ? Number(depth, true) : Text(depth);
        return {v.Ours + " IS" + nots + " NULL", "(" + v.Theirs + ") IS" + nots + " NULL"};
    }

    // A part of the date D (SQLite holds it as 'YYYY-MM-DD') compared with a
    // number; a date function is a whole comparison operand.
    ExprPair DatePartComparison() {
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
        ExprPair value{std::string(part.ours) + "(D)", part.theirs};
        ExprPair number = Same(std::to_string(part.ours[0] == 'Y' ? Pick(2019, 2027) : Pick(1, 12)));
        return Pick(0, 1) ? Compare(value, number, "") : Compare(number, value, "");
    }

    // TRUE = L was read as the constant TRUE; it is a comparison.
    ExprPair LogicalComparison() {
        const bool t = Pick(0, 1);
        const std::string c = t ? "TRUE" : "FALSE", n = t ? "1" : "0";
        if (Pick(0, 1)) return {c + " = L", "coalesce(" + n + " = L, 0)"};
        return {"L <> " + c, "coalesce(L <> " + n + ", 1)"};
    }

    // An indexed column against a constant of another type, a text longer
    // than the column, or NULL, in either order: what an index may serve.
    ExprPair KeyComparison() {
        static const char* integers[] = {"-1.5", "0.5", "2.5", "4.5", "-2147483649", "4294967296"};
        static const char* floats[] = {"0.1", "0.3", "-0.7", "1.5", "2", "-3"};
        static const char* texts[] = {"'abc'", "'ABC'", "'abcdefgh'", "'ABCDEFGHIJ'", "'b'", "'x y'"};
        std::string column, constant;
        const char* collation = "";
        switch (Pick(0, 5)) {
            case 0: column = "I"; break;
            case 1: column = "ID"; break;
            case 2: column = "W"; break;
            case 3: column = "F"; break;
            case 4: column = "G"; break;
            default: column = "S", collation = TextCollation(); break;
        }
        const int kind = Pick(0, 9);
        if (kind == 0) {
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
        const ExprPair c = Same(column), k = Same(constant);
        return Pick(0, 1) ? Compare(c, k, collation) : Compare(k, c, collation);
    }

    // What a memo's text is: compared, matched, measured, joined.
    ExprPair MemoPredicate() {
        const std::string m = Pick(0, 1) ? "M" : "N", other = m == "M" ? "N" : "M";
        const std::string nots = Pick(0, 2) == 0 ? " NOT" : "";
        switch (Pick(0, 5)) {
            case 0: return {m + nots + " LIKE " + other, "(" + m + ")" + nots + " LIKE (" + other + ")"};
            case 1: return {m + nots + " LIKE '%\t'", "(" + m + ")" + nots + " LIKE '%\t'"};
            case 2: {
                static const char* texts[] = {"'abc'", "'ABC'", "'x\t'", "'b'", "'zoe'"};
                ExprPair a = Same(m), b = Same(texts[Pick(0, 4)]);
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
    ExprGeneratorOptions o_;
};

// The differential loop: `count` conditions from seeds seed, seed + 1, ...,
// case-insensitive on odd ones (`prepare` sets SQLite up for each); `ours` and
// `theirs` render what each side makes of the condition as one text. A
// condition our side raises on, or whose texts differ, is a failure; the loop
// stops after ten.
inline void RunExprOracle(uint64_t seed, uint64_t count, ExprGeneratorOptions options, int depth,
                          const std::function<void(bool caseInsensitive)>& prepare,
                          const std::function<std::string(const std::string&, bool)>& ours,
                          const std::function<std::string(const std::string&)>& theirs) {
    int failures = 0;
    for (uint64_t n = 0; n < count && failures < 10; ++n) {
        const bool ci = n % 2 == 1;
        prepare(ci);
        options.CaseInsensitive = ci;
        ExprGenerator generator(seed + n, options);
        const ExprPair p = generator.Condition(depth);
        std::string mine;
        try {
            mine = ours(p.Ours, ci);
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << "condition " << n << " raised: " << e.what() << "\n  ours:   " << p.Ours;
            continue;
        }
        const std::string sqlite = theirs(p.Theirs);
        if (mine != sqlite) {
            ++failures;
            ADD_FAILURE() << "condition " << n << (ci ? " (case-insensitive)" : "")
                          << "\n  ours:   " << p.Ours << "\n  sqlite: " << p.Theirs
                          << "\n  ours gives:   " << mine << "\n  sqlite gives: " << sqlite;
        }
    }
}

}  // namespace qvx::testing
