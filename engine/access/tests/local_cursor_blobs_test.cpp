// BLOB streams of the local cursor (write, read, the one-writer rule, what
// posting keeps of an unclosed stream), auto-increment values, and the table
// locks by mode with the table that has them, one that has not, and inside a
// transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_test_support.h"
#include "engine/foundation/record_id.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/table_mode_locks.h"
#include "engine/storage/tests/session_test_double.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Rewinds before reading, so the result is the whole value wherever the position stood. An empty
// stream gives "" without a ReadBuffer call.
std::string Bytes(IQVXLocalBLOBStream& stream) {
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Table "B": ID (Integer), DATA (BLOB), NOTE (Memo); DATA compressed in
// blocks of blockSize bytes when an algorithm is given.
class LocalCursorBLOBTest : public LocalCursorTableTest {
  protected:
    // Makes the table through one cursor and leaves cursor_ open on it through another. Fields are
    // numbered from 0 in the order they are added, so the tests address DATA as 1 and NOTE as 2.
    // The returned reference holds until the next call, which replaces cursor_.
    TestCursor& CreateB(uint8_t algorithm = 0, int32_t blockSize = 102400,
                        const std::string& name = "B") {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "DATA", 31);
        fields.GetFieldDef(1)->BlobCompressionAlgorithm = algorithm;
        fields.GetFieldDef(1)->BlobCompressionMode = algorithm ? 6 : 0;
        fields.GetFieldDef(1)->BlobBlockSize = blockSize;
        AddField(fields, "NOTE", 33);
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->TableName = name;
        creator->LoadingFromStream = true;
        creator->CreateTable(&fields, nullptr, nullptr);
        // Taken back from the creator after CreateTable, not from the parameter, so the name kept
        // is the one the creation ended with.
        tableName_ = creator->TableName;
        cursor_ = NewCursor();
        cursor_->OpenAndLoad();
        return *cursor_;
    }
    // Inserts record id with DATA written through a closed stream.
    void InsertWithData(int32_t id, const std::string& data) {
        TestCursor& c = *cursor_;
        c.BeginInsert();
        c.InitRecord(c.CurrentRecordBuffer, true);
        c.SetInt(0, id);
        // The first argument is true while a record is being inserted or edited; the tests that
        // only stand on a fetched record pass false.
        IQVXLocalBLOBStream* stream = c.OpenBLOB(true, 1, bomWrite);
        stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
        // Set by hand after the write, as everywhere in these tests; nothing here relies on
        // WriteBuffer to do it.
        stream->Modified = true;
        // Has to come before PostRecord: a writable stream without a wrapper that is still open at
        // the post is dropped, and DATA would stay null.
        c.CloseBLOB(1);
        c.PostRecord(true);
        ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
    }
    // DATA of record id as stored ("-" when null).
    std::string StoredData(int32_t id) {
        // A cursor of its own reads the value, so the answer comes from the table and not from the
        // buffer or open streams of cursor_. The three outcomes stay apart: the bytes, "-" for
        // null, and "no record" when the walk ends without meeting the ID.
        std::unique_ptr<TestCursor> reader = NewCursor();
        reader->OpenAndLoad();
        reader->SetToBegin();
        while (reader->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            if (reader->Text(0) != std::to_string(id)) continue;
            if (IsFieldNull(reader->CurrentRecordBuffer, 1)) return "-";
            // The bytes are copied out before CloseBLOB, after which the stream is not touched
            // again.
            std::string bytes = Bytes(*reader->OpenBLOB(false, 1, bomRead));
            reader->CloseBLOB(1);
            return bytes;
        }
        return "no record";
    }
};

TEST_P(LocalCursorBLOBTest, ACompressedValueOfManyBlocksIsStoredAndReadBack) {
    CreateB(caZLIB, 4096);
    std::string big;
    // 20000 bytes make five blocks of 4096, the last one partly filled. The i / 13 term stretches
    // the repeat of the letters from 26 to 169, and as 4096 is no multiple of 169, the five blocks
    // begin at different points of the pattern (0, 40, 80, 120, 160). A lost or swapped block
    // would therefore show in the comparison.
    for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    InsertWithData(1, big);
    InsertWithData(2, "");
    EXPECT_EQ(StoredData(1), big);
    EXPECT_EQ(StoredData(2), "-") << "an empty value is stored as null";
}

