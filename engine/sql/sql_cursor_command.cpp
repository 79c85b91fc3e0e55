/*
 * Runs a result-producing statement through its operator tree: build or reuse the tree, lock its
 * tables, set an INTO target if there is one, execute the root and settle whether the result is
 * read-only. The tree owns the result, so cursors and datasets handed out from here end with it.
 */
#include "engine/sql/sql_cursor_command.h"

#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_cursor_scan.h"

namespace qvx {

TQVXSQLCursorCommand::TQVXSQLCursorCommand(TQVXLexer* lexer, TQVXQuery* query,
                                           const TQVXSQLParams* params)
    : TQVXSQLCommand(lexer, query, params), RequestLive(query != nullptr && query->RequestLive()) {}

TQVXSQLCursorCommand::~TQVXSQLCursorCommand() = default;

void TQVXSQLCursorCommand::BindParams(const TQVXSQLParams& params) {
    // Collected once per tree; Execute clears the flag when it replaces the tree.
    if (!HasParamNodeList && root_) {
        ParamNodes.clear();
        root_->CollectParamNodesInto(ParamNodes);
        HasParamNodeList = true;
    }
    TQVXSQLCommand::BindParams(params);
}

void TQVXSQLCursorCommand::Execute(TQVXQuery* query, bool materialize, bool requestLive,
                                   bool& readOnly) {
    RowsAffected = 0;
    RequestLive = requestLive;
    if (ReRun && root_) {
        root_->SetReExecution(true);
    } else {
        root_.reset();
        // The collected parameter nodes belong to the tree just dropped, so the list must go with
        // it or BindParams would write through dangling pointers.
        HasParamNodeList = false;
        ParamNodes.clear();
        root_ = BuildAO(query);
        builtFor_ = query;
    }
    try {
        root_->LockTables();
    } catch (...) {
        // Without a tree, the next run builds a new one even when it is a re-run.
        root_.reset();
        throw;
    }
    // Unlocks on every way out below; exceptions are swallowed because one leaving a destructor
    // would end the program.
    struct Unlock {
        TQVXAO* root;
        ~Unlock() {
            try {
                if (root) root->UnlockTables();
            } catch (...) {
            }
        }
    } unlock{root_.get()};
    if (!IntoTableName.empty()) {
        std::string database = IntoDatabaseName;
        if (!MemoryTable && database.empty() && query != nullptr) database = query->DatabaseName();
        const bool inMemory = MemoryTable || (query != nullptr && query->InMemory());
        root_->SetIntoTable(inMemory, IntoTableName, database);
    }
    root_->Execute(materialize);
    if (materialize) {
        TQVXLocalCursor* cursor = root_->ResultCursor();
        if (cursor != nullptr) {
            readOnly = requestLive ? cursor->IsTemporaryTable() : true;
            cursor->ReadOnly = readOnly;
            // A table handed on as the result is read by the query through
            // its filter, under the table's lock.
            RunFilterSubQueriesAhead(*cursor);
        }
    }
    // Reached after success alone, so a failed execution still unlocks.
    if (KeepTablesLocked) unlock.root = nullptr;
}

void TQVXSQLCursorCommand::UnlockTables() {
    if (root_) root_->UnlockTables();
}

TQVXCursor* TQVXSQLCursorCommand::GetResultCursor() {
    return root_ ? root_->ResultCursor() : nullptr;
}

TQVXDataSet* TQVXSQLCursorCommand::GetResultDataset() {
    TQVXDataSet* dataSet = root_ ? root_->ResultDataSet() : nullptr;
    // Handed on to be read or changed through its fields.
    if (dataSet != nullptr) dataSet->MakeDeferredFields();
    return dataSet;
}

}  // namespace qvx
