// TQVXTable: restructure and repair by copy and swap, and the record copy
// routine they (and INSERT ... SELECT) use.
//
// A restructure builds a new table of a unique temporary name from the
// restructure definitions, copies every record into it, moves the foreign
// keys of other tables that reference the old table over to it, and puts it
// in the old table's place, which deletes the old table. Until then any
// failure drops the new table and leaves the old one untouched. A disk
// table's new table is marked as a copy from its creation, and takes the old
// table's place in one unit of the file (TQVXDiskTableData::ReplaceTable):
// a process killed at any point leaves the table whole under its name, and
// the copy it may leave is removed later.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_row_walk.h"
#include "engine/access/definition_converters.h"
#include "engine/access/local_cursor.h"
#include "engine/access/stored_value_copy.h"
#include "engine/access/table_component.h"
#include "engine/access/table_component_scoped_flag.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_def.h"
#include "engine/foundation/types.h"
#include "platform/data/fields.h"
#include "platform/os/format.h"

namespace qvx {

namespace {

constexpr const char* kOperationAborted = "Operation aborted";

// The message of the exception in flight; call inside a catch block.
std::string CurrentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Closes a table, errors ignored.
void CloseTableQuietly(TQVXTable& table) noexcept {
    try {
        if (table.Active()) table.Close();
    } catch (...) {
    }
}

// Closes and deletes the new table of a failed restructure, errors ignored.
void DropTableQuietly(TQVXTable& table) noexcept {
    CloseTableQuietly(table);
    try {
        table.DeleteTable(true);
    } catch (...) {
    }
}

}  // namespace

bool TakesRecordImages(TQVXTable& table) {
    if (table.Cursor() == nullptr || table.State() != dsBrowse || !table.CanModify() ||
        table.HasInsertHandler() || table.MasterSource() != nullptr)
        return false;
    if (table.BeforeInsert || table.AfterInsert || table.BeforePost || table.AfterPost ||
        table.OnPostError || table.OnNewRecord || table.BeforeScroll || table.AfterScroll ||
        table.OnCalcFields)
        return false;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField* field = table.Fields()[i];
        if (field->FieldKind() != fkData || field->OnValidate) return false;
    }
    return true;
}

bool TQVXTable::RestructureTable(std::string& log) {
    return RestructureTableEx(false, log, nullptr, nullptr);
}

