// Repair of a damaged table: every record that can still be read is copied
// into a new table, which then takes the damaged table's name. Records that
// cannot be read are skipped and logged; that is what a repair is for. A
// failure to write the copy (a full disk, a failed write) is another matter:
// the damaged table then stays as it is and the new table goes, so no record
// the copy had not reached is lost.
//
// Foreign keys go with the table. The new table gets the damaged table's own
// foreign keys (one to the table itself names the new table), which make
// their action partners in the referenced tables as it is created. The
// foreign keys of other tables that reference the damaged table are made
// again in those tables, referencing the new table under the temporary name
// prefix; their rows are checked against the copy. Deleting the damaged table
// then drops its old partners, and the rename gives the new ones the old
// names. When a referencing table cannot take its key again (its rows lost
// their parent rows, or it is in use), the repair fails as a failed write does.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/schema_constraint_def.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/session.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

constexpr const char* kRepairLogLineBreak = "\r\n";
constexpr const char* kNotExclusive = "Error - table '%s' is not opened in exclusive mode";
constexpr const char* kGetRecordFailed =
    "Error during table repairing. Cannot get record, PageNo = %d, PageItemNo = %d, talbeName = %s";

// A write into the new table failed: the copy cannot be completed.
struct TRepairWriteFailure {
    std::string Message;
};

std::string MessageOf(const std::exception& e) {
    return e.what();
}

// Runs a step that writes into the new table; any failure becomes a
// TRepairWriteFailure.
template <class Step>
void WriteStep(Step step) {
    try {
        step();
    } catch (const TRepairWriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw TRepairWriteFailure{MessageOf(e)};
    }
}

// A record buffer of the cursor's, freed with the guard.
class TRecordBufferGuard {
  public:
    explicit TRecordBufferGuard(TQVXCursor& cursor) : cursor_(cursor) {
        saved_ = cursor.CurrentRecordBuffer;
        buffer_ = cursor.AllocRecordBuffer();
        std::memset(buffer_, 0, static_cast<size_t>(cursor.RecordBufferSize));
        cursor.CurrentRecordBuffer = buffer_;
    }
    ~TRecordBufferGuard() {
        cursor_.CurrentRecordBuffer = saved_;
        try {
            cursor_.FreeRecordBuffer(buffer_);
        } catch (...) {
        }
    }
    TRecordBufferGuard(const TRecordBufferGuard&) = delete;
    TRecordBufferGuard& operator=(const TRecordBufferGuard&) = delete;

  private:
    TQVXCursor& cursor_;
    uint8_t* saved_ = nullptr;
    uint8_t* buffer_ = nullptr;
};

