// One table with a field of every type, indexes and a foreign key, through
// the local cursor on each engine (MEMORY, TEMP, a disk file, an AES-256
// encrypted disk file): inserts, edits and deletes checked against a model of
// the rows, a refused orphan, filter, Locate and a range, repair, a MEMORY
// table saved and loaded, and the rows compared again after the table (and
// for disk the database) is closed and opened again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/foundation/memory_stream.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Fields of table "ALL": 0 ID Integer (primary index PK), 1 PARENT Integer
// (foreign key FK_PARENT to P.ID), then F<t> of advanced type t for every t.
constexpr int32_t kTypedFields = 2;
constexpr int32_t kIDField = 0;
constexpr int32_t kParentField = 1;
constexpr int32_t FieldOf(uint8_t advancedType) { return kTypedFields + advancedType - 1; }

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

// The value row r keeps in a field of that base type (BLOBs go through streams).
void ValueFor(uint8_t base, int32_t r, TQVXVariant& v) {
    const std::string text = "Row " + std::to_string(r);
    switch (base) {
        case bftFixedWideChar:
        case bftWideString:
            v.SetAsWideString(Wide(text));
            break;
        case bftSingle:
        case bftDouble:
        case bftExtended:
            v.SetAsDouble(r + 0.5);
            break;
        case bftDate:
            v.SetAsRawDate(738000 + r);
            break;
        case bftTime:
            v.SetAsRawTime(1000 * r);
            break;
        case bftTimeStamp:
            v.SetAsDateTime(45000.25 + r);
            break;
        case bftLogical:
            v.SetAsBoolean(r % 2 == 0);
            break;
        case bftCurrency:
            v.SetAsCurrency(r * 1.25);
            break;
        default:
            if (IsIntegerBaseFieldType(base))
                v.SetAsInteger(r);
            else
                v.SetAsString(text);
            break;
    }
    if (v.BaseType != base) v.CastTo(base);
}

class LocalCursorEndToEndTest : public LocalCursorTableTest {
  protected:
    bool Disk() const { return OnDisk(GetParam()); }
    std::string Password() const {
        return GetParam() == TableKind::DiskEncrypted ? "k3y phrase" : "";
    }

    // P (ID Integer, primary) with the parents 1 to 3; kept open by keeper_
    // so that a temporary table lives through the test.
    void CreateParent() {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddKeyConstraintOfIndex(AddIndex(indexes, "PK_P", {"ID"}, true), constraints);
        tableName_ = "P";
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->LoadingFromStream = true;
        creator->CreateTable(&fields, &indexes, &constraints);
        parentName_ = creator->TableName;
        tableName_ = parentName_;
        parent_ = NewCursor();
        parent_->OpenAndLoad();
        creator.reset();
        for (int32_t id = 1; id <= 3; ++id) parent_->Insert({std::to_string(id)});
    }

