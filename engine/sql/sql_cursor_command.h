// TQVXSQLCursorCommand: the base of the statements that produce a result set
// through an operator tree (SELECT blocks and set expressions). It builds
// the tree (BuildAO), locks its tables for the execution, runs the root into
// its result and keeps tree and result until it runs again or goes.
//
// A re-run of a prepared statement uses the tree again (the nodes reset
// their results themselves, as they hold parameters); any other execution
// builds a new tree. The tables are unlocked after every execution, also a
// failed one, unless the caller asked to keep them locked for reading the
// result (KeepTablesLocked); it then unlocks them itself (UnlockTables).
#pragma once

#include <memory>
#include <string>

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXAO;

class TQVXSQLCursorCommand : public TQVXSQLCommand {
  public:
    TQVXSQLCursorCommand(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLCursorCommand() override;

    // Adopts the tree root's parameter nodes (once), then binds them.
    void BindParams(const TQVXSQLParams& params) override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;
    TQVXCursor* GetResultCursor() override;
    TQVXDataSet* GetResultDataset() override;

    // Hooks a set operation forwards to its blocks; a single block has no use for them.
    virtual void PrepareBlocks(TQVXQuery*) {}
    virtual void FinishBlocks(TQVXQuery*) {}
    virtual std::unique_ptr<TQVXAO> BuildAO(TQVXQuery* query) = 0;

    TQVXAO* Root() const { return root_.get(); }
    // Releases the locks a successful execution kept (KeepTablesLocked).
    void UnlockTables();

    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool RequestLive = false;
    bool KeepTablesLocked = false;

  private:
    std::unique_ptr<TQVXAO> root_;
    TQVXQuery* builtFor_ = nullptr;
};

}  // namespace qvx
