// Projection, filters, Locate, key search and ranges of the local cursor.
#include "engine/access/local_cursor.h"

#include "engine/foundation/exception.h"

namespace qvx {

namespace {

[[noreturn]] void RaiseNotBuilt(std::string_view operation) {
    throw EQVXException::CreateFmt(0, "%s: not built", std::string(operation));
}

}  // namespace

void TQVXLocalCursor::SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) {
    RaiseNotBuilt("SetProjection");
}

void TQVXLocalCursor::SetFilter(std::string_view, bool, bool) {
    RaiseNotBuilt("SetFilter");
}

void TQVXLocalCursor::ClearFilter() {
    RaiseNotBuilt("ClearFilter");
}

bool TQVXLocalCursor::Locate(const std::vector<std::string>&, std::span<TQVXVariant* const>, bool, bool) {
    RaiseNotBuilt("Locate");
}

bool TQVXLocalCursor::GotoKey(uint8_t) {
    RaiseNotBuilt("GotoKey");
}

void TQVXLocalCursor::CancelRange() {
    RaiseNotBuilt("CancelRange");
}

void TQVXLocalCursor::SetRange(uint8_t*, uint8_t*, int32_t, int32_t, bool, bool) {
    RaiseNotBuilt("SetRange");
}

void TQVXLocalCursor::SetFilterExpression(IQVXExpression*) {
    RaiseNotBuilt("SetFilterExpression");
}

bool TQVXLocalCursor::FindIndexByColumns(const std::vector<std::string>&, const std::vector<std::string>&, const std::vector<std::string>&, std::string&) {
    RaiseNotBuilt("FindIndexByColumns");
}

void TQVXLocalCursor::UnsupportedOperation1(int32_t, int32_t) {
    RaiseNotBuilt("UnsupportedOperation1");
}

}  // namespace qvx
