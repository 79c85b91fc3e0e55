// The SQL oracle's statements: random single-table SELECTs of this engine's
// dialect over the harness's standard table, each with its SQLite form.
// Conditions and values come from the expression oracle's generator (whose
// translation they share); the statement adds:
//   TOP n [, m]      LIMIT n OFFSET m - 1
//   ISNULL(x, y)     coalesce(x, y)
//   :name            :name (bound by name on both sides)
// How rows are compared follows from the statement: in order when the ORDER
// BY decides every row's place (it ends with the unique ID, or covers every
// shown column of a DISTINCT), only their count for TOP without ORDER BY,
// else as multisets.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/access/tests/expr_oracle_generator.h"

namespace qvx::testing::sql::oracle {

enum class RowMatch { Multiset, Ordered, CountOnly };

struct OracleParam {
    std::string Name;
    bool IsText = false;
    std::vector<std::string> Values;  // one per run; integers or texts
};

struct OracleStatement {
    std::string Ours;
    std::string Theirs;
    RowMatch Match = RowMatch::Multiset;
    std::vector<OracleParam> Params;  // empty: one run
    int Runs = 1;
};

class OracleSelectGenerator {
  public:
    // ourTable, theirTable: the FROM of each side (a TEMP table has a name of
    // the engine's making here).
    OracleSelectGenerator(uint64_t seed, const std::string& ourTable, const std::string& theirTable)
        : rng_(seed), ourTable_(ourTable), theirTable_(theirTable) {}

    OracleStatement Next() {
        ExprOracleOptions options;
        options.PlainText = true;
        options.Dates = false;
        ExprOracleGenerator expressions(rng_(), options);
        OracleStatement s;
        const bool distinct = Pick(0, 4) == 0;
        std::vector<Item> items = SelectList(expressions, distinct);
        std::string ours = "SELECT ", theirs = "SELECT ";
        if (distinct) {
            ours += "DISTINCT ";
            theirs += "DISTINCT ";
        }
        // ORDER BY, decided first: TOP needs to know it.
        std::vector<std::string> ourOrder, theirOrder;
        bool total = false;
        if (Pick(0, 1)) {
            if (distinct) {
                // Every shown column, by position: a DISTINCT row is then placed.
                for (size_t i = 0; i < items.size(); ++i) {
                    const std::string dir = Pick(0, 1) ? " DESC" : "";
                    ourOrder.push_back(std::to_string(i + 1) + dir);
                    theirOrder.push_back(std::to_string(i + 1) + dir);
                }
                total = true;
            } else {
                for (int k = 0, n = Pick(1, 2); k < n; ++k) {
                    const std::string dir = Pick(0, 1) ? " DESC" : "";
                    if (Pick(0, 2) == 0) {
                        const std::string number = std::to_string(Pick(1, static_cast<int>(items.size())));
                        ourOrder.push_back(number + dir);
                        theirOrder.push_back(number + dir);
                    } else {
                        static const char* columns[] = {"I", "W", "F", "S", "L"};
                        const std::string column = columns[Pick(0, 4)];
                        ourOrder.push_back(column + dir);
                        theirOrder.push_back(column + dir);
                    }
                }
                if (Pick(0, 3) > 0) {
                    const std::string dir = Pick(0, 1) ? " DESC" : "";
                    ourOrder.push_back("ID" + dir);
                    theirOrder.push_back("ID" + dir);
                    total = true;
                }
            }
        }
        std::string limit;
        if (Pick(0, 4) == 0 && (ourOrder.empty() || total)) {
            const int count = Pick(0, 12);
            const bool start = Pick(0, 1);
            const int from = start ? Pick(1, 15) : 1;
            ours += "TOP " + std::to_string(count) + (start ? ", " + std::to_string(from) : "") + " ";
            limit = " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(from - 1);
        }
        for (size_t i = 0; i < items.size(); ++i) {
            ours += (i ? ", " : "") + items[i].Ours;
            theirs += (i ? ", " : "") + items[i].Theirs;
        }
        ours += " FROM " + ourTable_;
        theirs += " FROM " + theirTable_;
        std::vector<std::string> ourWhere, theirWhere;
        if (Pick(0, 4) > 0) {
            OraclePair c = expressions.Condition(2);
            ourWhere.push_back("(" + c.Ours + ")");
            theirWhere.push_back("(" + c.Theirs + ")");
        }
        if (Pick(0, 2) == 0) AddParameters(s, ourWhere, theirWhere);
        if (!ourWhere.empty()) {
            ours += " WHERE " + Join(ourWhere, " AND ");
            theirs += " WHERE " + Join(theirWhere, " AND ");
        }
        if (!ourOrder.empty()) {
            ours += " ORDER BY " + Join(ourOrder, ", ");
            theirs += " ORDER BY " + Join(theirOrder, ", ");
        }
        theirs += limit;
        s.Ours = ours;
        s.Theirs = theirs;
        s.Match = !ourOrder.empty() && total ? RowMatch::Ordered
                  : !limit.empty()           ? RowMatch::CountOnly
                                             : RowMatch::Multiset;
        return s;
    }