// The copy of the readable records of a damaged table into the new one.
class TTableRepairCopy {
  public:
    TTableRepairCopy(TQVXLocalCursor& damaged, TQVXLocalCursor& repaired, std::string& log)
        : damaged_(damaged), repaired_(repaired), log_(log) {
        const TQVXFieldDefs& fields = damaged.TableFieldDefs;
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            const TQVXFieldDef& field = *fields.GetFieldDef(i);
            if (IsBLOBBaseFieldType(field.BaseFieldType)) blobFields_.push_back(i);
            if (IsAutoIncAdvancedFieldType(field.AdvancedFieldType) && !field.AutoIncCycled)
                autoIncFields_.push_back(i);
        }
        extremes_.resize(autoIncFields_.size());
    }

    // Raises TRepairWriteFailure when a record could not be written.
    void Run() {
        damaged_.RepairMode = true;
        try {
            TRecordBufferGuard damagedBuffer(damaged_);
            TRecordBufferGuard repairedBuffer(repaired_);
            Walk();
        } catch (...) {
            try {
                Finish();
            } catch (...) {
                // The failure that stopped the copy is the one to report.
            }
            throw;
        }
        Finish();
    }

  private:
    // Forward from the first record; when that walk breaks off, backward
    // from the last record down to where it broke off.
    void Walk() {
        std::optional<TQVXRecordID> failedAt;
        bool reached = false;
        try {
            damaged_.SetToBegin();
            for (;;) {
                const uint8_t result = damaged_.GetRecord(kCursorGetNext);
                reached = true;
                if (result == kCursorRecordFound) {
                    CopyRecord();
                    continue;
                }
                if (result == kCursorRecordNotFound) RaiseUnreadable(11167);
                return;
            }
        } catch (const TRepairWriteFailure&) {
            throw;
        } catch (const std::exception& e) {
            if (reached) failedAt = damaged_.CurrentRecordID;
            Log("Error during table repairing. Cannot get records from first, table: ", e);
        }
        try {
            damaged_.SetToEnd();
            for (;;) {
                const uint8_t result = damaged_.GetRecord(kCursorGetPrior);
                if (failedAt && damaged_.CurrentRecordID == *failedAt) return;
                if (result == kCursorRecordFound) {
                    CopyRecord();
                    continue;
                }
                if (result == kCursorRecordNotFound) RaiseUnreadable(11168);
                return;
            }
        } catch (const TRepairWriteFailure&) {
            throw;
        } catch (const std::exception& e) {
            Log("Error during table repairing. Cannot get records from last, table: ", e);
        }
    }

    [[noreturn]] void RaiseUnreadable(int32_t code) {
        throw EQVXException::CreateFmt(code, kGetRecordFailed, damaged_.CurrentRecordID.PageNo,
                                       static_cast<int32_t>(damaged_.CurrentRecordID.PageItemNo),
                                       damaged_.TableName);
    }

    void CopyRecord() {
        std::memcpy(
            repaired_.CurrentRecordBuffer, damaged_.CurrentRecordBuffer,
            static_cast<size_t>(std::min(repaired_.RecordBufferSize, damaged_.RecordBufferSize)));
        try {
            WriteStep([&] { repaired_.BeginInsert(); });
            for (int32_t fieldNo : blobFields_) CopyBLOB(fieldNo);
            WriteStep([&] { repaired_.PostRecord(true); });
            // A record the new table refuses is left out; the BLOB values
            // written for it go with the cancelled insert.
            if (repaired_.ErrorCode != kCursorNoError) {
                WriteStep([&] { repaired_.CancelEdit(true); });
                return;
            }
            TrackAutoIncValues();
            copiedAny_ = true;
        } catch (const TRepairWriteFailure& failure) {
            log_ +=
                "Error during table repairing. Cannot insert recird, table:" + damaged_.TableName +
                kRepairLogLineBreak + failure.Message + kRepairLogLineBreak;
            try {
                repaired_.CancelEdit(true);  // BLOB values written for the record go
            } catch (...) {
            }
            throw;
        } catch (const std::exception& e) {
            log_ +=
                "Error during table repairing. Cannot insert recird, table:" + damaged_.TableName +
                kRepairLogLineBreak + MessageOf(e) + kRepairLogLineBreak;
        }
    }

    // The whole value, or an empty one when the damaged value cannot be read.
    void CopyBLOB(int32_t fieldNo) {
        IQVXLocalBLOBStream* target = nullptr;
        WriteStep([&] { target = repaired_.OpenBLOB(true, fieldNo, bomWrite); });
        std::vector<uint8_t> bytes;
        try {
            IQVXLocalBLOBStream* source = damaged_.OpenBLOB(false, fieldNo, bomRead);
            bytes.resize(static_cast<size_t>(source->GetSize()));
            source->SetPosition(0);
            if (!bytes.empty())
                source->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        } catch (const std::exception&) {
            bytes.clear();
        }
        damaged_.BLOBStreams.clear();
        WriteStep([&] {
            target->SetSize(0);
            if (!bytes.empty())
                target->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            target->Modified = true;
            repaired_.CloseBLOB(fieldNo);
        });
    }

    void TrackAutoIncValues() {
        TQVXVariant value;
        for (size_t i = 0; i < autoIncFields_.size(); ++i) {
            const int32_t fieldNo = autoIncFields_[i];
            repaired_.GetFieldValue(value, fieldNo, true, true);
            if (value.IsNull()) continue;
            const int64_t v = value.GetAsLargeInt();
            const bool downwards =
                repaired_.TableFieldDefs.GetFieldDef(fieldNo)->AutoIncIncrement < 0;
            std::optional<int64_t>& extreme = extremes_[i];
            if (!extreme || (downwards ? v < *extreme : v > *extreme)) extreme = v;
        }
    }

    // Repair mode ends, and the new table's sequences continue after the
    // copied values.
    void Finish() {
        damaged_.RepairMode = false;
        damaged_.BLOBStreams.clear();
        if (!copiedAny_) return;
        for (size_t i = 0; i < autoIncFields_.size(); ++i)
            if (extremes_[i]) repaired_.SetLastAutoIncValue(autoIncFields_[i], *extremes_[i]);
    }

    void Log(const char* entry, const std::exception& e) {
        log_ +=
            entry + damaged_.TableName + kRepairLogLineBreak + MessageOf(e) + kRepairLogLineBreak;
    }

    TQVXLocalCursor& damaged_;
    TQVXLocalCursor& repaired_;
    std::string& log_;
    std::vector<int32_t> blobFields_;
    std::vector<int32_t> autoIncFields_;
    std::vector<std::optional<int64_t>> extremes_;
    bool copiedAny_ = false;
};

