// The SQL oracle's comparer: runs one statement in both engines (with each
// run's parameter values) and compares what they return: both refuse, or
// both return rows that match as the statement says (in order, as
// multisets, or only in number). Numbers match within a relative 1e-9,
// texts exactly, null only null; columns are compared by position.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/query_component.h"
#include "engine/sql/tests/sql_oracle_translator.h"
#include "platform/data/fields.h"
#include "platform/text/collation.h"

namespace qvx::testing::sql::oracle {

// Turns the answers of two SQL engines into one neutral form and describes where they differ.
// Compare sets one statement's text on the query component, prepares its counterpart in SQLite,
// then takes both through each run; RunOurs and RunTheirs build rows of cells, and Differ returns
// an empty string or a description. A refusal travels as data beside the rows, so the two sides'
// refusals can be weighed against each other. The collations must be registered on the connection
// before a statement that names them is prepared.
struct OracleCell {
    // The order of the kinds matters: RowBefore sorts by it, nulls first, then numbers, then
    // texts.
    enum Kind { Null, Number, Text } kind = Null;
    double number = 0;
    std::string text;

    // Kinds must agree before values are looked at. The tolerance grows with the larger number:
    // 1000000000 and 1000000000.5 match (tolerance about 1), while 0 and 1e-12 do not. The plain
    // equality is needed for equal infinities, whose difference is NaN.
    bool Matches(const OracleCell& o) const {
        if (kind != o.kind) return false;
        if (kind == Number)
            return number == o.number ||
                   std::fabs(number - o.number) <= 1e-9 * std::max(std::fabs(number), std::fabs(o.number));
        return kind == Null || text == o.text;
    }
    std::string Show() const {
        if (kind == Null) return "null";
        if (kind == Text) return "'" + text + "'";
        std::ostringstream out;
        // Twelve digits keep a mismatch visible: 1 and 1.00000001 fail the tolerance, yet the
        // stream's default six digits would print both as 1.
        out.precision(12);
        out << number;
        return out.str();
    }
};

using OracleRow = std::vector<OracleCell>;

// What one side returned: rows, or the text of its refusal.
struct OracleResult {
    std::vector<OracleRow> Rows;
    // When set, Differ ignores Rows, which may still hold what was fetched before the failure.
    std::optional<std::string> Error;
};

// Registers the collations the expression generator's SQLite forms name:
// this engine's collation service, case-sensitive (QVX) and not (QVXCI).
inline void RegisterOracleCollations(sqlite3* db) {
    // SQLite passes lengths with texts that need not end in a zero byte, so the views are built
    // from both. Whether case counts is read from the user pointer alone: null means it does.
    static auto compare = [](void* ci, int na, const void* a, int nb, const void* b) {
        return CollateAnsi(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                           std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)),
                           ci != nullptr);
    };
    sqlite3_create_collation(db, "QVX", SQLITE_UTF8, nullptr, compare);
    // The connection serves here only as a pointer that is not null; compare never reads through
    // it.
    sqlite3_create_collation(db, "QVXCI", SQLITE_UTF8, db, compare);
}

// Borrows the connection and the query component, so both must outlive it.
class OracleComparer {
  public:
    OracleComparer(sqlite3* db, TQVXQuery& query) : db_(db), query_(query) {}

    // Empty when both agree on every run; else what differs.
    std::string Compare(const OracleStatement& s) {
        std::string differences;
        query_.Close();
        query_.SetSQLText(s.Ours);
        sqlite3_stmt* stmt = nullptr;
        // Prepared once and reused by every run. A failure is kept and reported as a refusal in
        // each run, so it still agrees with a refusal on the other side.
        const int prepared = sqlite3_prepare_v2(db_, s.Theirs.c_str(), -1, &stmt, nullptr);
        for (int run = 0; run < s.Runs; ++run) {
            OracleResult ours = RunOurs(s, run);
            OracleResult theirs;
            if (prepared != SQLITE_OK)
                theirs.Error = sqlite3_errmsg(db_);
            else
                theirs = RunTheirs(stmt, s, run);
            const std::string d = Differ(ours, theirs, s.Match);
            if (!d.empty()) differences += "run " + std::to_string(run) + ": " + d + "\n";
        }
        // Also right after a failed prepare: stmt is then null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        query_.Close();
        return differences;
    }

  private:
    // Parameters, preparing, opening and fetching share one try block, so a standard exception at
    // any of these stages counts as a refusal.
    OracleResult RunOurs(const OracleStatement& s, int run) {
        OracleResult result;
        try {
            for (const OracleParam& p : s.Params) {
                TParam& param = query_.ParamByName(p.Name);
                if (p.IsText)
                    param.SetAsString(p.Values[static_cast<size_t>(run)]);
                else
                    param.SetAsInteger(std::stoi(p.Values[static_cast<size_t>(run)]));
            }
            // A later run skips this while the query still reports itself prepared, and so
            // exercises a prepared re-run with new values.
            if (!s.Params.empty() && !query_.Prepared()) query_.Prepare();
            query_.Open();
            for (query_.First(); !query_.Eof(); query_.Next()) {
                OracleRow row;
                for (int i = 0; i < query_.FieldCount(); ++i) row.push_back(CellOf(*query_.Fields()[i]));
                result.Rows.push_back(std::move(row));
            }
            query_.Close();
        } catch (const std::exception& e) {
            result.Error = e.what();
            // The exception may have skipped the Close above, and the next run sets parameters and
            // opens again.
            query_.Close();
        }
        return result;
    }

