#include "engine/storage/index_scan.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/storage/cached_read.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_conditions.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_manager.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// The widest field a search tests by its stored bytes (an Int32 or a Double).
constexpr int32_t kMaxFieldTestSize = 16;

// Whether a field's stored bytes, as PeekFieldBytes told them, fail the
// test's comparison (false where they were not told or cannot decide).
bool FailsByBytes(IQVXExpression& expression, const uint8_t* bytes, int32_t size, uint8_t told) {
    return told != 0 && expression.HoldsForFieldBytes(bytes, size, told == 2) == 0;
}

// An index is unique for a search when its definition says so or its first
// column is an AutoInc field.
bool IsUniqueIndex(TQVXTableData& table, TQVXIndex& index) {
    const TQVXIndexDef& def = *index.IndexDef;
    if (def.Unique || def.Primary) return true;
    if (def.GetColumnCount() == 0) return false;
    const TQVXFieldDefs* fields = table.GetFieldDefs();
    const TQVXFieldDef* field = fields ? fields->FindFieldDef(def.GetColumn(0).FieldName) : nullptr;
    return field && IsAutoIncAdvancedFieldType(field->AdvancedFieldType);
}

// Frees an index's scan state on every path.
class ScanState {
  public:
    explicit ScanState(TQVXIndex& index) : index_(index), state_(index.CreateScanState()) {}
    ~ScanState() { index_.FreeScanState(state_); }
    ScanState(const ScanState&) = delete;
    ScanState& operator=(const ScanState&) = delete;
    TQVXIndexScanState* get() const { return state_; }

  private:
    TQVXIndex& index_;
    TQVXIndexScanState* state_;
};

// Key paths of one index, freed on every path.
class KeyPaths {
  public:
    explicit KeyPaths(TQVXIndex& index) : index_(index) {}
    ~KeyPaths() {
        for (TQVXKeyPath*& path : paths_) index_.FreeKeyPath(path);
    }
    KeyPaths(const KeyPaths&) = delete;
    KeyPaths& operator=(const KeyPaths&) = delete;
    TQVXKeyPath* New() {
        paths_.reserve(paths_.size() + 1);
        paths_.push_back(index_.CreateKeyPath());
        return paths_.back();
    }

  private:
    TQVXIndex& index_;
    std::vector<TQVXKeyPath*> paths_;
};

[[noreturn]] void RaisePosition(int32_t code, const char* text, int32_t indexID,
                                const TQVXRecordID& id) {
    throw EQVXException::CreateFmt(code, text, indexID, id.PageNo,
                                   static_cast<int32_t>(id.PageItemNo));
}

constexpr const char* kPositionText = "Cannot find record position in index %d, RecordID = %d %d";

}  // namespace

const TQVXScanSearchCondition* TQVXRecordSearch::SecondCondition() const {
    return Second >= 0 ? &Conditions[static_cast<size_t>(Second)] : nullptr;
}

void TQVXRecordSearch::ChooseScanConditions() {
    First = Second = -1;
    TQVXBaseIndexManager& indexes = *Table.IndexManager;
    const int32_t count = static_cast<int32_t>(Conditions.size());
    int32_t indexConditions = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TQVXScanSearchCondition& c = Conditions[static_cast<size_t>(i)];
        if (!IsIndexCondition(c)) continue;
        ++indexConditions;
        if (First == -1 && c.ConditionKind == sckEqual &&
            IsUniqueIndex(Table, indexes.GetIndex(c.IndexID)))
            First = i;
    }
    if (First == -1) {
        int32_t only = -1;
        for (int32_t i = 0; i < count; ++i)
            if (IsIndexCondition(Conditions[static_cast<size_t>(i)])) only = i;
        if (indexConditions == 1 && Conditions[static_cast<size_t>(only)].IndexID == Cursor.IndexID)
            First = only;
        else if (indexConditions > 0 && !ChooseByCost()) {
            for (int32_t i = 0; i < count && First == -1; ++i)
                if (IsIndexCondition(Conditions[static_cast<size_t>(i)])) First = i;
        }
    }
    if (First == -1 || Second == -1) return;
    TQVXIndex* index = nullptr;
    try {
        index = &indexes.GetIndex(Conditions[static_cast<size_t>(First)].IndexID);
    } catch (const EQVXException&) {
        throw EQVXException(20059, "Pointer is nil");
    }
    int32_t lower = First;
    int32_t upper = Second;
    if (index->GetConditionDirection(&Conditions[static_cast<size_t>(First)]) != -1)
        std::swap(lower, upper);
    First = Forward ? lower : upper;
    Second = Forward ? upper : lower;
}