bool TQVXTable::RestructureTableEx(bool repair, std::string& log, TQVXDatabase* destDatabase,
                                   TQVXForeignKeyDefs* sourceForeignKeys) {
    CheckInactive();
    TScopedFlag exclusive(exclusive_, true);
    const std::string logAtStart = log;
    RepairMode = repair;
    auto newTable = std::make_unique<TQVXTable>(nullptr);
    // Whatever happens: repair mode off, the new component gone, the source
    // closed (and Exclusive as it was, by the flag's scope).
    struct Cleanup {
        TQVXTable& source;
        std::unique_ptr<TQVXTable>& newTable;
        ~Cleanup() {
            source.RepairMode = false;
            newTable.reset();
            CloseTableQuietly(source);
        }
    } cleanup{*this, newTable};

    const char* operationName = repair ? "repair" : "restructure";
    // what may hold a "%s" for the new table's name, given before the detail.
    auto fail = [&](const char* what, const auto&... details) {
        log += Format(
            std::string("Error - %s table '%s' failed. ") + what + " due to error: \r\n%s\r\n",
            operationName, tableName_, details...);
    };

    TQVXTable& target = *newTable;
    target.SetSessionName(SessionName());
    target.SetDatabaseName(destDatabase != nullptr ? destDatabase->DatabaseName() : DatabaseName());
    if (InMemory()) target.SetInMemory(true);
    target.temporary_ = temporary_;
    if (destDatabase != nullptr) {
        target.SetTableName(tableName_);
    } else {
        do {
            target.SetTableName(MakeUniqueName("TEMP_TABLE_" + tableName_ + "_"));
        } while (target.Exists());
        target.replacesTable_ = tableName_;
    }
    target.FieldDefs().Clear();
    target.EngineIndexDefs().Clear();

    try {
        if (repair) {
            Open();
            target.AdvFieldDefs().Assign(AdvFieldDefs());
            CopyIndexDefs(IndexDefs(), target.IndexDefs());
            if (destDatabase != nullptr) {
                if (sourceForeignKeys != nullptr) sourceForeignKeys->Assign(ForeignKeyDefs());
                target.ForeignKeyDefs().Clear();
            } else {
                target.ForeignKeyDefs().Assign(ForeignKeyDefs());
                RenameReferencedTable(tableName_, target.TableName(), target.ForeignKeyDefs());
            }
            Close();
        } else {
            target.AdvFieldDefs().Assign(RestructureFieldDefs());
            CopyIndexDefs(RestructureIndexDefs(), target.IndexDefs());
            target.ForeignKeyDefs().Assign(RestructureForeignKeyDefs());
            RenameReferencedTable(tableName_, target.TableName(), target.ForeignKeyDefs());
        }
    } catch (...) {
        fail("Cannot create structure for new table", CurrentErrorText());
        return false;
    }

    try {
        target.CreateTable();
    } catch (...) {
        fail("Cannot create temporary table '%s'", target.TableName(), CurrentErrorText());
        return false;
    }
    try {
        target.Open();
    } catch (...) {
        fail("Cannot open temporary table '%s'", target.TableName(), CurrentErrorText());
        DropTableQuietly(target);
        return false;
    }
    try {
        Open();
    } catch (...) {
        fail("Cannot open source table", CurrentErrorText());
        CloseTableQuietly(*this);
        DropTableQuietly(target);
        return false;
    }

    if (log == logAtStart) {
        // A restructure of a disk table outside a transaction commits its copy
        // in batches rather than row by row; the open batch is rolled back
        // when the copy fails, before the new table is dropped. The old table
        // stays whole until the copy is complete.
        TQVXDatabase* batch = target.Database();
        if (repair || InMemory() || temporary_ || batch == nullptr || batch->InTransaction())
            batch = nullptr;
        auto rollBack = [&]() noexcept {
            if (batch == nullptr) return;
            try {
                if (batch->InTransaction()) batch->Rollback();
            } catch (...) {
            }
        };
        try {
            if (batch != nullptr) batch->StartTransaction();
            // Inside the batch the keys of the new table's indexes that refuse
            // no key are inserted sorted once every row is in, instead of one
            // a row in random places. Such an index refuses no row, so the
            // copy fails and succeeds as before.
            const bool deferred =
                batch != nullptr && target.Cursor() != nullptr && target.Cursor()->DeferIndexKeys();
            std::string copyLog;
            CopyDataSetRecords(*this, target, true, repair ? tbopRepair : tbopRestructure, copyLog,
                               batch);
            if (!copyLog.empty()) {
                rollBack();
                fail("Cannot copy data", copyLog);
            } else if (batch != nullptr) {
                if (deferred) target.Cursor()->BuildDeferredIndexKeys();
                batch->Commit();
            }
        } catch (...) {
            rollBack();
            fail("Cannot copy records to temporary table", CurrentErrorText());
            CloseTableQuietly(*this);
            DropTableQuietly(target);
            return false;
        }
    }
    if (log != logAtStart) {
        CloseTableQuietly(*this);
        DropTableQuietly(target);
        return false;
    }

    if (destDatabase == nullptr) {
        try {
            RecreateReferencingForeignKeys(target);
        } catch (...) {
            fail("Cannot recreate foreign keys referencing this table", CurrentErrorText());
            CloseTableQuietly(*this);
            DropTableQuietly(target);
            return false;
        }
    }
    try {
        target.Close();
    } catch (...) {
        fail("Cannot close temporary table", CurrentErrorText());
        CloseTableQuietly(*this);
        DropTableQuietly(target);
        return false;
    }
    Close();
    if (destDatabase == nullptr && !InMemory() && !temporary_) {
        // The old table goes and the new one takes its name in one step,
        // which fails whole or not at all.
        try {
            target.ReplaceTable(tableName_);
        } catch (...) {
            fail("Cannot delete table", CurrentErrorText());
            DropTableQuietly(target);
            return false;
        }
    } else if (destDatabase == nullptr) {
        try {
            DeleteTable(true);
        } catch (...) {
            fail("Cannot delete table", CurrentErrorText());
            DropTableQuietly(target);
            return false;
        }
        try {
            target.RenameTable(tableName_);
        } catch (...) {
            // The data stays in the table of the temporary name.
            fail("Cannot rename temporary table '%s'", target.TableName(), CurrentErrorText());
            return false;
        }
    }
    return repair || log == logAtStart;
}

