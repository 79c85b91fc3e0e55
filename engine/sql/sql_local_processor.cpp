#include "engine/sql/sql_local_processor.h"

#include "engine/access/expr_nesting.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/storage/cursor.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_dispatch.h"

namespace qvx {

TQVXLocalSQLProcessor::TQVXLocalSQLProcessor(TQVXQuery* query) : TQVXSQLProcessor(query) {}

TQVXLocalSQLProcessor::~TQVXLocalSQLProcessor() {
    FreeCommands();
}

std::unique_ptr<TQVXSQLProcessor> NewLocalSQLProcessor(TQVXQuery* query) {
    return std::make_unique<TQVXLocalSQLProcessor>(query);
}

TQVXCursor* TQVXLocalSQLProcessor::ExecSQL() {
    // A statement that runs while another runs (a sub-query) nests here.
    TQVXNestingLevel level(kNestedStatementLevels);
    TQVXSQLProcessor::ExecSQL();
    // Sub-queries run once per execution: a new one runs them again.
    Params->BeginRun();
    try {
        return ParseNeeded ? ParseAndRun() : RunPrepared();
    } catch (...) {
        FreeCommands();
        ParseNeeded = true;
        throw;
    }
}

void TQVXLocalSQLProcessor::RebindParams() {
    for (auto& command : commands_) command->BindParams(*Params);
    TQVXSQLProcessor::RebindParams();
}

TQVXCursor* TQVXLocalSQLProcessor::ParseAndRun() {
    // The previous execution's commands (and the result they own) go now.
    FreeCommands();
    const bool withParams = Params->GetCount() > 0;
    TQVXCursor* result = nullptr;
    std::unique_ptr<TQVXSQLCommand> resultOwner;
    TQVXLexer lexer(SQL, Params.get());
    while (lexer.GetNextCommand()) {
        std::unique_ptr<TQVXSQLCommand> command = ParseCommand(lexer, Query, Params.get());
        command->Execute(Query, true, RequestLive, ReadOnly);
        TQVXCursor* before = result;
        CollectCommandResult(*command, result);
        if (withParams) {
            commands_.push_back(std::move(command));
        } else if (result != before) {
            // This command owns the result now; the previous owner goes.
            resultOwner = std::move(command);
        }
        // Without parameters any other command goes as soon as it ran.
    }
    if (withParams) {
        prepared_ = true;
        ParseNeeded = false;
    } else if (resultOwner) {
        commands_.push_back(std::move(resultOwner));
    }
    return result;
}

TQVXCursor* TQVXLocalSQLProcessor::RunPrepared() {
    RowsAffected = 0;
    TQVXCursor* result = nullptr;
    for (auto& command : commands_) {
        command->Run(Query, RequestLive, ReadOnly);
        CollectCommandResult(*command, result);
    }
    return result;
}

void TQVXLocalSQLProcessor::CollectCommandResult(TQVXSQLCommand& command, TQVXCursor*& result) {
    RowsAffected += command.RowsAffected;
    TQVXCursor* cursor = command.GetResultCursor();
    if (cursor == nullptr) return;
    cursor->SetToBegin();
    result = cursor;
}

void TQVXLocalSQLProcessor::FreeCommands() noexcept {
    // From the last to the first: a later command may read an earlier one's result.
    while (!commands_.empty()) {
        try {
            commands_.pop_back();
        } catch (...) {
        }
    }
    prepared_ = false;
}

}  // namespace qvx
