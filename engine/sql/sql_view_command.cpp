/*
 * Swaps the leading tokens of the statement for a SELECT head, lets a TQVXSQLSelect parse the
 * result, and hands that block's dataset to the caller for changing. ParseBlockReplacing has to
 * run first, since it creates the Block that RunView dereferences unchecked; FinishView comes
 * last. Command and block work on the same lexer and token vector, so each has to take up the
 * position the other left.
 */
#include "engine/sql/sql_view_command.h"

#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"
#include "engine/sql/sql_select.h"

namespace qvx {

TQVXSQLViewCommand::TQVXSQLViewCommand(TQVXLexer* lexer, TQVXQuery* query,
                                       const TQVXSQLParams* params)
    : TQVXSQLCommand(lexer, query, params) {}

TQVXSQLViewCommand::~TQVXSQLViewCommand() = default;

void TQVXSQLViewCommand::BindParams(const TQVXSQLParams& params) {
    TQVXSQLCommand::BindParams(params);
    if (Block) Block->BindParams(params);
}

void TQVXSQLViewCommand::ParseBlockReplacing(int32_t end, const char* headText,
                                             const std::string& tableName) {
    // The new tokens are made by the lexer itself, so their kinds and word
    // indexes are exactly those of typed text.
    TQVXLexer words(headText);
    words.GetNextCommand();
    TTokens head = words.Command().Tokens;
    if (!tableName.empty()) {
        head.back().Text = tableName;
        head.back().TokenType = tktBracketedString;  // any name, also a reserved word
        head.back().ReservedWordIndex = kAnyReservedWord;
    }
    // Taken before the erase below. The new head tokens get the current token's position, so a
    // message about one of them points into the typed statement and not into headText.
    const int32_t line = Token.Line;
    const int32_t column = Token.Column;
    for (TToken& t : head) {
        t.Line = line;
        t.Column = column;
    }
    TTokens& tokens = Lexer->Command().Tokens;
    tokens.erase(tokens.begin(), tokens.begin() + end);
    tokens.insert(tokens.begin(), head.begin(), head.end());
    Lexer->GotoToken(0, Token);
    Block = std::make_unique<TQVXSQLSelect>(Lexer, Query, Params);
    Block->Parse();
    // The block's parser has moved the shared lexer on; this brings the command's own Token up to
    // where the block stopped.
    GetCurrentToken();
}

TQVXDataSet& TQVXSQLViewCommand::RunView(TQVXQuery* query, bool& readOnly) {
    Block->ReRun = ReRun;
    bool copy = false;
    Block->Execute(query, true, true, copy);
    TQVXDataSet* view = Block->GetResultDataset();
    // The copy flag is Execute's read-only output, so a result that is not the live table is
    // refused here.
    if (view == nullptr || copy)
        throw EQVXException(11393, "Error - operation is not supported");
    (void)readOnly;
    return *view;
}

void TQVXSQLViewCommand::FinishView() {
    if (Params == nullptr || Params->GetCount() == 0) Block.reset();
}

TQVXIRWLockGuard::TQVXIRWLockGuard(TQVXDataSet& view, int32_t lockCode, int32_t unlockCode)
    : view_(view), unlockCode_(unlockCode) {
    view_.Cursor()->LockTableInIRWMode(lockCode);
}

TQVXIRWLockGuard::~TQVXIRWLockGuard() {
    try {
        // A destructor is noexcept by default, so an exception leaving it would end the program,
        // also while another error is unwinding.
        view_.Cursor()->UnlockTableInIRWMode(unlockCode_);
    } catch (...) {
    }
}

}  // namespace qvx