bool TQVXRecordSearch::ChooseByCost() {
    const int64_t total = Table.GetTableRecordCount();
    int64_t best = total;
    bool chosen = false;
    const int32_t count = static_cast<int32_t>(Conditions.size());
    for (int32_t i = 0; i < count; ++i) {
        const TQVXScanSearchCondition& c = Conditions[static_cast<size_t>(i)];
        if (!IsIndexCondition(c)) continue;
        int32_t rangeEnd = -1;
        if (i + 1 < count && IsIndexCondition(Conditions[static_cast<size_t>(i + 1)]) &&
            Conditions[static_cast<size_t>(i + 1)].IndexID == c.IndexID)
            rangeEnd = i + 1;
        TQVXIndex* index = Table.IndexManager->FindOpenIndex(c.IndexID);
        if (!index) index = &Table.IndexManager->GetIndex(c.IndexID);
        if (!index) throw EQVXException(20058, "Pointer is nil");
        const TQVXScanSearchCondition& other =
            rangeEnd >= 0 ? Conditions[static_cast<size_t>(rangeEnd)] : c;
        const int64_t estimate = index->EstimateRecordCount(SessionID, &c, total, &other);
        if (estimate < best) {
            First = i;
            Second = rangeEnd;
            best = estimate;
            chosen = true;
        }
        if (rangeEnd >= 0) ++i;
    }
    if (!chosen) return false;
    int64_t threshold = total;
    if (Cursor.IndexID == -1)
        threshold =
            (total - Table.RecordManager->GetRecNoOfRecord(Cursor.CurrentRecordID, SessionID)) / 5;
    if (best * best > threshold) {
        First = Second = -1;
        return false;
    }
    return true;
}

void TQVXRecordSearch::ChooseFieldsRead() {
    FieldsRead.clear();
    const TQVXFieldDefs* defs = Table.GetFieldDefs();
    // A record filter of the cursor may look at any field. A read on what
    // the process holds in memory reads every field too: a string left unread
    // leaves its item page out of memory, and the fetch of the row found,
    // part of the same read, would then need the store and run the whole
    // search again under the lock.
    uint32_t cachedCounter = 0;
    if (!defs || Cursor.OnRecordFilter || TQVXCachedRead::Find(Table, cachedCounter)) return;
    std::vector<int32_t> fields(NonNullFields);
    const auto addIndexFields = [&](int32_t indexID) {
        const auto* def =
            static_cast<const TQVXIndexDef*>(Table.IndexManager->IndexDefs.FindByID(indexID));
        if (!def) return false;
        for (int32_t k = 0; k < def->GetColumnCount(); ++k) {
            const int32_t fieldNo = defs->IndexOfName(def->GetColumn(k).FieldName);
            if (fieldNo < 0) return false;
            fields.push_back(fieldNo);
        }
        return true;
    };
    if (Cursor.IndexID != -1 && !addIndexFields(Cursor.IndexID)) return;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        const TQVXScanSearchCondition& c = Conditions[i];
        if (IsIndexCondition(c)) {
            if (!addIndexFields(c.IndexID)) return;
        } else if (!c.Expression->IsEmpty() && !c.Expression->AddReadFieldNumbers(fields)) {
            return;
        }
    }
    std::vector<uint8_t> read(static_cast<size_t>(defs->GetCount()), 0);
    // A number past the table's fields is not this record's (a nested
    // query's field): nothing of this record to read for it.
    for (const int32_t fieldNo : fields)
        if (fieldNo >= 0 && fieldNo < defs->GetCount()) read[static_cast<size_t>(fieldNo)] = 1;
    FieldsRead = std::move(read);
}

bool TQVXRecordSearch::RunScan() {
    ChooseFieldsRead();
    if (First == -1) return ScanInCursorOrder();
    if (First >= static_cast<int32_t>(Conditions.size()))
        throw EQVXException::CreateFmt(10382, "Invalid condition number = %d, count = %d", First,
                                       static_cast<int32_t>(Conditions.size()));
    if (Cursor.IndexID == -1) return ScanByIndexInStorageOrder();
    if (Conditions[static_cast<size_t>(First)].IndexID == Cursor.IndexID)
        return ScanByCursorIndex();
    return ScanByIndexInCursorOrder();
}

