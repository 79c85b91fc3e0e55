/*
 * Looks each statement word up once and keeps the resulting indexes in one shared structure. The
 * lookups run on the first call, inside a static local that C++ initialises exactly once even when
 * threads arrive together; later calls return the same constant object.
 */
#include "engine/sql/sql_words.h"

#include "engine/foundation/constants.h"

namespace qvx {

const TQVXStatementWords& StatementWords() {
    static const TQVXStatementWords words = [] {
        auto w = [](const char* text) { return FindSQLReservedWord(text); };
        // The braces zero every member, so a word added to the struct but not assigned below would
        // silently be compared as index 0.
        TQVXStatementWords s{};
        s.ALL = w("ALL");
        s.ALTER = w("ALTER");
        s.AS = w("AS");
        s.ASC = w("ASC");
        s.BY = w("BY");
        s.COMMIT = w("COMMIT");
        s.CREATE = w("CREATE");
        s.DELETE = w("DELETE");
        s.DESC = w("DESC");
        s.DISTINCT = w("DISTINCT");
        s.DROP = w("DROP");
        s.FROM = w("FROM");
        s.INDEX = w("INDEX");
        s.INSERT = w("INSERT");
        s.INTO = w("INTO");
        s.MEMORY = w("MEMORY");
        s.NOCASE = w("NOCASE");
        s.ORDER = w("ORDER");
        s.PASSWORD = w("PASSWORD");
        s.RENAME = w("RENAME");
        s.ROLLBACK = w("ROLLBACK");
        s.SELECT = w("SELECT");
        s.START = w("START");
        s.TABLE = w("TABLE");
        s.TOP = w("TOP");
        s.UNIQUE = w("UNIQUE");
        s.UPDATE = w("UPDATE");
        s.WHERE = w("WHERE");
        return s;
    }();
    return words;
}

}  // namespace qvx
