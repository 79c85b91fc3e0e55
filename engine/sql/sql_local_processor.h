// TQVXLocalSQLProcessor: the SQL processor a query component runs its text
// with. It splits the text into commands at ";" (empty commands are passed
// over), dispatches, parses and runs each in turn, adds up the rows affected
// and hands back the result cursor of the last command that has one.
//
// Commands and their results:
// - With parameters, the parsed commands stay in the prepared list; later
//   executions rebind the values (by name) and re-run them without parsing.
// - Without parameters the text is parsed anew on every execution. The
//   command that owns the returned result is kept until the next execution
//   (or until the processor goes); other commands are freed once they ran.
//   So "SELECT ...; START TRANSACTION" returns the SELECT's cursor, still
//   alive while the query reads it.
// - Any failure frees every command and makes the next execution parse the
//   text anew; commands that ran before it are not undone.
#pragma once

#include <memory>
#include <vector>

#include "engine/storage/sql_processor.h"

namespace qvx {

class TQVXSQLCommand;

class TQVXLocalSQLProcessor : public TQVXSQLProcessor {
  public:
    explicit TQVXLocalSQLProcessor(TQVXQuery* query);
    ~TQVXLocalSQLProcessor() override;

    TQVXCursor* ExecSQL() override;
    void RebindParams() override;
    // Frees every command; a failure while freeing one does not stop the others.
    void FreeCommands() noexcept;

    // The prepared commands (with parameters) or the kept one (without).
    int32_t CommandCount() const { return static_cast<int32_t>(commands_.size()); }
    TQVXSQLCommand* Command(int32_t i) const { return commands_.at(static_cast<size_t>(i)).get(); }

  private:
    TQVXCursor* ParseAndRun();
    TQVXCursor* RunPrepared();
    // Adds the command's rows affected; its result cursor, when it has one,
    // is put before its first record and becomes the one to return.
    void CollectCommandResult(TQVXSQLCommand& command, TQVXCursor*& result);

    std::vector<std::unique_ptr<TQVXSQLCommand>> commands_;
    bool prepared_ = false;  // commands_ is the prepared list
};

// The factory the query component calls (registered at engine start).
std::unique_ptr<TQVXSQLProcessor> NewLocalSQLProcessor(TQVXQuery* query);

}  // namespace qvx