    OracleResult RunTheirs(sqlite3_stmt* stmt, const OracleStatement& s, int run) {
        OracleResult result;
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // before the new values.
        sqlite3_reset(stmt);
        for (const OracleParam& p : s.Params) {
            // SQLite counts the colon as part of the name: P1 is looked up as :P1.
            const int at = sqlite3_bind_parameter_index(stmt, (":" + p.Name).c_str());
            const std::string& v = p.Values[static_cast<size_t>(run)];
            if (p.IsText)
                sqlite3_bind_text(stmt, at, v.c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(stmt, at, std::stoll(v));
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            OracleRow row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                OracleCell cell;
                // SQLite types each value, not the column, so the kind is asked for every cell.
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_NULL: break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        cell.kind = OracleCell::Number;
                        cell.number = sqlite3_column_double(stmt, i);
                        break;
                    default:
                        cell.kind = OracleCell::Text;
                        cell.text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                        // An empty text is null in this engine.
                        if (cell.text.empty()) cell.kind = OracleCell::Null;
                        break;
                }
                row.push_back(std::move(cell));
            }
            result.Rows.push_back(std::move(row));
        }
        // The loop ends on any code but a row; only SQLITE_DONE means the result was read to its
        // end.
        if (rc != SQLITE_DONE) result.Error = sqlite3_errmsg(db_);
        return result;
    }

    static OracleCell CellOf(TField& field) {
        OracleCell cell;
        if (field.IsNull()) return cell;
        switch (field.DataType()) {
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftLargeint:
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                cell.kind = OracleCell::Number;
                cell.number = field.AsFloat();
                break;
            // Booleans become 1 or 0 because SQLite holds them as integers; any other kind would
            // fail Matches.
            case ftBoolean:
                cell.kind = OracleCell::Number;
                cell.number = field.AsBoolean() ? 1 : 0;
                break;
            default:
                cell.kind = OracleCell::Text;
                cell.text = field.AsString();
                break;
        }
        return cell;
    }

    static std::string Show(const std::vector<OracleRow>& rows) {
        std::string text;
        for (size_t r = 0; r < rows.size() && r < 12; ++r) {
            text += "(";
            for (size_t i = 0; i < rows[r].size(); ++i) text += (i ? ", " : "") + rows[r][i].Show();
            text += ") ";
        }
        // The number is the total, not the remainder: 150 rows print 12 and then "... 150 rows".
        if (rows.size() > 12) text += "... " + std::to_string(rows.size()) + " rows";
        return text;
    }

    static bool RowsMatch(const OracleRow& a, const OracleRow& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].Matches(b[i])) return false;
        return true;
    }

    // A total order of rows for the multiset comparison (numbers rounded, so
    // that rows equal within the tolerance sort together).
    static bool RowBefore(const OracleRow& a, const OracleRow& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            // Two nulls pass on to the next column, since their texts are both empty.
            if (a[i].kind != b[i].kind) return a[i].kind < b[i].kind;
            if (a[i].kind == OracleCell::Number) {
                // For example, 2 and 2.0000001 both become 2000000, so the next column decides.
                const double x = std::round(a[i].number * 1e6), y = std::round(b[i].number * 1e6);
                if (x != y) return x < y;
            } else if (a[i].text != b[i].text) {
                return a[i].text < b[i].text;
            }
        }
        return a.size() < b.size();
    }

    // Takes the results by non-const reference because the multiset case sorts them in place.
    static std::string Differ(OracleResult& ours, OracleResult& theirs, RowMatch match) {
        if (ours.Error || theirs.Error) {
            // The wording of the refusals is not compared.
            if (ours.Error && theirs.Error) return "";
            return ours.Error ? "only this engine refused: " + *ours.Error
                              : "only SQLite refused: " + *theirs.Error;
        }
        // Equal counts are also what lets the last loop index both sides with one r.
        if (ours.Rows.size() != theirs.Rows.size())
            return "row counts " + std::to_string(ours.Rows.size()) + " and " +
                   std::to_string(theirs.Rows.size()) + "\n  ours:   " + Show(ours.Rows) +
                   "\n  sqlite: " + Show(theirs.Rows);
        if (match == RowMatch::CountOnly) return "";
        // Sorting reduces the multiset case to a pairwise one: 2, 1, 2 and 1, 2, 2 agree, while 1,
        // 1, 2 and 1, 2, 2 differ at row 1. The row number and the rows shown then follow the
        // sorted order.
        if (match == RowMatch::Multiset) {
            std::sort(ours.Rows.begin(), ours.Rows.end(), RowBefore);
            std::sort(theirs.Rows.begin(), theirs.Rows.end(), RowBefore);
        }
        for (size_t r = 0; r < ours.Rows.size(); ++r)
            if (!RowsMatch(ours.Rows[r], theirs.Rows[r]))
                return "row " + std::to_string(r) + " differs\n  ours:   " + Show(ours.Rows) +
                       "\n  sqlite: " + Show(theirs.Rows);
        return "";
    }

    sqlite3* db_;
    TQVXQuery& query_;
};

}  // namespace qvx::testing::sql::oracle
