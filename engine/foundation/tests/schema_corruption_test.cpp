// Every stored schema form, cut at every length and with random bytes changed:
// loading raises the engine error (never anything else, never a memory fault
// under the sanitizers) and leaves the collection it loads into as it was.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "engine/foundation/memory_manager.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/schema_sequence_defs.h"
#include "engine/foundation/tests/schema_test_support.h"

namespace qvx {
namespace {

using namespace schema_test;

// The fields mix defaults of several value types, compression settings and a sequence ID, so that
// damage can hit different parts of the reader. Version 4.9 makes the string fields store their
// compression settings too.
void FillFields(TQVXFieldDefs& defs) {
    defs.TableFormatVersion = 4.9;
    auto add = [&](const char* name, uint8_t type, int32_t size) {
        TQVXFieldDef* f = defs.AddFieldDef();
        f->Name = name;
        // The count already includes the new field, so the IDs run from 1 to 7.
        f->ObjectID = defs.GetCount();
        f->SetDataType(type, size);
        return f;
    };
    add("Code", 2, 12)->DefaultValue.SetAsString("abc");
    add("Cnt", 7, 0)->DefaultValue.SetAsInteger(-5);
    TQVXFieldDef* photo = add("Photo", 31, 0);
    photo->BlobCompressionAlgorithm = 3;
    photo->BlobCompressionMode = 9;
    add("Id", 15, 0)->SequenceID = 2;
    add("Wide", 4, 3)->DefaultValue.SetAsWideString(u"\u00e9t\u00e9");
    add("Mark", 21, 0)->DefaultValue.SetAsDouble(10.25);
    add("Bytes", 29, 4);
}

void FillIndexes(TQVXIndexDefs& defs) {
    TQVXIndexDef* pk = defs.AddIndexDef();
    pk->Name = "PK";
    pk->ObjectID = 7;
    pk->Unique = pk->Primary = true;
    pk->SetColumnCount(1);
    pk->GetColumn(0).FieldName = "Code";
    TQVXIndexDef* names = defs.AddIndexDef();
    names->Name = "ByName";
    names->RootPageNo = 12;
    names->SetColumnCount(2);
    names->GetColumn(0) = {"LastName", true, true};
    names->GetColumn(1) = {"FirstName", false, true};
}

// One constraint of each kind, in the order of their type bytes, so the image takes the loader
// through every class it can create.
void FillConstraints(TQVXConstraintDefs& defs) {
    TQVXConstraintDefPrimary* p = defs.AddPrimary();
    p->Name = "PK";
    p->TargetName = "PK";
    p->Columns = {{"Code", 1}};
    TQVXConstraintDefForeignKey* f = defs.AddForeignKey();
    f->Name = "FOREIGN_KEY_1";
    f->TableName = "Countries";
    f->ConstraintName = "FOREIGN_KEY_1_Action";
    f->Columns = {{"CC", 3}, {"Code", 1}};
    TQVXConstraintDefUnique* u = defs.AddUnique();
    u->TargetName = "U";
    u->Columns = {{"Name", 2}};
    TQVXConstraintDefNotNull* n = defs.AddNotNull();
    n->Name = "$C_NotNull$T$Cnt";
    n->TargetName = "Cnt";
    n->TargetID = 12;
    TQVXConstraintDefCheck* c = defs.AddCheck();
    c->TargetName = "Mark";
    // The two bounds have different value types, so their stored sizes differ as well.
    c->MinValue.SetAsInteger(0);
    c->MaxValue.SetAsString("zz");
    TQVXConstraintDefForeignKeyAction* a = defs.AddForeignKeyAction();
    a->TableName = "Results";
    a->TableID = -1;
    a->Columns = {{"CC", 3}};
}

// One stored form: how to fill a collection, and a fresh one to load into.
struct TSample {
    const char* what;
    // Creating and filling are separate steps because a reload needs an empty collection of the
    // same class.
    std::function<std::unique_ptr<TQVXMetaObjectDefs>()> make;
    std::function<void(TQVXMetaObjectDefs&)> fill;
};

// Field collections get their version here and not just in FillFields, because the reload in
// LoadDamaged uses a fresh collection that is never filled. With another version it would expect
// different bytes.
template <class T>
std::function<std::unique_ptr<TQVXMetaObjectDefs>()> Maker() {
    return [] {
        auto defs = std::make_unique<T>();
        if constexpr (std::is_same_v<T, TQVXFieldDefs>) defs->TableFormatVersion = 4.9;
        return defs;
    };
}

// The casts rely on each fill being called with a collection from the make of the same row.
const TSample kSamples[] = {
    {"fields", Maker<TQVXFieldDefs>(),
     [](TQVXMetaObjectDefs& d) { FillFields(static_cast<TQVXFieldDefs&>(d)); }},
    {"indexes", Maker<TQVXIndexDefs>(),
     [](TQVXMetaObjectDefs& d) { FillIndexes(static_cast<TQVXIndexDefs&>(d)); }},
    {"constraints", Maker<TQVXConstraintDefs>(),
     [](TQVXMetaObjectDefs& d) { FillConstraints(static_cast<TQVXConstraintDefs&>(d)); }},
};

// Two collections count as equal when they store the same bytes, so a property that is not stored
// goes unnoticed.
Bytes Image(const TQVXMetaObjectDefs& defs) {
    return Saved([&](TStream& s) { defs.SaveToStream(s); });
}

// A collection holding what it held before a load, to see that a failed load keeps it.
std::unique_ptr<TQVXMetaObjectDefs> WithSentinel(const TSample& sample, Bytes& before) {
    auto defs = sample.make();
    sample.fill(*defs);
    // The new name makes the target differ from the sample image. Without it, a load that had
    // replaced the contents could look like one that had kept them.
    defs->GetDef(0)->Name = "Sentinel";
    before = Image(*defs);
    return defs;
}

// Loads the image; on success the loaded collection must store and reload to
// the same form, on failure the collection must be unchanged.
void LoadDamaged(const TSample& sample, const Bytes& image, const std::string& where) {
    Bytes before;
    auto defs = WithSentinel(sample, before);
    const int32_t loadedBefore = defs->LoadedCount();
    TQVXMemoryStream s;
    Fill(s, image);
    // The handler takes the engine error alone; an exception of another class escapes and fails
    // the test.
    try {
        defs->LoadFromStream(s);
    } catch (const EQVXException&) {
        EXPECT_EQ(Image(*defs), before) << where;
        // The remembered count is not visible in the image, so it is compared separately.
        EXPECT_EQ(defs->LoadedCount(), loadedBefore) << where;
        return;
    }
    // Changed bytes may still form a valid image with other values. There is no expected content
    // then, so the check is that storing and reloading reaches a stable form.
    const Bytes again = Image(*defs);
    auto reloaded = sample.make();
    Fill(s, again);
    reloaded->LoadFromStream(s);
    EXPECT_EQ(Image(*reloaded), again) << where;
}

class SchemaCorruption : public ::testing::Test {
  protected:
    // A damaged value size must fail at the allocator, not take gigabytes.
    void SetUp() override {
        oldLimit_ = MemoryManager().MemoryLimit();
        // The limit is what is in use now plus 64 MiB. A size damaged to about 2 GB then fails as
        // an allocation.
        MemoryManager().SetMemoryLimit(MemoryManager().MemoryUsed() + 64 * 1024 * 1024);
    }
    // The memory manager outlives the fixture, so the old limit must return before other tests
    // run.
    void TearDown() override { MemoryManager().SetMemoryLimit(oldLimit_); }
    int64_t oldLimit_ = 0;
};

TEST_F(SchemaCorruption, EveryTruncationRaisesAndKeepsTheCollection) {
    for (const TSample& sample : kSamples) {
        auto defs = sample.make();
        sample.fill(*defs);
        const Bytes image = Image(*defs);
        // The full length is left out, since an uncut image loads.
        for (size_t cut = 0; cut < image.size(); ++cut) {
            Bytes before;
            // A new target for each cut keeps one failed load from hiding the effect of another.
            auto target = WithSentinel(sample, before);
            TQVXMemoryStream s;
            Fill(s, Bytes(image.begin(), image.begin() + static_cast<ptrdiff_t>(cut)));
            const int32_t code = NativeErrorOf([&] { target->LoadFromStream(s); });
            EXPECT_NE(code, 0) << sample.what << " cut " << cut;
            // The first four bytes are the count, which is read the same way for the three
            // collections and so has one code. Later codes depend on the field that was cut.
            if (cut < 4) {
                EXPECT_EQ(code, 10159) << sample.what << " cut " << cut;
            }
            EXPECT_EQ(Image(*target), before) << sample.what << " cut " << cut;
        }
    }
}

TEST_F(SchemaCorruption, RandomByteChangesRaiseEngineErrorsOrLoadConsistently) {
    // The fixed seed repeats the same damage on each run with the same standard library, so the
    // round number in a failure message is enough to find the image again.
    std::mt19937 random(20261214);
    for (const TSample& sample : kSamples) {
        auto defs = sample.make();
        sample.fill(*defs);
        const Bytes image = Image(*defs);
        std::uniform_int_distribution<size_t> position(0, image.size() - 1);
        // The mask starts at 1 because XOR with 0 changes nothing. Two hits on one position can
        // still cancel out; LoadDamaged accepts that too, as a load that succeeds.
        std::uniform_int_distribution<int> flips(1, 4), mask(1, 255);
        for (int round = 0; round < 4000; ++round) {
            Bytes damaged = image;
            for (int n = flips(random); n > 0; --n)
                damaged[position(random)] ^= static_cast<uint8_t>(mask(random));
            LoadDamaged(sample, damaged,
                        std::string(sample.what) + " round " + std::to_string(round));
        }
    }
}

TEST_F(SchemaCorruption, SequenceDefinitionsCutOrChanged) {
    // A sequence collection stores just its count, so the damage is applied to a single definition
    // instead.
    TQVXSequenceDef seq;
    seq.Name = "$S_Autoinc$T$Id";
    seq.LastValue = 77;
    const Bytes image = Saved([&](TStream& s) { seq.SaveToStream(s); });
    for (size_t cut = 0; cut < image.size(); ++cut) {
        TQVXMemoryStream s;
        Fill(s, Bytes(image.begin(), image.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_NE(NativeErrorOf([&] { TQVXSequenceDef().LoadFromStream(s); }), 0);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        Bytes damaged = image;
        // Changes exactly one byte, as the mask lies between 1 and 255.
        damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        TQVXMemoryStream s;
        Fill(s, damaged);
        // A changed number may load as another valid number, so both outcomes pass. What must not
        // happen is an exception of another class.
        try {
            TQVXSequenceDef back;
            back.LoadFromStream(s);
        } catch (const EQVXException&) {
        }
    }
}

}  // namespace
}  // namespace qvx
