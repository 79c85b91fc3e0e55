/*
 * Holds the lock and file options that a session is given, and hands them over through reference
 * parameters. Values set one at a time pass a range check in their setter, whereas SetOptions and
 * Assign store them unchecked, so a getter can return a number its setter would not have stored.
 */
#include "engine/access/database_settings.h"

#include <algorithm>

#include "engine/foundation/constants.h"

namespace qvx {

void TQVXLockParamsEditor::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXLockParamsEditor*>(&source);
    if (!other) return TPersistent::Assign(source);
    retryCount_ = other->retryCount_;
    delay_ = other->delay_;
}

void TQVXLockParamsEditor::SetRetryCount(int32_t value) {
    if (value > 0) retryCount_ = value;
}

void TQVXLockParamsEditor::SetDelay(int32_t value) {
    // Unlike the retry count, 0 is accepted here.
    if (value >= 0) delay_ = value;
}

void TQVXLockParamsEditor::GetLockParams(int32_t& retryCount, int32_t& delay) const {
    retryCount = retryCount_;
    delay = delay_;
}

TQVXOptionsEditor::TQVXOptionsEditor()
    : maxSessionCount_(std::min(kDefaultMaxSessionCount, kMaxMaxSessionCount)) {}

void TQVXOptionsEditor::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TQVXOptionsEditor*>(&source);
    if (!other) return TPersistent::Assign(source);
    // GetOptions writes straight into this editor's fields. A page size of 64 that came in through
    // SetOptions is therefore copied as 64, not raised to 128.
    other->GetOptions(maxSessionCount_, pageSize_, extentPageCount_, randomSearchRetryCount_);
}

void TQVXOptionsEditor::SetMaxSessionCount(int32_t value) {
    maxSessionCount_ = std::clamp(value, 1, kMaxMaxSessionCount);
}

void TQVXOptionsEditor::SetPageSize(int32_t value) {
    // Only the range is enforced: 100 becomes 128, but 5000 stays 5000 and is not rounded to a
    // power of two.
    pageSize_ = std::clamp(value, kMinPageSize, kMaxPageSize);
}

void TQVXOptionsEditor::SetExtentPageCount(int32_t value) {
    extentPageCount_ = std::clamp(value, kMinExtentPageCount, kMaxExtentPageCount);
}

void TQVXOptionsEditor::SetRandomSearchRetryCount(int32_t value) {
    randomSearchRetryCount_ = std::clamp(value, 1, kMaxRandomSearchRetryCount);
}

void TQVXOptionsEditor::GetOptions(int32_t& maxSessionCount, int32_t& pageSize,
                                   int32_t& extentPageCount,
                                   int32_t& randomSearchRetryCount) const {
    maxSessionCount = maxSessionCount_;
    pageSize = pageSize_;
    extentPageCount = extentPageCount_;
    randomSearchRetryCount = randomSearchRetryCount_;
}

// All four parameters have the same type, so swapped arguments would compile unnoticed; keep the
// order the same as in GetOptions.
void TQVXOptionsEditor::SetOptions(int32_t maxSessionCount, int32_t pageSize,
                                   int32_t extentPageCount, int32_t randomSearchRetryCount) {
    maxSessionCount_ = maxSessionCount;
    pageSize_ = pageSize;
    extentPageCount_ = extentPageCount;
    randomSearchRetryCount_ = randomSearchRetryCount;
}

}  // namespace qvx
