/*
 * Deletes rows by parsing the statement as a SELECT and emptying the view it yields. Execute picks
 * between one batch call and a loop over records, depending on the database's delete handlers, and
 * a local guard calls FinishView on either path, also when a step throws.
 */
#include "engine/sql/sql_delete.h"

#include "engine/access/database_component.h"
#include "engine/access/dataset_component.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/sql/sql_select.h"

namespace qvx {

void TQVXSQLDelete::Parse() {
    // DELETE FROM ... reads as SELECT * FROM ...
    const TToken start = Token;
    ParseBlockReplacing(1, "SELECT *", std::string());
    if (Block == nullptr || (AtEnd() && Lexer->GetTokenIndex() == 0))
        throw EQVXException::CreateFmt(30224,
                                       kSqlUnexpectedEnd,
                                       start.Line, start.Column);
}

void TQVXSQLDelete::Execute(TQVXQuery* query, bool, bool, bool& readOnly) {
    RowsAffected = 0;
    struct Finish {
        TQVXSQLDelete* self;
        ~Finish() { self->FinishView(); }
    } finish{this};
    TQVXDataSet& view = RunView(query, readOnly);
    TQVXDatabase* database = view.Database();
    const bool byRecord =
        database != nullptr && (database->BeforeDeleteRecord || database->AfterDeleteRecord);
    if (!byRecord) {
        // Counted first, because the rows are gone after BatchDelete.
        RowsAffected = view.RecordCount();
        view.BatchDelete();
        return;
    }
    view.EventSender = query;
    TQVXIRWLockGuard lock(view, 10679, 10680);
    view.First();
    // There is no step to the next record: the loop relies on Delete itself to bring up the
    // following one.
    while (!view.Eof() && !view.IsEmpty()) {
        view.Delete();
        ++RowsAffected;
    }
}

}  // namespace qvx