bool TQVXRecordSearch::NeedsResidual() const {
    if (!NonNullFields.empty()) return true;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        if (static_cast<int32_t>(i) == First || static_cast<int32_t>(i) == Second) continue;
        const TQVXScanSearchCondition& c = Conditions[i];
        if (IsIndexCondition(c) || !c.Expression->IsEmpty()) return true;
    }
    return static_cast<bool>(Cursor.OnRecordFilter);
}

bool TQVXRecordSearch::CheckResidual() {
    uint8_t* record = Table.ScratchRecordBuffer;
    for (int32_t fieldNo : NonNullFields)
        if (IsFieldNull(record, fieldNo)) return false;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        if (static_cast<int32_t>(i) == First || static_cast<int32_t>(i) == Second) continue;
        const TQVXScanSearchCondition& c = Conditions[i];
        if (IsIndexCondition(c)) {
            if (!IndexConditionHolds(*Table.IndexManager, c, record)) return false;
        } else if (!c.Expression->IsEmpty()) {
            // An expression may run a sub-query of another table: it runs
            // without the page cache a cached read holds.
            TQVXCachedRead::GiveBackPages();
            if (!c.Expression->EvaluateAsBoolean()) return false;
        }
    }
    if (!Cursor.OnRecordFilter) return true;
    // The callback reads the cursor's current record: let it see the scratch buffer.
    uint8_t* current = Cursor.CurrentRecordBuffer;
    Cursor.CurrentRecordBuffer = record;
    struct Restore {
        TQVXCursor& cursor;
        uint8_t* buffer;
        ~Restore() { cursor.CurrentRecordBuffer = buffer; }
    } restore{Cursor, current};
    // The component's handler runs without the page cache a cached read holds.
    TQVXCachedRead::GiveBackPages();
    return Cursor.OnRecordFilter.Accept(Cursor, record);
}

TQVXRecordSearch::FieldTest TQVXRecordSearch::ChooseFieldTest() const {
    FieldTest test;
    if (Table.RepairRead || !Table.RecordManager) return test;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        if (static_cast<int32_t>(i) == First || static_cast<int32_t>(i) == Second) continue;
        const TQVXScanSearchCondition& c = Conditions[i];
        if (IsIndexCondition(c) || c.Expression->IsEmpty()) continue;
        int32_t fieldNo = -1;
        int32_t size = 0;
        if (!c.Expression->ComparedField(Table.ScratchRecordBuffer, fieldNo, size) || size <= 0 ||
            size > kMaxFieldTestSize)
            continue;
        test = {c.Expression, fieldNo, size};
        break;
    }
    return test;
}

bool TQVXRecordSearch::FailsFieldTest(const FieldTest& test, const TQVXRecordID& recordID) {
    alignas(8) uint8_t bytes[kMaxFieldTestSize];
    uint8_t told = 0;
    Table.RecordManager->PeekFieldBytes(SessionID, std::span<const TQVXRecordID>(&recordID, 1),
                                        test.FieldNo, test.Size, bytes, &told);
    return FailsByBytes(*test.Expression, bytes, test.Size, told);
}

bool TQVXRecordSearch::ReadScratch(const TQVXRecordID& recordID) {
    TQVXNavigationInfo info;
    info.SessionID = SessionID;
    info.GetMode = kGetCurrent;
    info.RecordID = recordID;
    info.RecordBuffer = Table.ScratchRecordBuffer;
    info.FieldsRead = FieldsReadOrAll();
    Table.FetchRecordByNav(SessionID, info);
    return info.Result == kNavigationOK && info.RecordID == recordID;
}

void TQVXRecordSearch::Report(const TQVXRecordID& recordID) {
    if (FoundRecordID) *FoundRecordID = recordID;
}