  private:
    struct Item {
        std::string Ours;
        std::string Theirs;
    };

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    static std::string Join(const std::vector<std::string>& parts, const char* separator) {
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
        return text;
    }

    std::vector<Item> SelectList(ExprOracleGenerator& expressions, bool distinct) {
        if (!distinct && Pick(0, 5) == 0) return {{"*", "*"}};
        static const char* columns[] = {"ID", "I", "W", "F", "S", "L"};
        std::vector<Item> items;
        for (int k = 0, n = Pick(1, 4); k < n; ++k) {
            // DISTINCT over computed floats could meet -0.0 against 0.0:
            // its items are columns.
            const int kind = distinct ? 0 : Pick(0, 5);
            if (kind <= 2) {
                const std::string column = columns[Pick(0, 5)];
                items.push_back({column, column});
            } else if (kind == 3) {
                OraclePair v = expressions.Value(1, true);
                items.push_back({v.Ours, v.Theirs});
            } else if (kind == 4) {
                OraclePair v = expressions.TextValue(1);
                items.push_back({v.Ours, v.Theirs});
            } else {
                static const char* pairs[][2] = {{"I", "W"}, {"I", "0"}, {"F", "-1"}, {"S", "'none'"}};
                const auto& p = pairs[Pick(0, 3)];
                items.push_back({std::string("ISNULL(") + p[0] + ", " + p[1] + ")",
                                 std::string("coalesce(") + p[0] + ", " + p[1] + ")"});
            }
        }
        return items;
    }

    // One to three conditions on parameters, run two or three times with new values.
    void AddParameters(OracleStatement& s, std::vector<std::string>& ours,
                       std::vector<std::string>& theirs) {
        s.Runs = Pick(2, 3);
        for (int k = 0, n = Pick(1, 3); k < n; ++k) {
            OracleParam p;
            p.Name = "P" + std::to_string(k + 1);
            static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
            const std::string op = ops[Pick(0, 5)];
            std::string column;
            if (Pick(0, 2) == 0) {
                column = "S";
                p.IsText = true;
                static const char* texts[] = {"abc", "ab", "b", "x1", "c"};
                for (int r = 0; r < s.Runs; ++r) p.Values.push_back(texts[Pick(0, 4)]);
            } else {
                column = Pick(0, 1) ? "I" : "W";
                for (int r = 0; r < s.Runs; ++r) p.Values.push_back(std::to_string(Pick(-3, 9)));
            }
            ours.push_back(column + " " + op + " :" + p.Name);
            const std::string fallback = op == "<>" ? "1" : "0";
            theirs.push_back("coalesce(" + column + " " + op + " :" + p.Name + ", " + fallback + ")");
            s.Params.push_back(std::move(p));
        }
    }

    std::mt19937_64 rng_;
    std::string ourTable_;
    std::string theirTable_;
};

}  // namespace qvx::testing::sql::oracle