    void CreateAll() {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "PARENT", 7);
        for (uint8_t t = 1; t <= kMaxAdvancedFieldType; ++t) {
            const bool sized = IsStringAdvancedFieldType(t) || IsBytesAdvancedFieldType(t);
            AddField(fields, "F" + std::to_string(t), t, sized ? 12 : 0);
        }
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddKeyConstraintOfIndex(AddIndex(indexes, "PK", {"ID"}, true), constraints);
        AddIndex(indexes, "BY_TEXT", {"F2"});
        AddIndex(indexes, "BY_INT", {"F7", "ID"});
        // Temporary tables take no foreign keys.
        if (!Temporary()) DefineForeignKey(*constraints.AddForeignKey());
        tableName_ = "ALL";
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->LoadingFromStream = true;
        creator->CreateTable(&fields, &indexes, &constraints);
        tableName_ = creator->TableName;
        OpenAll();
        creator.reset();
        // A temporary table goes with its last open cursor.
        if (Temporary()) {
            keeper_ = NewCursor();
            keeper_->OpenAndLoad();
        }
    }

    // FK_PARENT: PARENT references P.
    void DefineForeignKey(TQVXConstraintDefForeignKey& key) const {
        key.Name = "FK_PARENT";
        key.TableName = parentName_;
        key.Columns.push_back({"PARENT", 0});
    }

    std::unique_ptr<TestCursor> ExclusiveCursor() {
        std::unique_ptr<TestCursor> cursor = NewCursor();
        cursor->Exclusive = true;
        cursor->OpenAndLoad();
        return cursor;
    }

    void OpenAll() {
        cursor_ = NewCursor();
        cursor_->OpenAndLoad();
    }

    // Sets every field of the current record buffer for row r (auto-increment
    // fields keep what the engine gives them) and posts it.
    int32_t PostRow(int32_t r, int32_t parent, bool insert) {
        TestCursor& c = *cursor_;
        // An update compares against the record as it was (as a dataset keeps it).
        std::vector<uint8_t> old;
        if (insert) {
            c.BeginInsert();
            c.InitRecord(c.CurrentRecordBuffer, true);
        } else {
            c.BeginEdit();
            // The caller's buffer carries the record ID of the record it shows.
            WriteRecordID(c.CurrentRecordBuffer + c.RecordIDOffset, c.CurrentRecordID);
            old.assign(c.CurrentRecordBuffer, c.CurrentRecordBuffer + c.RecordBufferSize);
            c.OldRecordBuffer = old.data();
        }
        c.SetInt(kIDField, r);
        c.SetInt(kParentField, parent);
        for (int32_t f = kTypedFields; f < c.TableFieldDefs.GetCount(); ++f) {
            const TQVXFieldDef& def = *c.TableFieldDefs.GetFieldDef(f);
            // Byte fields take no value through SetFieldValue (they stay null).
            if (IsAutoIncAdvancedFieldType(def.AdvancedFieldType) ||
                IsBytesAdvancedFieldType(def.AdvancedFieldType))
                continue;
            if (IsBLOBBaseFieldType(def.BaseFieldType)) {
                const std::string bytes = std::string(100 * r, static_cast<char>('a' + r % 26));
                IQVXLocalBLOBStream* stream = c.OpenBLOB(insert, f, bomWrite);
                stream->SetSize(0);
                stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
                stream->Modified = true;
                c.CloseBLOB(f);
                continue;
            }
            TQVXVariant value;
            ValueFor(def.BaseFieldType, r, value);
            c.SetFieldValue(value, f, c.CurrentRecordBuffer, true);
        }
        c.PostRecord(insert);
        c.OldRecordBuffer = nullptr;
        const int32_t code = c.ErrorCode;
        lastError_ = c.ErrorMessage;
        if (code != kCursorNoError) c.CancelEdit(insert);
        return code;
    }

    // Every field of the current record as text, BLOBs by their bytes.
    Strings RowText() {
        TestCursor& c = *cursor_;
        Strings row;
        for (int32_t f = 0; f < c.TableFieldDefs.GetCount(); ++f) {
            const TQVXFieldDef& def = *c.TableFieldDefs.GetFieldDef(f);
            if (IsBLOBBaseFieldType(def.BaseFieldType) &&
                !IsFieldNull(c.CurrentRecordBuffer, f)) {
                IQVXLocalBLOBStream& stream = *c.OpenBLOB(false, f, bomRead);
                std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
                stream.SetPosition(0);
                if (!bytes.empty())
                    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
                c.CloseBLOB(f);
                row.push_back(bytes);
            } else {
                row.push_back(c.Text(f));
            }
        }
        return row;
    }

    std::map<int32_t, Strings> AllRows() {
        std::map<int32_t, Strings> rows;
        cursor_->SetToBegin();
        while (cursor_->GetRecord(kCursorGetNext) == kCursorRecordFound)
            rows[std::stoi(cursor_->Text(kIDField))] = RowText();
        return rows;
    }

    // Positions on record id through the primary index; false when absent.
    bool Seek(int32_t id) {
        TQVXVariant value;
        value.SetAsInteger(id);
        TQVXVariant* values[] = {&value};
        if (!cursor_->Locate({"ID"}, values, false, false) ||
            cursor_->GetRecord(kCursorGetCurrent) != kCursorRecordFound)
            return false;
        // As a dataset's buffer: the record ID of the record it shows.
        WriteRecordID(cursor_->CurrentRecordBuffer + cursor_->RecordIDOffset,
                      cursor_->CurrentRecordID);
        return true;
    }

    // The IDs of the model from lo to hi (F7 holds the ID in every row).
    static std::vector<int32_t> Between(const std::map<int32_t, Strings>& model, int32_t lo,
                                        int32_t hi) {
        std::vector<int32_t> ids;
        for (const auto& [id, row] : model)
            if (id >= lo && id <= hi) ids.push_back(id);
        return ids;
    }

    // The IDs the cursor shows, in its order.
    std::vector<int32_t> IDs() {
        std::vector<int32_t> ids;
        for (const std::string& id : cursor_->Column(kIDField)) ids.push_back(std::stoi(id));
        return ids;
    }
    static std::vector<int32_t> Sorted(std::vector<int32_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::string parentName_;
    std::string lastError_;
    std::unique_ptr<TestCursor> keeper_;
    std::unique_ptr<TestCursor> parent_;
};

