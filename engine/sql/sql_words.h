// The reserved words the statement parsers read, by their index in the
// engine's reserved-word table (words are matched by index, never by text).
#pragma once

namespace qvx {

struct TQVXStatementWords {
    int ALL, ALTER, AS, ASC, BY, COMMIT, CREATE, DELETE, DESC, DISTINCT, DROP, FROM, INDEX,
        INSERT, INTO, MEMORY, NOCASE, ORDER, PASSWORD, RENAME, ROLLBACK, SELECT, START, TABLE,
        TOP, UNIQUE, UPDATE, WHERE;
};

const TQVXStatementWords& StatementWords();

}  // namespace qvx
