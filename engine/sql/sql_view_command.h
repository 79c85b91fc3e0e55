// TQVXSQLViewCommand: the base of UPDATE and DELETE. Each rewrites its own
// tokens into SELECT * FROM [MEMORY] table [WHERE ...] and runs that block
// with RequestLive, so that its result (the view) is the target table
// itself, filtered by the WHERE condition; the statement then changes the
// view. A block whose result would be a copy (anything but one table with
// a condition or an order an index serves) is refused before any row
// changes: changing a copy would report rows and leave the table as it was.
//
// The block's parameter nodes join the command's list at its first
// execution; a command without parameters parses again for every run.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXDataSet;
class TQVXSQLSelect;

class TQVXSQLViewCommand : public TQVXSQLCommand {
  public:
    TQVXSQLViewCommand(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLViewCommand() override;

    void BindParams(const TQVXSQLParams& params) override;

    // The rewritten block; parsed from the lexer's first token.
    std::unique_ptr<TQVXSQLSelect> Block;

  protected:
    // Replaces the tokens [0, end) by the tokens of head (its last token
    // renamed to tableName when that is not empty), goes back to the first
    // token and parses the block.
    void ParseBlockReplacing(int32_t end, const char* head, const std::string& tableName);
    // Runs the block live and returns the view; 11393 for a copy.
    TQVXDataSet& RunView(TQVXQuery* query, bool& readOnly);
    // The block goes unless the command is kept for re-runs.
    void FinishView();
};

// Holds the view's IRW lock for one change; released also after a failure.
class TQVXIRWLockGuard {
  public:
    TQVXIRWLockGuard(TQVXDataSet& view, int32_t lockCode, int32_t unlockCode);
    ~TQVXIRWLockGuard();
    TQVXIRWLockGuard(const TQVXIRWLockGuard&) = delete;
    TQVXIRWLockGuard& operator=(const TQVXIRWLockGuard&) = delete;

  private:
    TQVXDataSet& view_;
    int32_t unlockCode_;
};

}  // namespace qvx
