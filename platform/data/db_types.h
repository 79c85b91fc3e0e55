// The dataset framework's enumerations: dataset states, data events, record
// fetch modes and answers, bookmark flags, resync modes, the options of
// filters, Locate and indexes, BLOB stream modes, error actions and the
// provider's update kinds; and the record-buffer and bookmark types.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/set.h"

namespace qvx {

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// How a dataset answers a request to view a field's stored text in place
// (TDataSet::ViewFieldText).
enum TTextView { tvNotServed, tvNull, tvServed };

enum TDataAction { daFail, daAbort, daRetry };

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
using TFieldKinds = TSet<TFieldKind>;

// A record buffer: bytes allocated and laid out by the dataset (AllocRecordBuffer).
using TRecordBuffer = uint8_t*;

// A bookmark as a caller keeps it: BookmarkSize bytes; empty means none. The
// dataset's virtual operations see a bookmark as a pointer to those bytes,
// nullptr for none.
using TBookmark = std::vector<uint8_t>;

}  // namespace qvx
