// Conditions on one index: whether a record's key satisfies one, and the
// intersection of the conditions a search puts on the same index (one
// condition absorbing another, or a pair no key can satisfy).
#include "engine/storage/index_conditions.h"

#include <algorithm>

#include "engine/storage/index_manager.h"

namespace qvx {
namespace {

// The outcomes of intersecting two conditions on one index.
enum class Outcome { Keep, Existing, New, Shorter, Longer, LongerAsEqual, Contradiction };

// Existing's kind against New's kind, for the sign of the key comparison c
// (over the shorter key). existingLonger / newLonger: that condition's key
// covers the larger column count (both do when the counts are equal).
Outcome Intersect(uint8_t existingKind, uint8_t newKind, int32_t c, bool existingLonger,
                  bool newLonger, bool equalCounts) {
    using enum Outcome;
    // c compares Existing's key with New's, so s is 0 when Existing's key sorts before New's, 1
    // when the shared columns match and 2 when it sorts after. Swapping the operands would reverse
    // every range case below.
    const int s = c < 0 ? 0 : c == 0 ? 1 : 2;
    // With equal counts both conditions count as shorter and as longer, so a test for strictly
    // shorter has to be written as !existingLonger or !newLonger.
    const bool existingShorter = !existingLonger || equalCounts;
    const bool newShorter = !newLonger || equalCounts;
    // The kinds of index conditions stay below 8, so multiplying one by 8 gives each ordered pair
    // its own case label.
    switch (existingKind * 8 + newKind) {
        case sckEqual * 8 + sckEqual:
            // The longer equality implies the shorter: a = 5 with (a, b) = (5, 3) leaves (a, b) =
            // (5, 3).
            return s == 1 ? Longer : Contradiction;
        // An equality on a shorter key than the strict bound's leaves room for
        // records on both sides of it: no contradiction then.
        case sckEqual * 8 + sckLess:
            return s == 0 ? Existing : s == 1 && !existingLonger ? Keep : Contradiction;
        case sckEqual * 8 + sckGreater:
            return s == 2 ? Existing : s == 1 && !existingLonger ? Keep : Contradiction;
        case sckEqual * 8 + sckLessOrEqual:
            return s == 0 ? Existing : s == 1 ? (existingLonger ? Existing : Keep) : Contradiction;
        case sckEqual * 8 + sckGreaterOrEqual:
            return s == 2 ? Existing : s == 1 ? (existingLonger ? Existing : Keep) : Contradiction;

        case sckLess * 8 + sckEqual:
            return s == 2 ? New : s == 1 && !newLonger ? Keep : Contradiction;
        case sckLess * 8 + sckLess:
            // On a shared prefix the shorter strict bound is the tighter one: (5, 1) passes (a, b)
            // < (5, 3) but fails a < 5, so a < 5 replaces both.
            return s == 0 ? Existing : s == 1 ? Shorter : New;
        case sckLess * 8 + sckGreater:
            return s == 2 ? Keep : Contradiction;
        case sckLess * 8 + sckLessOrEqual:
            return s == 2 ? New : Existing;
        case sckLess * 8 + sckGreaterOrEqual:
            // a < 5 excludes everything from (5, 3) upwards, a contradiction, while (a, b) < (5,
            // 3) with a >= 5 still admits (5, 1), so both stay.
            return s == 0 ? Contradiction : s == 1 && existingShorter ? Contradiction : Keep;

        case sckGreater * 8 + sckEqual:
            return s == 0 ? New : s == 1 && !newLonger ? Keep : Contradiction;
        case sckGreater * 8 + sckLess:
            return s == 0 ? Keep : Contradiction;
        case sckGreater * 8 + sckGreater:
            return s == 0 ? New : s == 1 ? Shorter : Existing;
        case sckGreater * 8 + sckLessOrEqual:
            return s == 0                      ? Keep
                   : s == 1 && existingShorter ? Contradiction
                   : s == 1                    ? Keep
                                               : Contradiction;
        case sckGreater * 8 + sckGreaterOrEqual:
            return s == 0 ? New : Existing;

        case sckLessOrEqual * 8 + sckEqual:
            // With a <= 5, the equality (a, b) = (5, 3) lies inside the bound and replaces it. The
            // other way round, (a, b) <= (5, 3) still narrows a = 5, so neither can go.
            return s == 0 ? Contradiction : s == 2 ? New : newLonger ? New : Keep;
        case sckLessOrEqual * 8 + sckLess:
            return s == 0 ? Existing : s == 1 ? Keep : New;
        case sckLessOrEqual * 8 + sckGreater:
            return s == 0 ? Contradiction : s == 1 && newShorter ? Contradiction : Keep;
        case sckLessOrEqual * 8 + sckLessOrEqual:
            // Inclusive bounds work opposite to strict ones: (a, b) <= (5, 3) rejects (5, 4),
            // which a <= 5 accepts, so the longer key is the tighter.
            return s == 0 ? Existing : s == 1 ? Longer : New;
        case sckLessOrEqual * 8 + sckGreaterOrEqual:
            // Only bounds over the same columns pin the key: a <= 5 with a >= 5 becomes a = 5.
            // With a <= 5 and (a, b) >= (5, 3), b may still vary from 3 upwards, so both stay.
            return s == 0 ? Contradiction : s == 1 && equalCounts ? LongerAsEqual : Keep;

        case sckGreaterOrEqual * 8 + sckEqual:
            return s == 2 ? Contradiction : s == 0 ? New : newLonger ? New : Keep;
        case sckGreaterOrEqual * 8 + sckLess:
            return s == 2 ? Contradiction : s == 1 && newShorter ? Contradiction : Keep;
        case sckGreaterOrEqual * 8 + sckGreater:
            // At equal prefixes the strict bound is the tighter at either length: a > 5 lies
            // inside (a, b) >= (5, 3), and (a, b) > (5, 3) lies inside a >= 5.
            return s == 2 ? Existing : New;
        case sckGreaterOrEqual * 8 + sckLessOrEqual:
            return s == 2 ? Contradiction : s == 1 && equalCounts ? LongerAsEqual : Keep;
        case sckGreaterOrEqual * 8 + sckGreaterOrEqual:
            return s == 0 ? New : s == 1 ? Longer : Existing;
        default:
            return Keep;
    }
}

}  // namespace

bool IndexConditionHolds(TQVXBaseIndexManager& indexes, const TQVXScanSearchCondition& condition,
                         const uint8_t* recordBuffer) {
    // Only the condition's leading KeyFieldCount columns are compared, so a record (5, 9) gives 0
    // against a one-column key 5: it satisfies a >= 5 but not a > 5.
    const int32_t c =
        indexes.GetIndex(condition.IndexID)
            .CompareRecordKeys(recordBuffer, condition.KeyBuffer, condition.KeyFieldCount);
    switch (condition.ConditionKind) {
        case sckEqual:
            return c == 0;
        case sckLess:
            return c < 0;
        case sckGreater:
            return c > 0;
        case sckLessOrEqual:
            return c <= 0;
        case sckGreaterOrEqual:
            return c >= 0;
        default:
            return false;
    }
}

// Both conditions must be on the same index, as only existing's index compares the keys. absorbed
// is reset here, but contradiction is only ever set, so the caller must start it at false.
void IntersectConditions(TQVXBaseIndexManager& indexes, TQVXScanSearchCondition& existing,
                         const TQVXScanSearchCondition& next, bool& contradiction, bool& absorbed) {
    absorbed = false;
    if (!existing.KeyBuffer || !next.KeyBuffer || existing.ConditionKind == sckExpression ||
        next.ConditionKind == sckExpression)
        return;
    const int32_t m = std::min(existing.KeyFieldCount, next.KeyFieldCount);
    const int32_t bigM = std::max(existing.KeyFieldCount, next.KeyFieldCount);
    const int32_t c =
        indexes.GetIndex(existing.IndexID).CompareRecordKeys(existing.KeyBuffer, next.KeyBuffer, m);
    const bool existingLonger = existing.KeyFieldCount == bigM;
    const bool newLonger = next.KeyFieldCount == bigM;
    const bool equalCounts = m == bigM;
    // With equal counts both names refer to existing, so a tie keeps the key buffer already in
    // place.
    const TQVXScanSearchCondition& shorter = existingLonger && !equalCounts ? next : existing;
    const TQVXScanSearchCondition& longer = existingLonger ? existing : next;
    // The merged condition starts as a copy of existing, which keeps the fields not replaced here.
    // from may be existing itself, so existing is overwritten only once merged is complete.
    auto take = [&](const TQVXScanSearchCondition& from, int32_t count, uint8_t kind) {
        TQVXScanSearchCondition merged = existing;
        merged.KeyBuffer = from.KeyBuffer;
        merged.KeyFieldCount = count;
        merged.ConditionKind = kind;
        existing = merged;
        absorbed = true;
    };
    switch (Intersect(existing.ConditionKind, next.ConditionKind, c, existingLonger, newLonger,
                      equalCounts)) {
        case Outcome::Keep:
            break;
        case Outcome::Contradiction:
            contradiction = true;
            break;
        case Outcome::Existing:
            absorbed = true;
            break;
        case Outcome::New:
            take(next, next.KeyFieldCount, next.ConditionKind);
            break;
        case Outcome::Shorter:
            // Shorter and Longer arise only between conditions of the same kind, so taking the
            // kind from the chosen side loses nothing.
            take(shorter, m, shorter.ConditionKind);
            break;
        case Outcome::Longer:
            take(longer, bigM, longer.ConditionKind);
            break;
        case Outcome::LongerAsEqual:
            take(longer, bigM, sckEqual);
            break;
    }
}

// The result is built in a separate list, so a false return leaves conditions as it was. An empty
// list gives true.
bool MergeConditions(TQVXBaseIndexManager& indexes,
                     std::vector<TQVXScanSearchCondition>& conditions) {
    // One condition (a key search, a Locate) has nothing to merge with.
    if (conditions.size() == 1) {
        const TQVXScanSearchCondition& c = conditions.front();
        return IsIndexCondition(c) || !c.Expression->HasOverlongStringEquality();
    }
    bool contradiction = false;
    // Index IDs are gathered in order of first appearance, which also sets the order of the merged
    // groups.
    std::vector<int32_t> indexIDs;
    for (const TQVXScanSearchCondition& c : conditions) {
        if (!IsIndexCondition(c)) {
            // Any expression that no record can satisfy decides the search.
            if (c.Expression->HasOverlongStringEquality()) contradiction = true;
        } else if (std::find(indexIDs.begin(), indexIDs.end(), c.IndexID) == indexIDs.end()) {
            indexIDs.push_back(c.IndexID);
        }
    }
    std::vector<TQVXScanSearchCondition> merged;
    for (int32_t indexID : indexIDs) {
        if (contradiction) break;
        for (const TQVXScanSearchCondition& c : conditions) {
            if (!IsIndexCondition(c) || c.IndexID != indexID) continue;
            bool absorbed = false;
            // The first condition that absorbs c ends the search, and the changed condition is not
            // compared with the others again. For a >= 3, a <= 9, a = 5 the first becomes a = 5
            // and a <= 9 stays beside it, redundant but still true of every match.
            for (TQVXScanSearchCondition& existing : merged) {
                if (existing.IndexID != indexID) continue;
                IntersectConditions(indexes, existing, c, contradiction, absorbed);
                if (contradiction || absorbed) break;
            }
            if (contradiction) break;
            if (!absorbed) merged.push_back(c);
        }
    }
    if (contradiction) return false;
    // Of two equal conditions the later one stays.
    for (size_t i = 0; i < merged.size();) {
        bool duplicate = false;
        for (size_t j = i + 1; j < merged.size() && !duplicate; ++j) {
            const TQVXScanSearchCondition& a = merged[i];
            const TQVXScanSearchCondition& b = merged[j];
            // The column counts must agree before the keys are compared, because a comparison over
            // one count says nothing about the further columns of a longer key.
            duplicate = a.IndexID == b.IndexID && a.ConditionKind != sckExpression &&
                        a.ConditionKind == b.ConditionKind && a.KeyFieldCount == b.KeyFieldCount &&
                        indexes.GetIndex(a.IndexID).CompareRecordKeys(a.KeyBuffer, b.KeyBuffer,
                                                                      a.KeyFieldCount) == 0;
        }
        // After an erase the next condition moves into position i, so i advances only when nothing
        // was removed.
        if (duplicate)
            merged.erase(merged.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
    // Expressions are copied over in their original order, before conditions is overwritten by the
    // move.
    for (const TQVXScanSearchCondition& c : conditions)
        if (!IsIndexCondition(c)) merged.push_back(c);
    conditions = std::move(merged);
    return true;
}

}  // namespace qvx