TEST_P(LocalCursorBLOBTest, AWrittenValueIsStoredAndReadBackByAnyNumberOfReaders) {
    TestCursor& c = CreateB();
    std::string big;
    // Comes to 53890 bytes. Each piece carries its own number, so a missing or misplaced stretch
    // cannot go unnoticed.
    for (int i = 0; i < 5000; ++i) big += "value " + std::to_string(i) + ";";
    InsertWithData(1, big);
    InsertWithData(2, "small");
    EXPECT_EQ(StoredData(1), big);
    EXPECT_EQ(StoredData(2), "small");

    // SetToBegin only places the cursor ahead of the first record; the fetch after it loads record
    // 1, whose DATA the streams then read.
    c.SetToBegin();
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);
    IQVXLocalBLOBStream* first = c.OpenBLOB(false, 1, bomRead);
    IQVXLocalBLOBStream* second = c.OpenBLOB(false, 1, bomRead);
    EXPECT_EQ(Bytes(*first), big);
    EXPECT_EQ(Bytes(*second), big);
    // A read stream refuses both ways of changing the value, each with its own code: 10115 for
    // writing, 10116 for resizing.
    EXPECT_EQ(EngineErrorOf([&] { first->WriteBuffer("x", 1); }), 10115);
    EXPECT_EQ(EngineErrorOf([&] { first->SetSize(0); }), 10116);
    // One call closes every stream open on the field, here both readers, which is why the list is
    // empty afterwards.
    c.CloseBLOB(1);
    EXPECT_TRUE(c.BLOBStreams.empty());
}

// An edit that writes a shorter value over a stored one leaves exactly the
// shorter value, whether the old one filled many blocks or a few bytes, stored
// plain or compressed.
TEST_P(LocalCursorBLOBTest, AShorterValueWrittenOverAStoredOneLeavesOnlyItself) {
    if (Temporary()) GTEST_SKIP() << "records of a temporary table cannot be edited";
    for (const uint8_t algorithm : {uint8_t{0}, uint8_t{caZLIB}}) {
        SCOPED_TRACE(algorithm ? "compressed" : "plain");
        // Each pass needs its own table name, since the table of the first pass still exists in
        // the second. The cursor is new too, so the reference is taken inside the loop.
        TestCursor& c = CreateB(algorithm, 4096, algorithm ? "BZ" : "B");
        std::string big;
        // 31890 bytes, which in the compressed pass is eight blocks of 4096.
        for (int i = 0; i < 3000; ++i) big += "value " + std::to_string(i) + ";";
        InsertWithData(1, big);
        InsertWithData(2, "longer value");
        // "long" is also the beginning of "longer value", so a post that wrote the new bytes but
        // kept the old length would read back the old text and fail.
        for (const auto& [id, shorter] : {std::pair{1, std::string("short")},
                                          std::pair{2, std::string("long")}}) {
            c.SetToBegin();
            // The body is empty because the condition does the walking: it fetches until the ID
            // matches or no record is left, and the assertion below rejects the second case.
            while (c.GetRecord(kCursorGetNext) == kCursorRecordFound &&
                   c.Text(0) != std::to_string(id)) {
            }
            ASSERT_EQ(c.Text(0), std::to_string(id));
            c.BeginEdit();
            ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
            // The caller's buffer carries the record ID of the record it shows.
            WriteRecordID(c.CurrentRecordBuffer + c.RecordIDOffset, c.CurrentRecordID);
            // Copied after the record ID has been written into the buffer and before the BLOB is
            // changed, so the old image holds both the ID and the field's former state.
            std::vector<uint8_t> old(c.CurrentRecordBuffer,
                                     c.CurrentRecordBuffer + c.RecordBufferSize);
            c.OldRecordBuffer = old.data();
            IQVXLocalBLOBStream* stream = c.OpenBLOB(true, 1, bomWrite);
            stream->WriteBuffer(shorter.data(), static_cast<int32_t>(shorter.size()));
            stream->Modified = true;
            c.CloseBLOB(1);
            c.PostRecord(false);
            // Cleared before the assertion, which may return from the test, and before old goes
            // out of scope, so the cursor is not left pointing at freed memory.
            c.OldRecordBuffer = nullptr;
            ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
            EXPECT_EQ(StoredData(id), shorter);
        }
    }
}