constexpr const char* kTemporaryKeyPrefix = "QVXFKTNP_";

bool SameName(std::string_view a, std::string_view b) {
    return CollateAnsi(a, b, true) == 0;
}

// The new table's constraints: the damaged table's, without the action
// partners of other tables' foreign keys (made again after the copy), and
// with a foreign key to the damaged table itself naming the new table.
void PrepareRepairedConstraints(TQVXConstraintDefs& constraints, std::string_view damagedName,
                                const std::string& repairedName) {
    for (int32_t i = constraints.GetCount() - 1; i >= 0; --i) {
        TQVXConstraintDef* def = constraints.GetConstraintDef(i);
        if (def->ConstraintType == kConstraintForeignKeyAction) {
            constraints.Delete(i);
        } else if (def->ConstraintType == kConstraintForeignKey) {
            auto* key = static_cast<TQVXConstraintDefForeignKey*>(def);
            if (SameName(key->TableName, damagedName)) key->TableName = repairedName;
        }
    }
}

// Each foreign key of another table that references the damaged table is
// made again in that table, referencing the new table, under the temporary
// prefix that the rename to the damaged table's name takes off again.
void ReferenceRepairedTable(const TQVXConstraintDefs& damagedConstraints,
                            std::string_view damagedName, const std::string& repairedName,
                            TQVXBaseSession* session) {
    for (int32_t i = 0; i < damagedConstraints.GetCount(); ++i) {
        const TQVXConstraintDef* def = damagedConstraints.GetConstraintDef(i);
        if (def->ConstraintType != kConstraintForeignKeyAction) continue;
        const auto& action = static_cast<const TQVXConstraintDefForeignKeyAction&>(*def);
        if (SameName(action.TableName, damagedName)) continue;  // the new table's own key
        TQVXConstraintDefForeignKey key;
        key.Name = kTemporaryKeyPrefix + action.ConstraintName;
        key.TableName = repairedName;
        key.Columns = action.Columns;
        key.DeleteAction = action.DeleteAction;
        key.UpdateAction = action.UpdateAction;
        key.MatchType = action.MatchType;
        TQVXLocalCursor referencing;
        referencing.Session = session;
        referencing.TableName = action.TableName;
        referencing.Exclusive = true;
        referencing.Open(nullptr, nullptr, nullptr);
        try {
            referencing.LoadFieldDefs();
            referencing.AddForeignKey(key);
        } catch (...) {
            try {
                referencing.Close();
            } catch (...) {
            }
            throw;
        }
        referencing.Close();
    }
}