bool TQVXRecordSearch::ScanInCursorOrder() {
    // With nothing to test a disk table's bitmap collects the records as the
    // cursor visits them; in-memory and temporary tables do not collect, so
    // their bitmap is filled with every record by the walk below.
    if (Bitmap && Conditions.empty() && !Cursor.OnRecordFilter && !Table.IsInMemory &&
        !Table.IsTemporary) {
        Bitmap->Collecting = true;
        return false;
    }
    const bool residual = NeedsResidual();
    if (FromEnd && Cursor.IndexID != -1) return WalkCursorIndex(residual);
    TQVXNavigationInfo info;
    // In storage order the store steps over the records that a condition's
    // field rejects by its stored bytes, as WalkCursorIndex passes them: they
    // would fail the residual test, and the filter only sees records that
    // passed the conditions.
    const FieldTest test = residual && Cursor.IndexID == -1 ? ChooseFieldTest() : FieldTest{};
    TQVXFieldSkip skip;
    if (test.Expression) {
        skip.FieldNo = test.FieldNo;
        skip.Size = test.Size;
        skip.Context = test.Expression;
        skip.Fails = [](void* expression, const uint8_t* bytes, int32_t size, bool null) {
            return FailsByBytes(*static_cast<IQVXExpression*>(expression), bytes, size,
                                null ? 2 : 1);
        };
        info.SkipByField = &skip;
    }
    info.SessionID = SessionID;
    info.IndexID = Cursor.IndexID;
    info.GetMode = Forward ? kGetNext : kGetPrior;
    info.RecordID = Cursor.CurrentRecordID;
    info.RecordBuffer = Table.ScratchRecordBuffer;
    info.FieldsRead = FieldsReadOrAll();
    info.AtFirst = FromEnd && Forward;
    info.AtLast = FromEnd && !Forward;
    for (;;) {
        Table.FetchRecordByNav(SessionID, info);
        if (info.Result != kNavigationOK) return false;
        if (residual && !CheckResidual()) continue;
        if (!Bitmap) {
            Report(info.RecordID);
            return true;
        }
        Bitmap->AddRecord(info.RecordID);
    }
}

bool TQVXRecordSearch::WalkCursorIndex(bool residual) {
    // The whole index from its end: its entries are walked in place, with no
    // cursor move (and no position kept) for each record passed. A record
    // its entry names that cannot be read ends the search, as the moves do.
    TQVXIndex& index = Table.IndexManager->GetIndex(Cursor.IndexID);
    bool found = false;
    const auto visit = [&](const TQVXRecordID& recordID) {
        if (!ReadScratch(recordID)) return false;
        if (residual && !CheckResidual()) return true;
        if (!Bitmap) {
            Report(recordID);
            found = true;
            return false;
        }
        Bitmap->AddRecord(recordID);
        return true;
    };
    // A record that a condition's field rejects is passed without being
    // read: it would fail the residual test, and the filter only sees
    // records that passed the conditions.
    const FieldTest test = residual ? ChooseFieldTest() : FieldTest{};
    if (!test.Expression) {
        index.WalkRecordIDs(SessionID, Forward, visit);
        return found;
    }
    if (Cursor.OnRecordFilter) {
        // The filter runs between records and may do anything: each record's
        // bytes are asked for just before the record would be read.
        index.WalkRecordIDs(SessionID, Forward, [&](const TQVXRecordID& recordID) {
            return FailsFieldTest(test, recordID) || visit(recordID);
        });
        return found;
    }
    // Between the records of a stretch only reads and the conditions run:
    // the bytes of a whole stretch are asked for at once.
    const auto size = static_cast<size_t>(test.Size);
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> told;
    index.WalkRecordIDBatches(SessionID, Forward, [&](std::span<const TQVXRecordID> ids) {
        bytes.resize(ids.size() * size);
        told.resize(ids.size());
        Table.RecordManager->PeekFieldBytes(SessionID, ids, test.FieldNo, test.Size, bytes.data(),
                                            told.data());
        for (size_t i = 0; i < ids.size(); ++i) {
            if (FailsByBytes(*test.Expression, bytes.data() + i * size, test.Size, told[i]))
                continue;
            if (!visit(ids[i])) return false;
        }
        return true;
    });
    return found;
}

bool TQVXRecordSearch::ScanByCursorIndex() {
    TQVXIndex& index = Table.IndexManager->GetIndex(Cursor.IndexID);
    ScanState state(index);
    if (!FromEnd && !ReadScratch(Cursor.CurrentRecordID)) return false;
    const bool residual = NeedsResidual();
    TQVXRecordID recordID = Cursor.CurrentRecordID;
    bool first = FromEnd;
    while (index.ScanNext(SessionID, first, Forward, &Conditions[static_cast<size_t>(First)],
                          SecondCondition(), Table.ScratchRecordBuffer, recordID, state.get())) {
        first = false;
        if (residual && (!ReadScratch(recordID) || !CheckResidual())) continue;
        if (!Bitmap) {
            Report(recordID);
            return true;
        }
        Bitmap->AddRecord(recordID);
    }
    return false;
}

