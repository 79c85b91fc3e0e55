// The abstract base of the processor that a query component uses to run SQL
// text with parameters. It keeps the parsed statements while only the
// parameter values change: ExecSQL rebinds them only when the values differ
// from those of the previous run. A hash of all values decides quickly; equal
// hashes are confirmed by comparing the values themselves, so two different
// sets of values that hash alike still rebind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/sql_params.h"

namespace qvx {

class TQVXCursor;
class TQVXQuery;

class TQVXSQLProcessor {
  public:
    // Empty SQL and Params; ParseNeeded set, ParamsChanged clear.
    explicit TQVXSQLProcessor(TQVXQuery* query);
    virtual ~TQVXSQLProcessor();
    TQVXSQLProcessor(const TQVXSQLProcessor&) = delete;
    TQVXSQLProcessor& operator=(const TQVXSQLProcessor&) = delete;

    // The base part, which the implementing processor calls first: clears
    // ParamsChanged; unless ParseNeeded, values other than the last run's
    // call RebindParams; keeps the values; RowsAffected := 0. The
    // implementing processor then parses the text when ParseNeeded, runs it
    // and returns the result cursor of its last command that has one (the
    // processor keeps it; nullptr when none). The base returns nullptr.
    virtual TQVXCursor* ExecSQL();
    // The base part sets ParamsChanged; the implementing processor first binds
    // its prepared statements to the new values.
    virtual void RebindParams();

    // Runs without returning a cursor.
    void Execute() { ExecSQL(); }
    // Sets SQL from a zero-terminated text (nullptr for none); nothing is parsed.
    void SetSQL(const char* text);

    TQVXQuery* Query;  // the owning query component, not owned
    bool ReadOnly = false;     // out: the last result is read-only
    bool RequestLive = false;  // in: a live (editable) result is asked for
    bool InMemory = false;     // in: tables named without database are in memory
    int64_t RowsAffected = 0;
    std::string SQL;
    std::unique_ptr<TQVXSQLParams> Params;
    int32_t ProcessorState = 0;  // the implementing processor's
    bool ParseNeeded = true;
    // Hash of the parameter values at the last execution (TQVXSQLParams::GetHash).
    int32_t ParamsHash = 0;
    bool ParamsChanged = false;

  private:
    // Whether Params holds other values (or names) than the last run kept.
    bool ValuesDifferFromLastRun() const;
    void KeepValuesOfThisRun();

    // Copies of the parameters of the last execution, in list order.
    std::vector<std::unique_ptr<TQVXSQLParam>> lastValues_;
};

}  // namespace qvx
