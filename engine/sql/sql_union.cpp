#include "engine/sql/sql_union.h"

#include "engine/sql/ao_base.h"
#include "engine/sql/sql_select.h"

namespace qvx {

TQVXSQLUnion::TQVXSQLUnion(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : TQVXSQLCursorCommand(lexer, query, params) {}

TQVXSQLUnion::~TQVXSQLUnion() = default;

void TQVXSQLUnion::Parse() {
    block_ = std::make_unique<TQVXSQLSelect>(Lexer, Query, Params);
    block_->Parse();
    GetCurrentToken();
    IntoTableName = block_->IntoTableName;
    IntoDatabaseName = block_->IntoDatabaseName;
    MemoryTable = block_->MemoryTable;
}

std::unique_ptr<TQVXAO> TQVXSQLUnion::BuildAO(TQVXQuery* query) {
    block_->RequestLive = RequestLive;
    return block_->BuildAO(query);
}

}  // namespace qvx