TEST_P(LocalCursorEndToEndTest, EveryFieldTypeLivesThroughEditsSearchesRepairAndReopening) {
    CreateParent();
    CreateAll();
    TestCursor& c = *cursor_;
    for (int32_t r = 1; r <= 8; ++r) ASSERT_EQ(PostRow(r, r % 3 + 1, true), kCursorNoError) << r;
    if (!Temporary()) {
        EXPECT_EQ(PostRow(20, 9, true), kCursorConstraintCheckFailed) << "no parent 9";
    }
    EXPECT_EQ(PostRow(4, 1, true), kCursorConstraintCheckFailed) << "ID 4 is there";

    // The auto-increment fields counted 1 to 8.
    std::map<int32_t, Strings> model = AllRows();
    ASSERT_EQ(model.size(), 8u);
    if (!Temporary()) {
        EXPECT_EQ(model[8][FieldOf(12)], "8");
        EXPECT_EQ(model[8][FieldOf(19)], "8");
    }
    EXPECT_EQ(model[8][FieldOf(2)], "Row 8");
    EXPECT_EQ(model[8][FieldOf(7)], "8");
    EXPECT_EQ(model[8][FieldOf(31)], std::string(800, 'i'));
    EXPECT_EQ(model[8][FieldOf(35)], std::string(800, 'i'));

    // Row 3 takes row 30's values, row 5 goes (temporary tables refuse both).
    if (!Temporary()) {
        ASSERT_TRUE(Seek(3));
        ASSERT_EQ(PostRow(30, 2, false), kCursorNoError) << lastError_;
        ASSERT_TRUE(Seek(5));
        c.DeleteRecord();
        ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
        ASSERT_FALSE(Seek(5));
        ASSERT_FALSE(Seek(3));
        ASSERT_TRUE(Seek(30));
        const Strings now = RowText();
        EXPECT_EQ(now[kParentField], "2");
        EXPECT_EQ(now[FieldOf(2)], "Row 30");
        EXPECT_EQ(now[FieldOf(7)], "30");
        EXPECT_EQ(now[FieldOf(31)], std::string(3000, 'e'));
        EXPECT_EQ(now[FieldOf(12)], model[3][FieldOf(12)]) << "an edit keeps the sequence value";
        model.erase(3);
        model.erase(5);
        model[30] = now;
    }
    EXPECT_EQ(AllRows(), model);

    // Filter, Locate without case and by prefix, a range on BY_INT.
    c.SetFilter("F7 > 4 AND F7 < 30", false, false);
    c.ResetRecordBitmap();
    EXPECT_EQ(Sorted(IDs()), Between(model, 5, 29));
    c.ClearFilter();
    TQVXVariant prefix;
    prefix.SetAsString("ROW 3");
    TQVXVariant* values[] = {&prefix};
    ASSERT_TRUE(c.Locate({"F2"}, values, true, true));
    EXPECT_EQ(c.Text(kIDField), Temporary() ? "3" : "30");
    EXPECT_FALSE(c.Locate({"F2"}, values, false, true)) << "case counts without the flag";
    c.SetIndexName("BY_INT");
    uint8_t* start = c.AllocKeyBuffer();
    uint8_t* end = c.AllocKeyBuffer();
    c.InitKeyBuffer(start);
    c.InitKeyBuffer(end);
    c.SetInt(FieldOf(7), 2, start);
    c.SetInt(FieldOf(7), 7, end);
    c.SetRange(start, end, 1, 1, false, false);
    EXPECT_EQ(IDs(), Between(model, 2, 7));
    c.CancelRange();
    EXPECT_EQ(IDs(), Between(model, 0, 1000)) << "BY_INT orders by F7, which holds the ID";
    MemoryManager().FreeAndNillMem(start);
    MemoryManager().FreeAndNillMem(end);

    // Repair copies a disk table into a new one and swaps it in, its foreign
    // key with it; the others are left alone. Every row and the
    // auto-increment sequences stay.
    cursor_.reset();
    if (Disk()) {
        std::string log;
        EXPECT_TRUE(ExclusiveCursor()->RepairTable(log, nullptr)) << log;
        EXPECT_EQ(log, "");
        OpenAll();
        EXPECT_EQ(AllRows(), model) << "the repaired table holds every row";
        cursor_.reset();
        std::vector<std::string> names;
        session_->GetTableNames(names);
        for (const std::string& name : names) {
            EXPECT_EQ(name.find("_REPAIRED_"), std::string::npos) << "the copy stayed: " << name;
        }
        // The damaged table's key went with it: the parent holds the action
        // entry of the repaired ALL's key, and no other.
        std::vector<std::string> referencing;
        {
            const std::string child = tableName_;
            tableName_ = parentName_;
            std::unique_ptr<TestCursor> parent = NewCursor();
            parent->OpenAndLoad();
            tableName_ = child;
            for (int32_t i = 0; i < parent->ConstraintDefs.GetCount(); ++i) {
                const TQVXConstraintDef& def = *parent->ConstraintDefs.GetConstraintDef(i);
                if (def.ConstraintType == kConstraintForeignKeyAction)
                    referencing.push_back(
                        static_cast<const TQVXConstraintDefForeignKeyAction&>(def).TableName);
            }
        }
        EXPECT_THAT(referencing, ::testing::ElementsAre("ALL"));
    }
    if (!Temporary()) ExclusiveCursor()->DropConstraint("FK_PARENT", false, 0);
    {
        std::string log;
        EXPECT_TRUE(ExclusiveCursor()->RepairTable(log, nullptr)) << log;
    }
    // A MEMORY table saved to a stream and loaded back replaces the table
    // of its name, a row added meanwhile included.
    if (GetParam() == TableKind::Memory) {
        TQVXMemoryStream image;
        NewCursor()->SaveToStream(image, caZLIB, 6, 0, false);
        OpenAll();
        ASSERT_EQ(PostRow(10, 1, true), kCursorNoError) << lastError_;
        cursor_.reset();
        std::unique_ptr<TestCursor> loader = NewCursor();
        loader->TableName = "";
        image.SetPosition(0);
        loader->LoadFromStream(image);
        EXPECT_EQ(loader->TableName, "ALL");
        loader.reset();
        OpenAll();
        EXPECT_EQ(AllRows(), model);
        cursor_.reset();
    }

    if (!Temporary()) {
        TQVXConstraintDefForeignKey key;
        DefineForeignKey(key);
        ExclusiveCursor()->AddForeignKey(key);
    }
    OpenAll();
    EXPECT_EQ(AllRows(), model);
    ASSERT_EQ(PostRow(9, 1, true), kCursorNoError) << lastError_;
    ASSERT_TRUE(Seek(9));
    model[9] = RowText();
    if (!Temporary()) {
        // The refused inserts drew values too.
        EXPECT_GT(std::stoi(model[9][FieldOf(12)]), std::stoi(model[8][FieldOf(12)]))
            << "the sequence goes on after the copied values";
    }
    if (!Temporary()) {
        EXPECT_EQ(PostRow(21, 9, true), kCursorConstraintCheckFailed) << "the key is back";
    }

    // Closed and opened again: a disk file through a new session.
    cursor_.reset();
    if (Disk()) {
        parent_.reset();
        session_.reset();
        session_ = ConnectedDiskSession(dir_.File("cursor.qvx"), Password(), false);
    }
    OpenAll();
    EXPECT_EQ(AllRows(), model);
    ASSERT_TRUE(Seek(2));
    EXPECT_EQ(RowText()[FieldOf(33)], std::string(200, 'c'));
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorEndToEndTest, AllTableKinds(), KindName);