void TQVXTable::RecreateReferencingForeignKeys(TQVXTable& newTable) {
    TQVXTable referencing(nullptr);
    referencing.SetSessionName(newTable.SessionName());
    referencing.SetDatabaseName(newTable.DatabaseName());
    if (newTable.InMemory()) referencing.SetInMemory(true);
    referencing.SetExclusive(true);
    TQVXForeignKeyDef definition;
    const TQVXConstraintDefs& constraints = ConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const auto* action =
            dynamic_cast<const TQVXConstraintDefForeignKeyAction*>(constraints.GetConstraintDef(i));
        if (action == nullptr || action->ConstraintType != kConstraintForeignKeyAction) continue;
        referencing.SetTableName(action->TableName);
        referencing.Open();
        const TQVXForeignKeyDef* foreignKey =
            referencing.ForeignKeyDefs().Find(action->ConstraintName);
        if (foreignKey == nullptr)
            throw EQVXException::CreateFmt(11581, "Cannot find foreign key '%s'",
                                           action->ConstraintName);
        definition.Columns = foreignKey->Columns;
        referencing.Close();
        definition.ReferencedTable = newTable.TableName();
        definition.MatchType = action->MatchType;
        definition.DeleteAction = action->DeleteAction;
        definition.UpdateAction = action->UpdateAction;
        definition.Name = "QVXFKTNP_" + action->ConstraintName;
        referencing.AddForeignKey(definition);
    }
}

// ---------------------------------------------------------------- record copy

namespace {

// How a value reaches the destination field (decided once per field).
// Native: both fields hold the same text or integer type (and size), and
// the destination sets no limits of its own, so Assign would pass the value
// through unchanged; it is copied in the fields' common form without a
// detour through a variant.
enum class TCopyKind { LargeInt, Bytes, Native, Assign };

// The copy takes a value as stored only between alike definitions (texts
// as the engine writes them: up to their terminator, an empty text as null)
// and writes nulls itself.
constexpr TStoredCopyRules kRestructureStoredCopy{true, true};

struct TCopiedField {
    TField* Source;
    TField* Dest;
    int32_t DefIndex;               // of the destination's field definition
    const TQVXAdvFieldDef* AdvDef;  // when auto-increment values are tracked
    TCopyKind Kind;
    std::vector<uint8_t> Buffer;  // a value in transit (native form)
    TStoredValueCopy Stored;      // when copied between record images as stored
};

// Whether the field is of class F and sets no range of its own.
template <class F>
bool WithoutOwnRange(const TField& field) {
    const auto* typed = dynamic_cast<const F*>(&field);
    return typed != nullptr && typed->MinValue == 0 && typed->MaxValue == 0;
}

bool SameNativeForm(const TField& source, TField& dest) {
    if (source.DataType() != dest.DataType() || source.DataSize() != dest.DataSize()) return false;
    switch (dest.DataType()) {
        case ftString:
        case ftFixedChar:
            return true;
        case ftInteger:
        case ftSmallint:
        case ftWord:
            return WithoutOwnRange<TIntegerField>(dest);
        default:
            return false;
    }
}

TCopyKind CopyKindOf(const TField& source, TField& dest) {
    if (dynamic_cast<TLargeintField*>(&dest) != nullptr) return TCopyKind::LargeInt;
    if (dynamic_cast<TBytesField*>(&dest) != nullptr) return TCopyKind::Bytes;
    if (SameNativeForm(source, dest)) return TCopyKind::Native;
    return TCopyKind::Assign;
}

// Whether the value can go between the two fields in their native form (as
// the dataset reads and writes it), with the result assigning it through
// the fields gives: one type and size whose native form both sides read and
// write alike, both stored fields, and no range of the destination field's
// own.
bool CopiesNativeValue(const TField& source, TField& dest) {
    if (source.FieldKind() != fkData || dest.FieldKind() != fkData) return false;
    if (SameNativeForm(source, dest)) return true;
    if (source.DataType() != dest.DataType() || source.DataSize() != dest.DataSize()) return false;
    switch (dest.DataType()) {
        case ftBoolean:
        case ftDate:
        case ftTime:
        case ftDateTime:
            return true;
        case ftAutoInc:
            return WithoutOwnRange<TIntegerField>(dest);
        case ftLargeint:
            return WithoutOwnRange<TLargeintField>(dest);
        case ftFloat:
        case ftCurrency:
            return WithoutOwnRange<TFloatField>(dest);
        default:
            return false;
    }
}

bool TracksAutoInc(TQVXTableOperation operation) {
    return operation == tbopImport || operation == tbopRestructure || operation == tbopRepair;
}

bool IsAutoIncDef(const TQVXAdvFieldDef* def) {
    return def != nullptr && IsAutoIncAdvancedFieldType(def->DataType);
}

void CopyFieldValue(TCopiedField& pair) {
    const TField& source = *pair.Source;
    TField& dest = *pair.Dest;
    if (pair.Kind == TCopyKind::Native) {
        if (source.GetData(pair.Buffer.data(), false))
            dest.SetData(pair.Buffer.data(), false);
        else
            dest.Clear();
        return;
    }
    if (source.IsNull())
        dest.Clear();
    else if (pair.Kind == TCopyKind::LargeInt)
        dest.SetAsLargeInt(source.AsLargeInt());
    else if (pair.Kind == TCopyKind::Bytes)
        dest.SetAsString(source.AsString());
    else
        dest.Assign(source);
}

}  // namespace