bool TQVXRecordSearch::ScanByIndexInStorageOrder() {
    const TQVXScanSearchCondition& start = Conditions[static_cast<size_t>(First)];
    TQVXIndex& index = Table.IndexManager->GetIndex(start.IndexID);
    ScanState state(index);
    const bool residual = NeedsResidual();
    std::vector<TQVXRecordID> matches;
    bool found = false;
    TQVXRecordID best;
    TQVXRecordID recordID;
    bool first = true;
    while (index.ScanNext(SessionID, first, Forward, &start, SecondCondition(),
                          Table.ScratchRecordBuffer, recordID, state.get())) {
        first = false;
        if (residual && (!ReadScratch(recordID) || !CheckResidual())) continue;
        if (StopAtFirstMatch) {
            Report(recordID);
            return true;
        }
        if (Bitmap) {
            matches.push_back(recordID);
            continue;
        }
        // The nearest match in storage order in the search's direction.
        const int32_t sign = Forward ? 1 : -1;
        if (!FromEnd && sign * Table.CompareRecordIDs(recordID, Cursor.CurrentRecordID) <= 0)
            continue;
        if (!found || sign * Table.CompareRecordIDs(recordID, best) < 0) best = recordID;
        found = true;
    }
    if (!Bitmap) {
        if (found) Report(best);
        return found;
    }
    if (!Cursor.SearchOption)
        std::sort(matches.begin(), matches.end(),
                  [&](const auto& a, const auto& b) { return Table.CompareRecordIDs(a, b) < 0; });
    for (const TQVXRecordID& id : matches) Bitmap->AddRecord(id);
    return false;
}

bool TQVXRecordSearch::ScanByIndexInCursorOrder() {
    const TQVXScanSearchCondition& start = Conditions[static_cast<size_t>(First)];
    TQVXIndex& index = Table.IndexManager->GetIndex(start.IndexID);
    TQVXIndex& cursorIndex = Table.IndexManager->GetIndex(Cursor.IndexID);
    ScanState state(index);
    KeyPaths paths(cursorIndex);
    TQVXKeyPath* cursorPath = nullptr;
    if (!FromEnd) {
        TQVXNavigationInfo info;
        info.SessionID = SessionID;
        info.RecordID = Cursor.CurrentRecordID;
        info.RecordBuffer = Table.ScratchRecordBuffer;
        Table.FetchRecordByNav(SessionID, info);
        if (info.Result != kNavigationOK)
            RaisePosition(10387, kPositionText, Cursor.IndexID, Cursor.CurrentRecordID);
        if (!(info.RecordID == Cursor.CurrentRecordID))
            RaisePosition(10415, kPositionText, Cursor.IndexID, Cursor.CurrentRecordID);
        cursorPath = paths.New();
        if (!cursorIndex.FindKey(SessionID, Cursor.CurrentRecordID, Table.ScratchRecordBuffer,
                                 *cursorPath))
            RaisePosition(10386, kPositionText, Cursor.IndexID, Cursor.CurrentRecordID);
    }
    const bool residual = NeedsResidual();
    std::vector<std::pair<TQVXRecordID, TQVXKeyPath*>> matches;
    TQVXRecordID best;
    TQVXKeyPath* bestPath = nullptr;
    TQVXRecordID recordID;
    bool first = true;
    const int32_t sign = Forward ? 1 : -1;
    while (index.ScanNext(SessionID, first, Forward, &start, SecondCondition(),
                          Table.ScratchRecordBuffer, recordID, state.get())) {
        first = false;
        // The key path in the cursor's index needs the record's own key.
        if (!ReadScratch(recordID)) continue;
        if (residual && !CheckResidual()) continue;
        if (StopAtFirstMatch) {
            Report(recordID);
            return true;
        }
        TQVXKeyPath* path = paths.New();
        if (!cursorIndex.FindKey(SessionID, recordID, Table.ScratchRecordBuffer, *path))
            RaisePosition(Bitmap ? 11331 : 10432, kPositionText, Cursor.IndexID, recordID);
        if (Bitmap) {
            matches.emplace_back(recordID, path);
            continue;
        }
        if (cursorPath && sign * cursorIndex.CompareKeyPaths(path, cursorPath) <= 0) continue;
        if (!bestPath || sign * cursorIndex.CompareKeyPaths(path, bestPath) < 0) {
            best = recordID;
            bestPath = path;
        }
    }
    if (!Bitmap) {
        if (bestPath) Report(best);
        return bestPath != nullptr;
    }
    if (!Cursor.SearchOption)
        std::sort(matches.begin(), matches.end(), [&](const auto& a, const auto& b) {
            return cursorIndex.CompareKeyPaths(a.second, b.second) < 0;
        });
    for (const auto& match : matches) Bitmap->AddRecord(match.first);
    return false;
}

}  // namespace qvx
