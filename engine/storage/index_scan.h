// The four scan strategies of a record search and the residual test of each
// record they read. The conditions are merged already; First and Second name
// the conditions the chosen index scan serves (-1 for none), every other
// condition is tested on each record read into the table's scratch buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_condition.h"

namespace qvx {

class TQVXTableData;
class TQVXCursor;
class TQVXRecordBitmap;
class TQVXIndex;

struct TQVXRecordSearch {
    TQVXTableData& Table;
    TQVXCursor& Cursor;
    int32_t SessionID;
    std::vector<TQVXScanSearchCondition>& Conditions;
    bool FromEnd;
    bool Forward;
    TQVXRecordID* FoundRecordID;
    TQVXRecordBitmap* Bitmap;
    bool StopAtFirstMatch;
    int32_t First = -1;
    int32_t Second = -1;
    // Fields that must not be null in a match: the key columns of the
    // conditions moved out of expressions (see TQVXScanSearchCondition::NullsFail).
    std::vector<int32_t> NonNullFields;
    // One byte per field, nonzero for the fields a record read into the
    // scratch buffer is looked at for: the residual test, the index scanned
    // and the cursor's index (TQVXNavigationInfo::FieldsRead); empty for
    // every field (also in a read on memory alone). Set by RunScan.
    std::vector<uint8_t> FieldsRead;

    // Picks First and Second by the fixed rules and the cost estimate.
    void ChooseScanConditions();
    // Runs the strategy First calls for; true when a record was found.
    bool RunScan();

  private:
    bool ChooseByCost();
    bool NeedsResidual() const;
    void ChooseFieldsRead();
    const uint8_t* FieldsReadOrAll() const { return FieldsRead.empty() ? nullptr : FieldsRead.data(); }
    bool CheckResidual();
    // A residual condition that one field's stored bytes decide
    // (IQVXExpression::ComparedField), when the store can give them; the
    // field's number and size.
    struct FieldTest {
        IQVXExpression* Expression = nullptr;
        int32_t FieldNo = -1;
        int32_t Size = 0;
    };
    FieldTest ChooseFieldTest() const;
    // Whether the record fails that test by its field's stored bytes, without
    // being read: it would fail the residual test. False when the bytes
    // cannot tell.
    bool FailsFieldTest(const FieldTest& test, const TQVXRecordID& recordID);
    // Reads a record by ID into the scratch buffer; false when it is gone.
    bool ReadScratch(const TQVXRecordID& recordID);
    const TQVXScanSearchCondition* SecondCondition() const;
    void Report(const TQVXRecordID& recordID);

    bool ScanInCursorOrder();
    // ScanInCursorOrder from the end of the cursor's index.
    bool WalkCursorIndex(bool residual);
    bool ScanByCursorIndex();
    bool ScanByIndexInStorageOrder();
    bool ScanByIndexInCursorOrder();
};

}  // namespace qvx
