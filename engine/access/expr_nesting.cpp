/*
 * Keeps a per-thread count of nesting levels. A level object adds to the count when built or
 * deepened and gives back what it took when destroyed, so the count stays right when an exception
 * unwinds the stack.
 */
#include "engine/access/expr_nesting.h"

#include "engine/foundation/exception.h"

namespace qvx {

namespace {

constexpr int32_t kNestedTooDeeply = 30143;

thread_local int32_t tNestingDepth = 0;

bool Room(int32_t levels) {
    // With the limit of 500, a request for 8 levels passes up to a depth of 492.
    return tNestingDepth <= kMaxNestingDepth - levels;
}

}  // namespace

TQVXNestingLevel::TQVXNestingLevel(int32_t line, int32_t column) {
    Deepen(line, column);
}

TQVXNestingLevel::TQVXNestingLevel(int32_t levels) {
    if (!Room(levels))
        throw EQVXException::CreateFmt(kNestedTooDeeply,
                                       "Expression nested too deeply (more than %d levels)",
                                       kMaxNestingDepth);
    tNestingDepth += levels;
    taken_ = levels;
}

TQVXNestingLevel::~TQVXNestingLevel() {
    tNestingDepth -= taken_;
}

void TQVXNestingLevel::Deepen(int32_t line, int32_t column) {
    // Raising before either count changes keeps the two in step.
    if (!Room(1))
        throw EQVXException::CreateFmt(
            kNestedTooDeeply,
            "Expression nested too deeply (more than %d levels) at line %d, column %d",
            kMaxNestingDepth, line, column);
    ++tNestingDepth;
    ++taken_;
}

}  // namespace qvx