class LocalCursorKeyEditTest : public LocalCursorTableTest {};

// The key of the index the cursor walks changes under an edit; the record
// moves to its new place in the walk.
TEST_P(LocalCursorKeyEditTest, AnEditChangesTheKeyOfTheIndexTheCursorWalks) {
    TestCursor& c = CreateT({{"1", "a", "3"}, {"2", "b", "1"}, {"3", "c", "2"}});
    c.SetIndexName("BY_N");
    c.SetToBegin();
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);
    ASSERT_EQ(c.Text(0), "2");
    if (GetParam() == TableKind::Temporary) return;  // temporary tables take no edits
    c.BeginEdit();
    // The caller's buffer carries the record ID of the record it shows.
    WriteRecordID(c.CurrentRecordBuffer + c.RecordIDOffset, c.CurrentRecordID);
    std::vector<uint8_t> old(c.CurrentRecordBuffer, c.CurrentRecordBuffer + c.RecordBufferSize);
    c.OldRecordBuffer = old.data();
    c.SetInt(2, 9);
    c.PostRecord(false);
    c.OldRecordBuffer = nullptr;
    ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
    EXPECT_THAT(c.Column(0), ElementsAre("3", "1", "2"));
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorKeyEditTest, AllTableKinds(), KindName);


// Inside a transaction each insert's unique checks and its write hold the
// disk table once. Names arrive out of key order, so that every check of the
// unique NAME index descends into the tree, whose leaves split under the
// inserts; posts are refused by that index, and by the primary key after
// NAME found the new name free (checked first, it keeps its leaf for the
// insert that never comes). Each transaction ends right after such a refusal:
// rolled back, then committed. Walks of every index (another session's too,
// where the table is shared) show exactly the rows committed; no page stays
// pinned.
TEST(LocalCursorDiskInsertTest, RefusedInsertsInsideATransactionLeaveTheIndexesWhole) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        LocalEngine engine;
        TTempDir dir;
        const std::string file = dir.File("inserts.qvx");
        std::unique_ptr<TQVXLocalSession> session = ConnectedDiskSession(file);
        {
            TQVXFieldDefs fields;
            AddField(fields, "ID", 7);
            AddField(fields, "NAME", 2, 20);
            AddField(fields, "N", 7);
            TQVXIndexDefs indexes;
            AddIndex(indexes, "BY_NAME", {"NAME"}).Unique = true;
            AddIndex(indexes, "PK", {"ID"}, true);
            AddIndex(indexes, "BY_N", {"N"});
            CursorOn(*session, "T", TableKind::Disk)->CreateTable(&fields, &indexes, nullptr);
        }
        std::unique_ptr<TestCursor> c = CursorOn(*session, "T", TableKind::Disk);
        c->Exclusive = exclusive;
        c->OpenAndLoad();
        auto nameOf = [](int32_t k) {
            const std::string digits = std::to_string((k * 7919) % 100'003);
            return "n" + std::string(6 - digits.size(), '0') + digits;
        };
        auto post = [&](int32_t id, const std::string& name) {
            c->ErrorCode = kCursorNoError;
            c->BeginInsert();
            c->InitRecord(c->CurrentRecordBuffer, true);
            c->SetInt(0, id);
            c->SetText(1, name);
            c->SetInt(2, id % 13);
            c->PostRecord(true);
            return c->ErrorCode;
        };
        std::map<int32_t, std::string> committed;
        for (int32_t id = 1; id <= 150; ++id) {
            ASSERT_EQ(post(id, nameOf(id)), kCursorNoError) << c->ErrorMessage;
            committed[id] = nameOf(id);
        }
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(commit ? "committed" : "rolled back");
            std::map<int32_t, std::string> model = committed;
            session->StartTransaction();
            // Most posts go in runs of many rows, as INSERT ... SELECT makes
            // them, where the leaf each insert wrote stays pinned for the next
            // and may be the leaf the next check finds; refusals come inside
            // them, and a run ends right after one (k == 47).
            bool inRun = false;
            for (int32_t k = 0; k < 600; ++k) {
                if (k % 60 == 1) {
                    inRun = c->BeginInsertRun();
                    // A table held exclusively declines a caller's run.
                    EXPECT_EQ(inRun, !exclusive);
                }
                const int32_t id = (commit ? 2000 : 1000) + k;
                ASSERT_EQ(post(id, nameOf(id)), kCursorNoError) << c->ErrorMessage;
                model[id] = nameOf(id);
                if (k % 40 == 7) {
                    EXPECT_EQ(post(id + 500'000, nameOf(id)), kCursorConstraintCheckFailed);
                    EXPECT_EQ(post(id, nameOf(id) + "x"), kCursorConstraintCheckFailed);
                }
                if (inRun && (k % 60 == 47 || k % 60 == 59)) {
                    c->EndInsertRun();
                    inRun = false;
                }
            }
            ASSERT_FALSE(inRun);
            EXPECT_EQ(post(1, "m free"), kCursorConstraintCheckFailed);
            if (commit) {
                session->Commit(false);
                committed = model;
            } else {
                session->Rollback();
            }
            Strings ids;
            Strings names;
            for (const auto& [id, name] : committed) {
                ids.push_back(std::to_string(id));
                names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            std::vector<TestCursor*> cursors{c.get()};
            // A table held exclusively has no other reader.
            std::unique_ptr<TQVXLocalSession> other;
            std::unique_ptr<TestCursor> reader;
            if (!exclusive) {
                other = ConnectedDiskSession(file, "", false);
                reader = CursorOn(*other, "T", TableKind::Disk);
                reader->OpenAndLoad();
                cursors.push_back(reader.get());
            }
            for (TestCursor* cursor : cursors) {
                cursor->SetIndexName("PK");
                EXPECT_EQ(cursor->Column(0), ids);
                cursor->SetIndexName("BY_NAME");
                EXPECT_EQ(cursor->Column(1), names);
                cursor->SetIndexName("BY_N");
                EXPECT_EQ(cursor->Column(0).size(), ids.size());
            }
            EXPECT_EQ(session->DatabaseData->PageManager->HeldPageCount(), 0);
        }
    }
}

}  // namespace
}  // namespace qvx::testing
