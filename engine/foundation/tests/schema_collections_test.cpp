/*
 * Exercises collections of schema definitions: the record layout worked out from fields, lookup by
 * name and ID, moving and copying of items, and the stored form. Most tests fill a collection
 * through its Add calls, then query it, or save it to bytes and load those into a fresh collection
 * whose own saved bytes must match. Offsets and record sizes are read after CalcRecordLayout, so a
 * test that adds fields calls it again. A field collection must be given its table version before
 * it saves or loads, because the version changes the stored form. Failure tests also pin down what
 * source and target still hold afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/schema_sequence_defs.h"
#include "engine/foundation/tests/schema_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using namespace schema_test;

// The collection keeps the new field; the returned pointer lets a caller chain one more setting,
// such as an ObjectID or a default value. The size stays 0 for types whose width does not depend
// on it.
TQVXFieldDef* AddField(TQVXFieldDefs& defs, const std::string& name, uint8_t type,
                       int32_t size = 0) {
    TQVXFieldDef* f = defs.AddFieldDef();
    f->Name = name;
    f->SetDataType(type, size);
    return f;
}

TEST(SchemaRecordLayout, NullBitmapThenFieldsBackToBack) {
    TQVXFieldDefs defs;
    AddField(defs, "I", kInteger);
    AddField(defs, "V", kVarchar, 10);
    AddField(defs, "B", kBlob);
    defs.CalcRecordLayout();
    // Three fields need one bitmap byte, so the first starts at 1. The integer takes 4 bytes in
    // both forms, giving 5. The string of size 10 takes 11 bytes in memory but 6 on disk, giving
    // 16 and 11. The blob then adds 8 and 6, which makes the totals 24 and 17.
    const int32_t memory[] = {1, 5, 16}, disk[] = {1, 5, 11};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(defs.GetFieldDef(i)->MemoryOffset, memory[i]);
        EXPECT_EQ(defs.GetFieldDef(i)->DiskOffset, disk[i]);
    }
    EXPECT_EQ(defs.RecordDataSize(), 24);
    EXPECT_EQ(defs.DiskRecordSize(), 17);
    EXPECT_TRUE(defs.HasBlobFields);
    EXPECT_FALSE(defs.HasAutoIncFields);
    EXPECT_FALSE(defs.HasDefaultValues);

    AddField(defs, "Id", kAutoIncInteger);
    // The default is set after the field has joined the collection, so the flags are read after a
    // second layout pass.
    AddField(defs, "D", kInteger)->DefaultValue.SetAsInteger(1);
    defs.CalcRecordLayout();
    EXPECT_TRUE(defs.HasAutoIncFields && defs.HasDefaultValues);
}

TEST(SchemaRecordLayout, BitmapBytesGrowEveryEightFields) {
    // Pairs of field count and bitmap bytes, one bit per field rounded up to whole bytes: 8 fields
    // fit in one byte, the ninth opens a second.
    for (const auto& [fields, bitmap] :
         {std::pair{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}}) {
        TQVXFieldDefs defs;
        for (int i = 0; i < fields; ++i) AddField(defs, "F" + std::to_string(i), kInteger);
        defs.CalcRecordLayout();
        EXPECT_EQ(NullBitmapSize(fields), bitmap);
        // Without fields there is no first field to ask for an offset. Otherwise the record is the
        // bitmap plus four bytes per integer, so 9 fields give 2 + 36 = 38.
        if (fields > 0) {
            EXPECT_EQ(defs.GetFieldDef(0)->MemoryOffset, bitmap);
            EXPECT_EQ(defs.RecordDataSize(), bitmap + 4 * fields);
        }
    }
}

TEST(SchemaRecordLayout, NullBitsLeastSignificantFirstAndNewRecordAllNull) {
    // Nine fields use two bitmap bytes; the third byte is a guard that shows a write past the
    // bitmap.
    uint8_t record[3] = {0, 0, 0xAA};
    SetAllFieldsNull(record, 9);
    EXPECT_EQ(record[0], 0xFF);
    EXPECT_EQ(record[1], 0xFF);
    EXPECT_EQ(record[2], 0xAA) << "only the bitmap is touched";
    // Field 0 is bit 0 of the first byte, leaving 0xFE. Field 9 is bit 1 of the second byte,
    // leaving 0xFD, while its neighbour field 8 in bit 0 stays null.
    SetFieldNull(record, 0, false);
    SetFieldNull(record, 9, false);
    EXPECT_EQ(record[0], 0xFE);
    EXPECT_EQ(record[1], 0xFD);
    EXPECT_FALSE(IsFieldNull(record, 9));
    EXPECT_TRUE(IsFieldNull(record, 8));
}

TEST(SchemaRecordLayout, OffsetsPastThirtyTwoBitsOverflow) {
    TQVXFieldDefs defs;
    // Each field is accepted by itself at the largest size; it is the sum of the three that no
    // longer fits, so the error must come from the layout and not from SetDataType.
    for (int i = 0; i < 3; ++i) AddField(defs, "W" + std::to_string(i), 3, kMaxFieldSize);
    EXPECT_THROW(defs.CalcRecordLayout(), EIntOverflow);
}

TEST(SchemaCollection, FindsByNameIgnoringCaseAndById) {
    TQVXFieldDefs defs;
    // The IDs 5 and 6 differ from the positions 0 and 1, so a lookup that mixed up the two would
    // fail here.
    AddField(defs, "Name", kInteger)->ObjectID = 5;
    AddField(defs, "\xE9t\xE9", kInteger)->ObjectID = 6;  // "été" in the 8-bit code page
    EXPECT_EQ(defs.IndexOfName("NAME"), 0);
    EXPECT_EQ(defs.FindFieldDef("name"), defs.GetFieldDef(0));
    // 0xC9 is the capital of 0xE9 in the code page, so case folding has to reach beyond ASCII.
    EXPECT_EQ(defs.IndexOfName("\xC9T\xC9"), 1);
    // A prefix is no match. Searches that return a position give -1 when nothing is found, those
    // that return an item give null.
    EXPECT_EQ(defs.IndexOfName("Nam"), -1);
    EXPECT_EQ(defs.FindByID(6), defs.GetFieldDef(1));
    EXPECT_EQ(defs.IndexOfID(7), -1);
    EXPECT_EQ(defs.FindByID(7), nullptr);
}

TEST(SchemaCollection, PositionsOutsideTheListAreListErrors) {
    TQVXSequenceDefs defs;
    defs.AddSequenceDef()->Name = "A";
    defs.AddSequenceDef()->Name = "B";
    defs.AddSequenceDef()->Name = "C";
    // The item is taken out and put back at its new index, so A B C becomes B C A.
    defs.Move(0, 2);
    EXPECT_EQ(defs.GetDef(2)->Name, "A");
    // Insert adds an unnamed item in front and makes the count 4; SetDef replaces that item, so
    // the count stays 4. Deleting it brings B back to the front.
    defs.Insert(0, std::make_unique<TQVXSequenceDef>());
    defs.SetDef(0, std::make_unique<TQVXSequenceDef>());
    EXPECT_EQ(defs.GetCount(), 4);
    defs.Delete(0);
    EXPECT_EQ(defs.GetDef(0)->Name, "B");
    // Three items are left, so valid positions run from 0 to 2. Move checks its target as well as
    // its source.
    EXPECT_THROW(defs.GetDef(3), EListError);
    EXPECT_THROW(defs.GetDef(-1), EListError);
    EXPECT_THROW(defs.Delete(3), EListError);
    EXPECT_THROW(defs.Move(0, 3), EListError);
    EXPECT_THROW(defs.Insert(4, std::make_unique<TQVXSequenceDef>()), EListError);
}

TEST(SchemaCollection, AssignStopsAtADuplicateName) {
    TQVXFieldDefs source;
    AddField(source, "A", kInteger);
    // Names are compared without regard to case, so this one collides with "A".
    AddField(source, "a", kVarchar, 3);
    TQVXFieldDefs copy;
    AddField(copy, "Old", kInteger);
    try {
        copy.Assign(source);
        // Fails the test when nothing was raised; otherwise the checks in the handler would be
        // skipped silently.
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10424);
        EXPECT_EQ(e.Message(), "Duplicate field name a - Native error: 10424");
    }
    // Assign drops the old items first and then copies one by one. The failure does not bring
    // "Old" back, and the item copied before the duplicate remains.
    ASSERT_EQ(copy.GetCount(), 1);
    EXPECT_EQ(copy.GetFieldDef(0)->Name, "A");

    TQVXSequenceDefs sequences, sequenceCopy;
    sequences.AddSequenceDef()->Name = "S";
    // LastValue does travel with Assign, although the stored form of a sequence collection holds
    // nothing but a count.
    sequences.GetSequenceDef(0)->LastValue = 8;
    sequenceCopy.Assign(sequences);
    EXPECT_EQ(sequenceCopy.GetSequenceDef(0)->LastValue, 8);
}

// Taking moves the very items over and leaves the source empty; a duplicate
// name stops it as it stops Assign; a source of another class is copied.
TEST(SchemaCollection, AssignTakingMovesTheItemsAndStopsAtADuplicateName) {
    TQVXIndexDefs source;
    TQVXIndexDef* first = source.AddIndexDef();
    first->Name = "PK";
    first->RootPageNo = 12;
    source.AddIndexDef()->Name = "BY_NAME";
    TQVXIndexDefs taken;
    taken.AddIndexDef()->Name = "Old";
    taken.AssignTaking(source);
    ASSERT_EQ(taken.GetCount(), 2);
    // The same address shows that the item itself changed owner, so pointers to it stay valid. The
    // former item "Old" is gone.
    EXPECT_EQ(taken.GetIndexDef(0), first);
    EXPECT_EQ(taken.GetIndexDef(1)->Name, "BY_NAME");
    EXPECT_EQ(source.GetCount(), 0);

    TQVXFieldDefs fields;
    AddField(fields, "A", kInteger);
    AddField(fields, "B", kInteger);
    // The third name collides with the first. The two before it have already moved, and the
    // refused item stays behind in the source, so no definition is lost.
    AddField(fields, "a", kVarchar, 3);
    TQVXFieldDefs into;
    try {
        into.AssignTaking(fields);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10424);
    }
    ASSERT_EQ(into.GetCount(), 2);
    EXPECT_EQ(into.GetFieldDef(1)->Name, "B");
    ASSERT_EQ(fields.GetCount(), 1);
    EXPECT_EQ(fields.GetFieldDef(0)->Name, "a");

    TQVXSequenceDefs sequences;
    sequences.AddSequenceDef()->Name = "S";
    TQVXMetaObjectDefs& base = taken;
    // A sequence definition cannot be assigned to an index definition. The source was being copied
    // and not emptied, so it still has its item.
    EXPECT_THROW(base.AssignTaking(sequences), EInvalidCast);  // copied: wrong item class
    EXPECT_EQ(sequences.GetCount(), 1);
}

TEST(SchemaCollection, BaseHasNoItemClass) {
    try {
        // Each kind of constraint has its own Add method, so the collection has no single class
        // for the general call to create, and the call raises an error that names the collection
        // class.
        TQVXConstraintDefs().InternalAddCreated();
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "The method 'InternalAddCreated' not overrided in class 'TQVXConstraintDefs' - "
                  "Native error: 30339");
    }
}

TEST(SchemaFieldDefs, StoredFormFollowsTheTableVersionAndReadsBack) {
    TQVXFieldDefs defs;
    defs.TableFormatVersion = 2.0;
    AddField(defs, "V", kVarchar, 4);
    AddField(defs, "I", kInteger)->DefaultValue.SetAsInteger(7);
    const Bytes old = Saved([&](TStream& s) { defs.SaveToStream(s); });
    // The image opens with the number of definitions as four bytes, lowest first.
    EXPECT_EQ(Bytes(old.begin(), old.begin() + 4), (Bytes{2, 0, 0, 0}));
    // Changing the version on the collection is enough to change how fields added earlier are
    // written.
    defs.TableFormatVersion = 4.9;
    const Bytes current = Saved([&](TStream& s) { defs.SaveToStream(s); });
    // The six bytes are one for the algorithm, one for the mode and four for the block size. The
    // integer field adds nothing.
    EXPECT_EQ(current.size(), old.size() + 6) << "the string field's compression settings";

    TQVXFieldDefs back;
    // The version must be set before loading, because it decides whether the reader expects those
    // six bytes. Loading also hands it on to the fields.
    back.TableFormatVersion = 4.9;
    TQVXMemoryStream s;
    Fill(s, current);
    back.LoadFromStream(s);
    EXPECT_EQ(back.LoadedCount(), 2);
    EXPECT_EQ(back.GetFieldDef(1)->DefaultValue.GetAsInteger(), 7);
    EXPECT_EQ(back.GetFieldDef(0)->TableFormatVersion, 4.9);
    // Equal bytes after a second save cover the stored settings that are not checked one by one.
    EXPECT_EQ(Saved([&](TStream& t) { back.SaveToStream(t); }), current);
}

TEST(SchemaIndexDefs, TemporaryDefinitionsAreNotStored) {
    TQVXIndexDefs defs;
    for (const char* name : {"A", "T", "B"}) {
        TQVXIndexDef* d = defs.AddIndexDef();
        d->Name = name;
        d->SetColumnCount(1);
        d->GetColumn(0).FieldName = "F";
    }
    // The temporary definition sits in the middle, so the written count must leave it out and "B"
    // moves from position 2 to position 1.
    defs.GetIndexDef(1)->Temporary = true;
    defs.GetIndexDef(1)->GetColumn(0).FieldName = "";  // never checked: never stored
    const Bytes image = Saved([&](TStream& s) { defs.SaveToStream(s); });
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{2, 0, 0, 0}));
    TQVXIndexDefs back;
    TQVXMemoryStream s;
    Fill(s, image);
    back.LoadFromStream(s);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetIndexDef(1)->Name, "B");
    EXPECT_FALSE(back.GetIndexDef(0)->Temporary || back.GetIndexDef(1)->Temporary);
}

TEST(SchemaIndexDefs, FindIndexByColumnsAndPrimary) {
    using Strings = std::vector<std::string>;
    TQVXIndexDefs defs;
    const Strings none;
    // With no definitions there is nothing to find, even for empty lists. Once definitions exist,
    // empty lists find the first one, as the first case below shows.
    EXPECT_EQ(defs.FindIndexByColumns(&none, &none, &none), -1);
    TQVXIndexDef* byCode = defs.AddIndexDef();
    byCode->ObjectID = 3;
    byCode->SetColumnCount(1);
    byCode->GetColumn(0).FieldName = "Code";
    TQVXIndexDef* byName = defs.AddIndexDef();
    byName->ObjectID = 4;
    byName->SetColumnCount(2);
    // The values are the field name, then descending, then case-insensitive.
    byName->GetColumn(0) = {"LastName", false, true};
    byName->GetColumn(1) = {"FirstName", false, true};
    byName->Primary = true;
    // The primary index is found by its flag, not by its position.
    EXPECT_EQ(defs.GetPrimaryIndexDef(), byName);

    struct Case {
        Strings names, directions, cases;
        int32_t id;
    };
    // The result is the ObjectID, not the position. Names ignore case, and an index may have more
    // columns than asked for but not fewer: LASTNAME alone finds the two-column index 4, while
    // three names are longer than either index.
    const Case cases[] = {
        {{}, {}, {}, 3},
        {{"LASTNAME"}, {"ASC"}, {"NO_CASE"}, 4},
        {{"LASTNAME"}, {"DESC"}, {""}, -1},
        {{"lastname", "FIRSTNAME"}, {"", "asc"}, {"CASE", ""}, -1},
        {{"lastname", "FIRSTNAME"}, {"", "desc"}, {"", "x"}, 4},
        {{"LastName", "FirstName", "Code"}, {"", "", ""}, {"", "", ""}, -1},
        {{"Code"}, {"ASC"}, {"CASE"}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defs.FindIndexByColumns(&c.names, &c.directions, &c.cases), c.id)
            << (c.names.empty() ? "" : c.names[0]);

    const Strings one = {"Code"};
    // Each list that is null has its own code, in the order of the arguments.
    EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexByColumns(nullptr, &one, &one); }), 10389);
    EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexByColumns(&one, nullptr, &one); }), 10390);
    EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexByColumns(&one, &one, nullptr); }), 10391);
    try {
        // The lists run in parallel, so their lengths must agree: directions that differ from the
        // names raise 10276, cases that differ raise 10277.
        defs.FindIndexByColumns(&one, &none, &one);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "Error - different lists length. L1 = 1, L2 = 0 - Native error: 10276");
    }
    EXPECT_EQ(NativeErrorOf([&] { defs.FindIndexByColumns(&one, &one, &none); }), 10277);
}

TEST(SchemaConstraintDefs, EveryKindTravelsWithItsTypeByte) {
    TQVXConstraintDefs defs;
    defs.AddPrimary()->Name = "P";
    defs.AddForeignKey()->Name = "F";
    defs.AddUnique()->Name = "U";
    defs.AddNotNull()->Name = "N";
    defs.AddCheck()->MaxValue.SetAsInteger(3);
    defs.AddForeignKeyAction()->DeleteAction = raCascade;
    EXPECT_TRUE(defs.HasForeignKeys && defs.HasForeignKeyActions);
    const Bytes image = Saved([&](TStream& s) { defs.SaveToStream(s); });
    // After the count of 6 comes the type byte of the first definition, 0 for a primary key. The
    // loader picks the class to create from that byte.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 5), (Bytes{6, 0, 0, 0, 0}));

    TQVXConstraintDefs back;
    TQVXMemoryStream s;
    Fill(s, image);
    back.LoadFromStream(s);
    ASSERT_EQ(back.GetCount(), 6);
    // The definitions were added in the order of their type numbers, so type and position agree.
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(back.GetConstraintDef(i)->ConstraintType, i);
    // The cast shows that the loader built the real class and did not merely set the type number.
    EXPECT_NE(dynamic_cast<TQVXConstraintDefPrimary*>(back.GetConstraintDef(0)), nullptr);
    EXPECT_TRUE(back.HasForeignKeys && back.HasForeignKeyActions);
    EXPECT_EQ(Saved([&](TStream& t) { back.SaveToStream(t); }), image);

    TQVXConstraintDefs copy;
    copy.Assign(back);
    EXPECT_EQ(Saved([&](TStream& t) { copy.SaveToStream(t); }), image);
    EXPECT_TRUE(copy.HasDeleteActions());
    EXPECT_TRUE(copy.HasUpdateActions()) << "RESTRICT is an update action";
    TQVXSequenceDefs notConstraints;
    notConstraints.AddSequenceDef();
    EXPECT_THROW(copy.Assign(notConstraints), EInvalidCast);

    // A count of 1 followed by type 6, one past the last kind stored above.
    Bytes unknown = {1, 0, 0, 0, 6};
    Fill(s, unknown);
    try {
        back.LoadFromStream(s);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(), "Unknown Constraint Type: '6' - Native error: 30316");
    }
    EXPECT_EQ(back.GetCount(), 6) << "a failed load keeps what the collection held";
}

TEST(SchemaConstraintDefs, DeletingTheLastActionClearsItsFlag) {
    TQVXConstraintDefs defs;
    defs.AddNotNull();
    auto* action = defs.AddForeignKeyAction();
    // raNoAction does not count as an update action, whereas raSetNull counts as a delete action.
    action->UpdateAction = raNoAction;
    action->DeleteAction = raSetNull;
    EXPECT_FALSE(defs.HasUpdateActions());
    EXPECT_TRUE(defs.HasDeleteActions());
    // Position 1 holds the sole foreign key action, so removing it must reset the flag that adding
    // it had set.
    defs.Delete(1);
    EXPECT_FALSE(defs.HasForeignKeyActions);
    EXPECT_FALSE(defs.HasDeleteActions());
}

TEST(SchemaSequenceDefs, StoredFormIsTheCountAlone) {
    TQVXSequenceDefs defs;
    defs.AddSequenceDef();
    defs.AddSequenceDef();
    EXPECT_EQ(Saved([&](TStream& s) { defs.SaveToStream(s); }), (Bytes{2, 0, 0, 0}));
    TQVXMemoryStream s;
    // Loading a bare count empties the collection and remembers the number, so GetCount and
    // LoadedCount differ afterwards.
    Fill(s, {3, 0, 0, 0});
    defs.LoadFromStream(s);
    EXPECT_EQ(defs.GetCount(), 0);
    EXPECT_EQ(defs.LoadedCount(), 3);
}

// A collection is written whole or not at all when one of its names does not fit.
TEST(SchemaCollection, ANameThatDoesNotFitStopsTheCollectionBeforeItsCount) {
    TQVXConstraintDefs constraints;
    constraints.AddNotNull()->TargetName = "Cnt";
    // The stored count of this name includes its length byte and is itself one byte, so 254
    // characters is the limit.
    constraints.AddNotNull()->TargetName = std::string(255, 'c');
    TQVXIndexDefs indexes;
    indexes.AddIndexDef()->SetColumnCount(1);
    indexes.GetIndexDef(0)->GetColumn(0).FieldName = "A";
    indexes.AddIndexDef()->SetColumnCount(1);  // a column without a name
    TQVXFieldDefs fields;
    AddField(fields, "A", kInteger);
    AddField(fields, std::string(256, 'f'), kInteger);
    // In each collection the first item is valid and the second is not. A check made while writing
    // would already have put out the count and the first definition.
    for (TQVXMetaObjectDefs* defs :
         std::initializer_list<TQVXMetaObjectDefs*>{&constraints, &indexes, &fields}) {
        TQVXMemoryStream s;
        EXPECT_THROW(defs->SaveToStream(s), ERangeError);
        EXPECT_EQ(s.Size(), 0);
    }
}

}  // namespace
}  // namespace qvx