TEST_P(LocalCursorBLOBTest, OneWriterPerFieldAndWriteModeStartsEmpty) {
    TestCursor& c = CreateB();
    InsertWithData(1, "stored");
    c.SetToBegin();
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);

    // Read-write mode starts with the stored value, while plain write mode, further down, starts
    // at size 0. Both count as the field's writer; a further reader is still let in.
    IQVXLocalBLOBStream* readWrite = c.OpenBLOB(false, 1, bomReadWrite);
    EXPECT_EQ(Bytes(*readWrite), "stored");
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { c.OpenBLOB(false, 1, bomWrite); }, &message), 10115);
    // The text is checked as well because 10115 is also the code for writing to a read stream.
    EXPECT_THAT(message, HasSubstr("BLOB field already opened"));
    EXPECT_THAT(message, HasSubstr("DATA"));
    EXPECT_NO_THROW(c.OpenBLOB(false, 1, bomRead));
    EXPECT_NO_THROW(c.OpenBLOB(false, 2, bomWrite)) << "another field has its own writer";
    // With false, readers and writers are all closed. The read-write stream has to go before field
    // 1 can be opened for writing again.
    c.CloseAllBLOBs(false);

    IQVXLocalBLOBStream* write = c.OpenBLOB(false, 1, bomWrite);
    EXPECT_EQ(write->GetSize(), 0);
    c.CloseAllBLOBs(false);
}

TEST_P(LocalCursorBLOBTest, ClosingOnlyWritableStreamsLeavesTheReaders) {
    TestCursor& c = CreateB();
    InsertWithData(1, "stored");
    c.SetToBegin();
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);
    c.OpenBLOB(false, 1, bomRead);
    c.OpenBLOB(false, 2, bomWrite);
    c.OpenBLOB(false, 1, bomReadWrite);
    // With true, only the writable streams go: the writer of field 2 and the read-write stream of
    // field 1. The reader stays although it shares field 1 with a stream that was closed.
    c.CloseAllBLOBs(true);
    ASSERT_EQ(c.BLOBStreams.size(), 1u);
    EXPECT_EQ(c.BLOBStreams[0]->OpenMode(), bomRead);
    EXPECT_EQ(c.BLOBStreams[0]->FieldNo(), 1);
}

// The dataset's stream stands in for a wrapper here.
class RecordingWrapper : public IQVXBLOBStreamWrapper {
  public:
    void LocalStreamClosed(IQVXLocalBLOBStream&) noexcept override { ++Released; }
    int Released = 0;
};

// Posting closes the writable streams: one a dataset wraps is stored, one
// engine code left open is dropped and the field keeps what it had.
TEST_P(LocalCursorBLOBTest, PostingStoresWrappedStreamsAndDropsTheOthers) {
    TestCursor& c = CreateB();
    RecordingWrapper wrapper;
    c.BeginInsert();
    c.InitRecord(c.CurrentRecordBuffer, true);
    c.SetInt(0, 1);
    // OpenBLOB returns the interface, but Wrapper is reached through the concrete class, hence the
    // cast.
    auto* wrapped = dynamic_cast<TQVXLocalBLOBStream*>(c.OpenBLOB(true, 1, bomWrite));
    ASSERT_NE(wrapped, nullptr);
    wrapped->Wrapper = &wrapper;
    wrapped->WriteBuffer("kept", 4);
    wrapped->Modified = true;
    // Written and marked modified just like the first stream, so the wrapper is the only thing
    // that can decide which value survives the post.
    IQVXLocalBLOBStream* loose = c.OpenBLOB(true, 2, bomWrite);
    loose->WriteBuffer("lost", 4);
    loose->Modified = true;
    c.PostRecord(true);
    ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
    EXPECT_TRUE(c.BLOBStreams.empty());
    EXPECT_EQ(wrapper.Released, 1);
    EXPECT_EQ(StoredData(1), "kept");
    c.SetToBegin();
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);
    EXPECT_TRUE(IsFieldNull(c.CurrentRecordBuffer, 2)) << "the unwrapped stream was dropped";
}

