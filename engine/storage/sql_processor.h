// The abstract base of the processor that a query component uses to run SQL
// text with parameters. It keeps the parsed statements while only the
// parameter values change: ExecSQL compares one hash of all values with the
// hash of the previous run and rebinds only when they differ.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/sql_params.h"

namespace qvx {

class TQVXQuery;

class TQVXSQLProcessor {
  public:
    // Empty SQL and Params; ParseNeeded set, ParamsChanged clear.
    explicit TQVXSQLProcessor(TQVXQuery* query);
    virtual ~TQVXSQLProcessor() = default;
    TQVXSQLProcessor(const TQVXSQLProcessor&) = delete;
    TQVXSQLProcessor& operator=(const TQVXSQLProcessor&) = delete;

    // The base part, which the implementing processor calls first: clears
    // ParamsChanged; unless ParseNeeded, a parameter hash other than the last
    // run's calls RebindParams; keeps the hash; RowsAffected := 0. The
    // implementing processor then parses the text when ParseNeeded and runs it.
    virtual void ExecSQL();
    // The base part sets ParamsChanged; the implementing processor first binds
    // its prepared statements to the new values.
    virtual void RebindParams();

    void Execute() { ExecSQL(); }
    // Sets SQL from a zero-terminated text (nullptr for none).
    void SetSQL(const char* text);

    TQVXQuery* Query;  // the owning query component, not owned
    int64_t RowsAffected = 0;
    std::string SQL;
    std::unique_ptr<TQVXSQLParams> Params;
    int32_t ProcessorState = 0;  // the implementing processor's
    bool ParseNeeded = true;
    // Hash of the parameter values at the last execution (TQVXSQLParams::GetHash).
    int32_t ParamsHash = 0;
    bool ParamsChanged = false;
};

}  // namespace qvx