// Closes and frees the new cursor and drops its table with the foreign keys
// it was given (a copy of the damaged table's; the partners keep theirs);
// failures are logged.
void DropRepairedTable(std::unique_ptr<TQVXLocalCursor>& repaired, std::string& log) {
    try {
        repaired->Close();
        repaired->DeleteTable(true);
    } catch (const std::exception& e) {
        log += "Error - repair table failed. Cannot delete new table: " + repaired->TableName +
               kRepairLogLineBreak + MessageOf(e) + kRepairLogLineBreak;
    }
    repaired.reset();
}

}  // namespace

bool TQVXLocalCursor::RepairTable(int32_t, TQVXBaseSession* session) {
    std::string log;
    return RepairTable(log, session);
}

bool TQVXLocalCursor::RepairTable(std::string& log, TQVXBaseSession* session) {
    if (InMemory || Temporary) return true;
    if (!Exclusive) throw EQVXException::CreateFmt(11165, kNotExclusive, TableName);
    try {
        Open(nullptr, nullptr, nullptr);
        LoadFieldDefs();
    } catch (const std::exception&) {
        return false;
    }

    auto repaired = std::make_unique<TQVXLocalCursor>();
    repaired->Exclusive = true;
    repaired->Session = session ? session : Session;
    bool created = false;
    try {
        do {
            repaired->TableName = MakeUniqueName(TableName + "_REPAIRED_");
        } while (repaired->Session && repaired->Session->TableExists(repaired->TableName));
        TQVXFieldDefs fields;
        fields.Assign(TableFieldDefs);
        TQVXIndexDefs indexes;
        indexes.Assign(GetIndexDefs());
        TQVXConstraintDefs constraints;
        constraints.Assign(ConstraintDefs);
        PrepareRepairedConstraints(constraints, TableName, repaired->TableName);
        // Marked as the damaged table's copy until it takes its place.
        repaired->ReplacesTable = TableName;
        repaired->CreateTable(&fields, &indexes, &constraints);
        created = true;
        repaired->Open(nullptr, nullptr, nullptr);
        repaired->LoadFieldDefs();
    } catch (const std::exception&) {
        log += "Error - repair table failed. Cannot create new table: " + repaired->TableName +
               kRepairLogLineBreak;
        if (created) DropRepairedTable(repaired, log);
        return false;
    }

    try {
        TTableRepairCopy(*this, *repaired, log).Run();
    } catch (const TRepairWriteFailure&) {
        // The entry is logged; the damaged table keeps every record.
        Close();
        DropRepairedTable(repaired, log);
        return false;
    }

    const std::string damagedName = TableName;
    TQVXConstraintDefs damagedConstraints;
    damagedConstraints.Assign(ConstraintDefs);
    repaired->Close();
    Close();
    try {
        ReferenceRepairedTable(damagedConstraints, damagedName, repaired->TableName,
                               repaired->Session);
    } catch (const std::exception& e) {
        // The keys made so far go with the new table's partners.
        log += "Error - repair table failed. Cannot reference new table: " + repaired->TableName +
               kRepairLogLineBreak + MessageOf(e) + kRepairLogLineBreak;
        DropRepairedTable(repaired, log);
        return false;
    }
    try {
        // The damaged table goes and the new one takes its name in one step,
        // which fails whole or not at all. The damaged table's foreign keys
        // and actions leave their partners with it; the new table's stay.
        repaired->ReplaceTable(damagedName);
    } catch (const std::exception& e) {
        log += "Error - repair table failed. Cannot delete damaged table: " + damagedName +
               kRepairLogLineBreak + MessageOf(e) + kRepairLogLineBreak;
        DropRepairedTable(repaired, log);
        return false;
    }
    return true;
}

}  // namespace qvx