void CopyDataSetRecords(TDataSet& source, TQVXTable& dest, bool progressOnSource,
                        TQVXTableOperation operation, std::string& log,
                        TQVXDatabase* batchDatabase) {
    int32_t inBatch = 0;
    log.clear();
    int64_t counter = 1;
    source.CheckBrowseMode();
    const int32_t total = source.RecordCount();
    TQVXTable& reporter = progressOnSource ? dynamic_cast<TQVXTable&>(source) : dest;
    auto progress = [&](double percent) {
        bool abort = false;
        reporter.DoProgress(operation, abort, percent);
        return abort;
    };
    if (progress(0)) {
        log = kOperationAborted;
        return;
    }
    const TBookmark bookmark = source.GetBookmark();

    const bool tracking = TracksAutoInc(operation);
    std::vector<int64_t> highest, lowest;
    bool first = true;
    bool recorded = false;
    if (tracking) {
        highest.assign(static_cast<size_t>(dest.FieldCount()), 0);
        lowest.assign(static_cast<size_t>(dest.FieldCount()), 0);
    }

    bool positioned = true;
    try {
        source.First();
    } catch (...) {
        log += "Cannot retrieve first record";
        positioned = false;
    }

    if (positioned) {
        std::vector<TCopiedField> map;
        // Where every value goes across in its native form and the
        // destination runs nothing of its own on Insert and Post, each row is
        // built as a record image and inserted through the destination's
        // cursor: the same values, defaults, checks and errors without the
        // dataset's per-row buffer and event work.
        bool byImage = TakesRecordImages(dest);
        for (int i = 0; i < source.FieldCount(); ++i) {
            TField* from = source.Fields()[i];
            const int32_t defIndex = dest.FieldDefs().IndexOf(from->FieldName());
            TField* to = dest.FindField(from->FieldName());
            if (defIndex < 0 || to == nullptr) continue;
            const TQVXAdvFieldDef* adv = tracking && defIndex < dest.AdvFieldDefs().GetCount()
                                             ? dest.AdvFieldDefs().GetItem(defIndex)
                                             : nullptr;
            const TCopyKind kind = CopyKindOf(*from, *to);
            byImage = byImage && CopiesNativeValue(*from, *to);
            map.push_back({from, to, defIndex, adv, kind,
                           std::vector<uint8_t>(static_cast<size_t>(to->DataSize())), {}});
        }
        // Values whose stored bytes need no conversion go across as stored
        // (auto-increment values take the native path, which reads them).
        auto* sourceSet = dynamic_cast<TQVXDataSet*>(&source);
        if (byImage && sourceSet != nullptr && sourceSet->Cursor() != nullptr) {
            for (TCopiedField& pair : map)
                if (!IsAutoIncDef(pair.AdvDef))
                    pair.Stored = PlanStoredValueCopy(
                        *sourceSet->Cursor(), pair.Source->FieldNo() - 1, *dest.Cursor(),
                        pair.Dest->FieldNo() - 1, kRestructureStoredCopy);
        }

        auto trackAutoInc = [&](const TCopiedField& pair, int64_t value) {
            const auto at = static_cast<size_t>(pair.DefIndex);
            if (pair.AdvDef->AutoincIncrement >= 0)
                highest[at] = first ? value : std::max(highest[at], value);
            else
                lowest[at] = first ? value : std::min(lowest[at], value);
            first = false;
            recorded = true;
        };
        auto fieldFailed = [&](const TCopiedField& pair) {
            log += Format(
                "Error copying table. Record #%d, field '%s' was copied with Null value "
                "due to error: %s\r\n",
                counter, pair.Source->FieldName(), CurrentErrorText());
        };
        auto posted = [&]() {
            if (batchDatabase != nullptr && ++inBatch == kCopyBatchRows) {
                batchDatabase->Commit();
                batchDatabase->StartTransaction();
                inBatch = 0;
            }
        };
        auto rowFailed = [&]() {
            log += Format("Error copying table. Record #%d was not imported due to error: %s\r\n",
                          counter, CurrentErrorText());
        };

        std::vector<uint8_t> image;
        TQVXDataSet::TNewRecordImage blank;
        bool imagesInserted = false;
        int64_t lastReported = 0;
        // Rows copied as images are read past the first one by the source's
        // cursor into a buffer of the copy's own, where nothing watches the
        // source move (no scroll events, no data source): the same records,
        // filters and ranges included, without the dataset's buffer ring.
        TQVXRowWalk walk(source, byImage, dest.Cursor());
        const uint8_t* record = nullptr;
        auto fieldData = [&](TCopiedField& pair) {
            if (!walk.Walks() || record == nullptr)
                return source.GetFieldData(pair.Source, pair.Buffer.data());
            return sourceSet->ReadFieldData(pair.Source, pair.Buffer.data(), record);
        };
        while (!walk.AtEnd()) {
            if (byImage) {
                dest.InitRecordImage(image, blank);
                record = walk.Record();
                for (TCopiedField& pair : map) {
                    try {
                        if (record != nullptr &&
                            CopyStoredValue(pair.Stored, record, image.data()))
                            continue;
                        const bool isNull = !fieldData(pair);
                        dest.WriteImageField(pair.Dest, isNull ? nullptr : pair.Buffer.data(),
                                             image.data());
                        if (IsAutoIncDef(pair.AdvDef))
                            trackAutoInc(pair, isNull ? 0
                                                : LoadNativeInteger(pair.Dest->DataType(),
                                                                    pair.Dest->DataSize(),
                                                                    pair.Buffer.data()));
                    } catch (...) {
                        fieldFailed(pair);
                    }
                }
                try {
                    dest.InsertRecordImage(image.data(), blank);
                    imagesInserted = true;
                    posted();
                } catch (...) {
                    rowFailed();
                }
            } else {
                dest.Insert();
                for (TCopiedField& pair : map) {
                    try {
                        CopyFieldValue(pair);
                        if (IsAutoIncDef(pair.AdvDef)) trackAutoInc(pair, pair.Dest->AsLargeInt());
                    } catch (...) {
                        fieldFailed(pair);
                    }
                }
                try {
                    dest.Post();
                    posted();
                } catch (...) {
                    rowFailed();
                    // The failed row must not stay in insert state for the next one.
                    try {
                        dest.Cancel();
                    } catch (...) {
                    }
                }
            }
            ++counter;
            double percent = 0;
            try {
                walk.Next();
                // The share copied so far: counter - 1 records are done.
                percent = total > 0
                              ? std::min(100.0, static_cast<double>(counter - 1) * 100.0 / total)
                              : 100.0;
            } catch (...) {
                log += CRLF;
                log += Format(
                    "Cannot retieve record #%d, operation aborted. %d records were successfully "
                    "copied\r\n",
                    counter, counter - 1);
                break;
            }
            // 100 is reported once, when the copy has ended.
            const auto whole = static_cast<int64_t>(std::trunc(percent));
            if (whole > lastReported && percent < 100.0) {
                if (progress(percent)) {
                    log += CRLF;
                    log += kOperationAborted;
                    break;
                }
                lastReported = whole;
            }
        }
        // The source's own buffers are its again before it moves back.
        walk.Finish();
        // The destination shows what was inserted past its buffers.
        if (imagesInserted) dest.Refresh();
    }

    if (tracking && recorded) {
        for (int32_t i = 0; i < dest.FieldCount() && i < dest.AdvFieldDefs().GetCount(); ++i) {
            const TQVXAdvFieldDef* def = dest.AdvFieldDefs().GetItem(i);
            if (!IsAutoIncDef(def)) continue;
            const auto at = static_cast<size_t>(i);
            dest.SetLastAutoInc(i, def->AutoincIncrement >= 0 ? highest[at] : lowest[at]);
        }
    }
    try {
        source.GotoBookmark(bookmark);
    } catch (...) {
    }
    progress(100);
}

}  // namespace qvx