TEST_P(LocalCursorBLOBTest, FieldNumbersOutsideTheVisibleFieldsAreRefused) {
    TestCursor& c = CreateB();
    // The table has fields 0 to 2, so 3 is the first number past the end and -1 the first below
    // it. Closing reports a bad number with a code of its own.
    EXPECT_EQ(EngineErrorOf([&] { c.OpenBLOB(false, 3, bomRead); }), 10110);
    EXPECT_EQ(EngineErrorOf([&] { c.OpenBLOB(false, -1, bomRead); }), 10110);
    EXPECT_EQ(EngineErrorOf([&] { c.CloseBLOB(3); }), 10118);
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorBLOBTest,
                         AllTableKinds(), KindName);

// ---------------------------------------------------------------- auto-increment values

TEST(LocalCursorAutoIncTest, TheSequenceGivesItsLastValueAndContinuesAfterASetOne) {
    LocalEngine engine;
    auto session = ConnectedSession();
    TQVXFieldDefs fields;
    AddField(fields, "ID", 12);
    AddField(fields, "N", 7);
    // This cursor is a temporary and is gone at the end of the statement, before the next one
    // opens the table.
    CursorOn(*session, "A")->CreateTable(&fields, nullptr, nullptr);
    std::unique_ptr<TestCursor> opened = CursorOn(*session, "A");
    TestCursor& cursor = *opened;
    cursor.OpenAndLoad();
    // "*" leaves ID to the sequence, which hands out 1, 2 and 3 here.
    cursor.Insert({"*", "1"});
    cursor.Insert({"*", "2"});
    cursor.Insert({"*", "3"});
    EXPECT_EQ(cursor.GetLastAutoIncValue(0), 3);
    // The value set counts as the last one given, not the next: after 100 the following row gets
    // 101. Rows already stored keep their values.
    cursor.SetLastAutoIncValue(0, 100);
    cursor.Insert({"*", "4"});
    EXPECT_THAT(cursor.Column(0), ElementsAre("1", "2", "3", "101"));
}

// ---------------------------------------------------------------- table locks

// An in-memory table standing in for one that takes table locks by mode; it
// refuses when told to and counts what it granted.
class LockingTable : public TQVXMemoryTableData, public IQVXTableModeLocks {
  public:
    using TQVXMemoryTableData::TQVXMemoryTableData;
    bool LockTableInMode(uint8_t lockType, int32_t) override {
        // Refuse affects locking only; unlocking depends solely on what is held.
        if (Refuse) return false;
        ++Held[lockType];
        return true;
    }
    bool UnlockTableInMode(uint8_t lockType, int32_t) override {
        // Releasing a mode that is not held fails instead of counting below zero, so a zero sum
        // over several modes means that each of them is zero.
        if (Held[lockType] == 0) return false;
        --Held[lockType];
        return true;
    }
    bool Refuse = false;
    // Grants per mode, indexed directly by the lock type, which must therefore stay below 8.
    int Held[8] = {};
};

class InTransactionSession : public TestSession {
  public:
    bool InTransaction() override { return true; }
};

class LocalCursorLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = ConnectedSession();
        table_ = std::make_unique<LockingTable>(EngineDatabases().MemoryDatabase(), 10);
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        table_->SetTableName("L");
        table_->CreateTable(nullptr, fields, TQVXIndexDefs(), TQVXConstraintDefs());
        cursor_.Session = session_.get();
        cursor_.TableName = "L";
        // The cursor is put straight onto the table object made above, so its lock calls end in
        // the counters of LockingTable.
        cursor_.OpenOnTableData(*table_);
    }
    void TearDown() override {
        // The cursor lets go of the table before the table is prepared for its end. The members
        // are declared in the matching order: cursor_ is destroyed first, then the table, the
        // session and the engine.
        cursor_.Close();
        table_->PrepareFree();
    }
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_;
    std::unique_ptr<LockingTable> table_;
    TestCursor cursor_;
};

