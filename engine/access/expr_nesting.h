// How deep the recursive parsers of conditions, values and statements may
// nest on one thread. Every production through which a part of the grammar
// can hold itself (a condition or value in parentheses, a function's
// argument, a sub-query, a table reference in parentheses, a joined table, a
// query expression in parentheses) takes a level while it runs, and so does
// each step of a chain that builds its node over the one before it (the
// term operators, joins, the set operations), since the trees they build are
// evaluated and freed by recursion too. Chains whose operands one node holds
// side by side (AND, OR, "+", "||", an IN list) take no level for their
// length. Every run of a statement takes
// several levels at once, for the stack its preparation and opening take: a
// sub-query, which runs while its statement runs, nests on top of it.
//
// The count is the thread's, shared by the parsers: a statement inside a
// condition inside a statement counts on top of its caller's levels. Past
// the limit the parse raises 30143 instead of running out of stack. At the
// limit the parsers and the trees they build take well under 1 MB of stack,
// with the address checker's larger frames included: a wide margin on the
// smallest stack a thread is given by default.
#pragma once

#include <cstdint>

namespace qvx {

inline constexpr int32_t kMaxNestingDepth = 500;
inline constexpr int32_t kNestedStatementLevels = 8;

class TQVXNestingLevel {
  public:
    // Holds no level until Deepen.
    TQVXNestingLevel() = default;
    // Takes one level for the production that starts at (line, column).
    TQVXNestingLevel(int32_t line, int32_t column);
    // Takes the levels of a statement's run (kNestedStatementLevels).
    explicit TQVXNestingLevel(int32_t levels);
    ~TQVXNestingLevel();
    TQVXNestingLevel(const TQVXNestingLevel&) = delete;
    TQVXNestingLevel& operator=(const TQVXNestingLevel&) = delete;

    // One level more, held until this object ends: a chain's next step at
    // (line, column), whose node stands over the chain so far.
    void Deepen(int32_t line, int32_t column);

  private:
    int32_t taken_ = 0;
};

}  // namespace qvx
