// TQVXSQLUnion: a set expression of SELECT blocks, the statement every SELECT
// text becomes. Here it holds exactly one block (a plain SELECT): its INTO
// target, result and tree are the block's.
#pragma once

#include <memory>

#include "engine/sql/sql_cursor_command.h"

namespace qvx {

class TQVXSQLSelect;

class TQVXSQLUnion : public TQVXSQLCursorCommand {
  public:
    TQVXSQLUnion(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLUnion() override;

    void Parse() override;
    std::unique_ptr<TQVXAO> BuildAO(TQVXQuery* query) override;

    TQVXSQLSelect* Block() const { return block_.get(); }

  private:
    std::unique_ptr<TQVXSQLSelect> block_;
};

}  // namespace qvx