TEST_F(LocalCursorLockTest, LocksByModeAreTakenAndARefusalRaisesTheCallersCode) {
    // The argument is the error code to raise on a refusal, so 1 is never seen here; 4242 and 777
    // below come back as the code of the error.
    cursor_.LockTableInSMode(1);
    cursor_.LockTableInIRWMode(1);
    cursor_.LockTableInRWMode(1);
    EXPECT_EQ(table_->Held[kTableLockS], 1);
    EXPECT_EQ(table_->Held[kTableLockIRW], 1);
    EXPECT_EQ(table_->Held[kTableLockRW], 1);
    cursor_.UnlockTableInSMode(1);
    cursor_.UnlockTableInIRWMode(1);
    cursor_.UnlockTableInRWMode(1);
    EXPECT_EQ(table_->Held[kTableLockS] + table_->Held[kTableLockIRW] + table_->Held[kTableLockRW],
              0);

    std::string message;
    // The IRW lock was already released above, so the table answers false and the cursor turns
    // that into the error.
    EXPECT_EQ(EngineErrorOf([&] { cursor_.UnlockTableInIRWMode(4242); }, &message), 4242);
    EXPECT_THAT(message, HasSubstr("Error - cannot unlock table in 'IRW' mode, table name = 'L', "
                                   "SessionID = 0"));
    table_->Refuse = true;
    EXPECT_EQ(EngineErrorOf([&] { cursor_.LockTableInRWMode(777); }, &message), 777);
    EXPECT_THAT(message, HasSubstr("Error - cannot lock table in 'RW' mode, table name = 'L'"));
    // The Try forms report a refusal through their result and raise nothing.
    EXPECT_FALSE(cursor_.TryLockTableInSMode());
    table_->Refuse = false;
    EXPECT_TRUE(cursor_.TryLockTableInSMode());
    EXPECT_TRUE(cursor_.TryUnlockTableInSMode());
    EXPECT_FALSE(cursor_.TryUnlockTableInSMode()) << "nothing held";
}

TEST_F(LocalCursorLockTest, InsideATransactionTheLocksAreTheTransactionsOwn) {
    InTransactionSession inTransaction;
    cursor_.Session = &inTransaction;
    // The table would now refuse every lock, and it holds nothing to unlock, so success in all
    // four calls shows that the cursor did not ask it.
    table_->Refuse = true;
    EXPECT_NO_THROW(cursor_.LockTableInSMode(1));
    EXPECT_NO_THROW(cursor_.UnlockTableInRWMode(1));
    EXPECT_TRUE(cursor_.TryLockTableInIRWMode());
    EXPECT_TRUE(cursor_.TryUnlockTableInRWMode());
    EXPECT_EQ(table_->Held[kTableLockS], 0);
    // The session above is local to this test, while TearDown still closes the cursor, which needs
    // a live session by then.
    cursor_.Session = session_.get();
}

TEST(LocalCursorMemoryLockTest, AnInMemoryTableTakesNoLocksByModeAndTriesGiveFalse) {
    LocalEngine engine;
    auto session = ConnectedSession();
    TQVXFieldDefs fields;
    AddField(fields, "ID", 7);
    std::unique_ptr<TestCursor> opened = CursorOn(*session, "M");
    TestCursor& c = *opened;
    c.Open(&fields, nullptr, nullptr);
    c.LoadFieldDefs();
    // For a table without locks by mode the plain calls pass silently, whereas the Try forms
    // answer false. LockTable and UnlockTable, which name no mode, still succeed.
    EXPECT_NO_THROW(c.LockTableInSMode(1));
    EXPECT_NO_THROW(c.UnlockTableInRWMode(1));
    EXPECT_FALSE(c.TryLockTableInSMode());
    EXPECT_FALSE(c.TryUnlockTableInIRWMode());
    EXPECT_TRUE(c.LockTable());
    EXPECT_TRUE(c.UnlockTable());
}

}  // namespace
}  // namespace qvx::testing
