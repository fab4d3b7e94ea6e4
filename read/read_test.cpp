// The read set-up and the record fetch over memory databases opened and described through the
// driver's own operations: every type into both buffers, the kinds of recordset, the memo
// bookmark list's size, the index read's key layout, the stop test, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/text.h"
#include "memo/memo_fetch.h"
#include "read/read_fixture.h"

namespace {

using readtest::et::MemoryDatabase;
using readtest::et::MemoryTable;
using readtest::et::TestValue;

namespace et = readtest::et;

constexpr const char* kPath = "/db/read.mdb";

// Field numbers in the order of the Field calls in AllTypes; the two must change together.
// kAllTypesFields is 12, the number of fields, and so also the index of the first null flag past
// them.
enum AllTypesField : uint16_t {
    kFlag, kSmall, kCount, kId, kPrice, kRatio, kWeight, kBorn, kRaw, kName, kPicture, kNotes,
    kAllTypesFields
};

// One row with a value in every field, then one where only Id and Born have values. The second row
// shows what a null leaves behind in the buffers, and its negative date checks how the day is
// taken from a value below zero.
MemoryTable AllTypes() {
    return MemoryTable("AllTypes")
        .Field("Flag", dbBoolean)
        .Field("Small", dbByte)
        .Field("Count", dbInteger)
        .Field("Id", dbLong)
        .Field("Price", dbCurrency)
        .Field("Ratio", dbSingle)
        .Field("Weight", dbDouble)
        .Field("Born", dbDate)
        .Field("Raw", dbBinary, 4)
        .Field("Name", dbText, 50)
        .Field("Picture", dbLongBinary)
        .Field("Notes", dbMemo)
        .Row({true, TestValue::Byte(200), TestValue::Integer(-2), TestValue::Long(100000),
              TestValue::Currency(100), TestValue::Single(0.1f), TestValue::Double(2.5),
              TestValue::Date(0.75), TestValue::Bytes({1, 2, 3, 4}), "abc",
              TestValue::Bytes({9, 8, 7}), "a note"})
        .Row({nullptr, nullptr, nullptr, TestValue::Long(2), nullptr, nullptr, nullptr,
              TestValue::Date(-1.25), nullptr, nullptr, nullptr, nullptr});
}

// A table whose three fields all derive from one number: 8 gives N 8, Text "8" and Flag true, 9
// gives Flag false. Rows keep the order of the values given. Values must fit 16 bits because N is
// a dbInteger.
MemoryTable Numbers(const char* name, std::vector<int> values) {
    MemoryTable table(name);
    table.Field("N", dbInteger).Field("Text", dbText, 20).Field("Flag", dbBoolean);
    for (const int value : values) {
        table.Row({TestValue::Integer(static_cast<int16_t>(value)), std::to_string(value),
                   value % 2 == 0});
    }
    return table;
}

class ReadTestCase : public readtest::ReadTest {};

// Reads both rows of AllTypes with every field marked for both buffers, so slot i of each null
// flag array belongs to field i. The host form converts values, while the engine form keeps the
// stored representation.
TEST_F(ReadTestCase, EveryTypeIntoBothBuffers) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes"));
    // The marks have to be set before Init, because the set-up builds its field lists from them.
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;

    uint16_t got = 0;
    ASSERT_EQ(Next(&got), kResultSuccess) << errorText_;
    ASSERT_EQ(got, 1);
    for (uint16_t i = 0; i < kAllTypesFields; ++i) {
        EXPECT_EQ(recordNulls_[i], 0) << info_->fields[i].name;
        EXPECT_EQ(engineRecordNulls_[i], 0) << info_->fields[i].name;
    }
    // 0xEEEE is the fill that marks a null flag as untouched, so a write past the twelfth slot
    // would show here.
    EXPECT_EQ(recordNulls_[kAllTypesFields], 0xEEEE) << "a flag beyond the fields";
    // True becomes 1 in the host's 16-bit form, but a byte of 0xFF in the engine form checked
    // further down.
    EXPECT_EQ(RecordValue<int16_t>(kFlag), 1);
    // 200 does not fit a signed byte, so this also shows that the value is widened without a sign.
    EXPECT_EQ(RecordValue<int16_t>(kSmall), 200);
    EXPECT_EQ(RecordValue<int16_t>(kCount), -2);
    EXPECT_EQ(RecordValue<int32_t>(kId), 100000);
    // Host doubles hold hundredths. A currency stored as the integer 100 is 0.01, since currency
    // is scaled by 10,000, and 0.01 times 100 is 1.0. In the same way 2.5 becomes 250.0.
    EXPECT_EQ(RecordValue<double>(kPrice), 1.0);
    // The single 0.1f is slightly above 0.1; widened to double and multiplied by 100 it keeps that
    // excess, hence the long fraction.
    EXPECT_EQ(RecordValue<double>(kRatio), 10.000000149011612);
    EXPECT_EQ(RecordValue<double>(kWeight), 250.0);
    // A whole day number without the time: the stored day 0 maps to 2415018 and the 0.75 is
    // dropped.
    EXPECT_EQ(RecordValue<int32_t>(kBorn), 2415018);
    // The null flag for this field is 0 all the same, so the flag alone does not tell that bytes
    // were delivered.
    EXPECT_EQ(record_[info_->fields[kRaw].recordOffset], 0) << "nothing is written for binary";
    EXPECT_EQ(RecordText(kName), "abc");
    // Memo and long-binary fields deliver a reference instead of contents: the field number and an
    // index into the bookmark list. Picture comes first in the record and takes entry 0, Notes
    // takes entry 1.
    EXPECT_EQ(Reference(kPicture).fieldNumber, kPicture);
    EXPECT_EQ(uint32_t{Reference(kPicture).listIndex}, 0u);  // copied: a packed member
    EXPECT_EQ(Reference(kNotes).fieldNumber, kNotes);
    EXPECT_EQ(uint32_t{Reference(kNotes).listIndex}, 1u);

    EXPECT_EQ(EngineValue<uint8_t>(kFlag), 0xFF);
    EXPECT_EQ(EngineValue<uint8_t>(kSmall), 200);
    EXPECT_EQ(EngineValue<int16_t>(kCount), -2);
    EXPECT_EQ(EngineValue<int32_t>(kId), 100000);
    // The engine form keeps the scaled currency integer, not the 1.0 of the host form.
    EXPECT_EQ(EngineValue<int64_t>(kPrice), 100);
    EXPECT_EQ(EngineValue<float>(kRatio), 0.1f);
    EXPECT_EQ(EngineValue<double>(kWeight), 2.5);
    EXPECT_EQ(EngineValue<double>(kBorn), 0.75);
    EXPECT_EQ(EngineText(kName), "abc");
    // The engine form of a text field fills its full size of 50 bytes: 3 for "abc" and 47 zeros.
    const uint8_t* name = engineRecord_.data() + info_->fields[kName].engineRecordOffset;
    EXPECT_EQ(std::vector<uint8_t>(name + 3, name + 50), std::vector<uint8_t>(47, 0));
    EXPECT_EQ(EngineValue<MemoReference>(kNotes).fieldNumber, 0) << "memo bytes stay zero";

    // The second record's nulls leave what the first wrote.
    const std::vector<uint8_t> first = record_;
    ASSERT_EQ(Next(&got), kResultSuccess) << errorText_;
    ASSERT_EQ(got, 1);
    for (uint16_t i = 0; i < kAllTypesFields; ++i) {
        // Only Id and Born have values in the second row.
        const bool hasValue = i == kId || i == kBorn;
        EXPECT_EQ(recordNulls_[i], hasValue ? 0 : 1) << info_->fields[i].name;
        EXPECT_EQ(engineRecordNulls_[i], hasValue ? 0 : 1) << info_->fields[i].name;
    }
    // The stored -1.25 is day -1 with a time of 0.25, so the day goes down by one from 2415018.
    // Rounding down to -2 would give 2415016.
    EXPECT_EQ(RecordValue<int32_t>(kBorn), 2415017);
    // Compares the whole host record byte by byte with the first one, skipping the four bytes each
    // of Id and Born, the two fields the second row writes.
    for (size_t at = 0; at < record_.size(); ++at) {
        const FieldInfo id = info_->fields[kId];
        const FieldInfo born = info_->fields[kBorn];
        if ((at >= id.recordOffset && at < id.recordOffset + 4u) ||
            (at >= born.recordOffset && at < born.recordOffset + 4u)) {
            continue;
        }
        EXPECT_EQ(record_[at], first[at]) << "byte " << at;
    }

    // The end of the records is a success with a count of 0, not an error.
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0);
    // Further calls after the end go on reporting it.
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0);
    // Two entries from the first row; the null memo fields of the second row added none.
    EXPECT_EQ(Context()->memoBookmarks->EntryCount(), 2);
}

// Opens the same table with a third argument of 2, after which Born arrives as text instead of a
// day number.
TEST_F(ReadTestCase, DatesAsText) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes", 2));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    // The buffer now holds the last record, whose Born is -1.25: day -1 is 29 December 1899 and
    // the 0.25 is 06:00.
    ASSERT_EQ(ReadAll(), 2);
    EXPECT_EQ(RecordText(kBorn), "1899/12/29 06:00:00.00");
    // 22 characters and the terminating zero.
    EXPECT_EQ(info_->fields[kBorn].hostLength, 23);
}

// A table without rows must set up normally and report the end on the first read, both for a
// native table and through ODBC.
TEST_F(ReadTestCase, EmptyTables) {
    Register(MemoryDatabase(kPath).Table(MemoryTable("Empty").Field("Id", dbLong)));
    Register(MemoryDatabase("Sales").Table(MemoryTable("Orders").Field("Id", dbLong).SnapshotOnly()));
    ASSERT_TRUE(Open(kPath, "Empty"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint16_t got = 1;
    EXPECT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0);

    // Through ODBC the first read does not move, and the end still shows.
    TableLocation location = opentest::Location("", "ODBC;DSN=Sales-->Orders");
    // The fixture's DataFile and field description are released before their members are
    // overwritten with those of the ODBC table.
    CloseDataFileSlot(&dataFile_);
    ReleaseFieldDescription(&info_);
    dataFile_ = OpenAt(&location, "Orders");
    ASSERT_NE(dataFile_, nullptr);
    ASSERT_EQ(dataFile_->isOdbc, 1);
    ASSERT_EQ(DescribeFields(dataFile_, &info_, errorText_), kResultSuccess);
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    // Reset after the set-up, so the counts below belong to the one Next call.
    et::ResetCallCounts();
    got = 1;
    EXPECT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(et::CallCount("Recordset.MoveFirst"), 0);
    EXPECT_EQ(et::CallCount("Recordset.get_EOF"), 1);
}

// The two sources without table-type recordsets. Reading them to the end shows that the set-up
// opened something the engine accepts.
TEST_F(ReadTestCase, SnapshotsForSavedQueriesAndOdbcTables) {
    Register(MemoryDatabase(kPath).Query(Numbers("Recent", {5, 6, 7}), "SELECT * FROM T"));
    Register(MemoryDatabase("Sales").Table(Numbers("Orders", {1, 2}).SnapshotOnly()));
    ASSERT_TRUE(Open(kPath, "Recent"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    EXPECT_EQ(ReadAll(), 3);
    // The host record still holds the last record read, the 7.
    EXPECT_EQ(RecordValue<int16_t>(0), 7);
    int32_t count = 0;
    EXPECT_EQ(RecurringRecordsToRead(dataFile_, &count), kResultSuccess);
    // Three records were just read, yet the expected count is 1, because a saved query is never
    // asked for its count.
    EXPECT_EQ(count, 1) << "a saved query counts as one record";

    TableLocation location = opentest::Location("", "ODBC;DSN=Sales-->Orders");
    CloseDataFileSlot(&dataFile_);
    ReleaseFieldDescription(&info_);
    dataFile_ = OpenAt(&location, "Orders");
    ASSERT_NE(dataFile_, nullptr);
    ASSERT_EQ(DescribeFields(dataFile_, &info_, errorText_), kResultSuccess);
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << "a table-type recordset would be refused";
    EXPECT_EQ(ReadAll(), 2);
    EXPECT_EQ(RecordValue<int16_t>(0), 2);
}

// A count above 0 is passed on; -1, 0, a failed call and a null DataFile must not reach the host
// as they are.
TEST_F(ReadTestCase, RecordCounts) {
    Register(MemoryDatabase(kPath)
                 .Table(Numbers("Three", {1, 2, 3}))
                 .Table(Numbers("Unknown", {1, 2}).ReportedRecordCount(-1))
                 .Table(Numbers("None", {})));
    struct Case {
        const char* table;
        int32_t count;
    };
    for (const Case c : {Case{"Three", 3}, Case{"Unknown", 1}, Case{"None", 1}}) {
        ASSERT_TRUE(Open(kPath, c.table));
        int32_t count = 0;
        EXPECT_EQ(RecurringRecordsToRead(dataFile_, &count), kResultSuccess);
        EXPECT_EQ(count, c.count) << c.table;
    }
    ASSERT_TRUE(et::FailCall("TableDef.get_RecordCount", et::Fault::Engine(3001)));
    int32_t count = 0;
    EXPECT_EQ(RecurringRecordsToRead(dataFile_, &count), kResultSuccess);
    EXPECT_EQ(count, 1);
    // Neither a null DataFile nor a null count pointer is an error; the result stays a success.
    EXPECT_EQ(RecurringRecordsToRead(nullptr, &count), kResultSuccess);
    EXPECT_EQ(RecurringRecordsToRead(dataFile_, nullptr), kResultSuccess);
}

TEST_F(ReadTestCase, UnmarkedFieldsAreNotReadButTheRecordsStillPass) {
    Register(MemoryDatabase(kPath).Table(Numbers("Five", {1, 2, 3, 4, 5})));
    ASSERT_TRUE(Open(kPath, "Five"));
    // Clears the marks for both buffers, so both lists come out empty.
    MarkAll(false, false);
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_TRUE(Context()->recordFields.empty());
    EXPECT_TRUE(Context()->engineRecordFields.empty());
    et::ResetCallCounts();
    // Four null buffers are accepted here because no marked field would be written to them.
    // FetchFailures shows the opposite case, a null buffer with marked fields.
    const RecordBuffers none{};
    uint16_t got = 0;
    long records = 0;
    while (ReadNextRecord(dataFile_, none, &got, errorText_) == kResultSuccess && got != 0) {
        ++records;
    }
    EXPECT_EQ(records, 5);
    // The cursor passed over five records without a single value being asked for.
    EXPECT_EQ(et::CallCount("Field.get_Value"), 0);
}

// Null flags are addressed by position in the list, not by field number: Id and Name are fields 3
// and 9 but use flags 0 and 1.
TEST_F(ReadTestCase, TheListsFollowTheMarksWithinTheHostsCounts) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes"));
    MarkAll();
    // Only Id and Name for the host record buffer, only Count for the engine form.
    for (uint16_t i = 0; i < info_->fieldCount; ++i) {
        info_->fields[i].inRecord = i == kId || i == kName;
        info_->fields[i].inEngineRecord = i == kCount;
    }
    // The counts are set by hand along with the marks, since the set-up takes at most this many
    // slots from the marked fields.
    info_->recordFieldCount = 2;
    info_->engineRecordFieldCount = 1;
    ASSERT_EQ(Init(), kResultSuccess);
    ASSERT_EQ(Context()->recordFields.size(), 2u);
    EXPECT_EQ(Context()->recordFields[0].fieldNumber, kId);
    EXPECT_EQ(Context()->recordFields[1].fieldNumber, kName);
    // The slot takes its place in the buffer from the field description, so the gaps left by
    // unmarked fields remain.
    EXPECT_EQ(Context()->recordFields[1].bufferOffset, info_->fields[kName].recordOffset);
    EXPECT_EQ(Context()->recordFields[1].engineSize, 50);
    ASSERT_EQ(Context()->engineRecordFields.size(), 1u);
    EXPECT_EQ(Context()->engineRecordFields[0].bufferOffset,
              info_->fields[kCount].engineRecordOffset);
    EXPECT_EQ(Context()->memoBookmarks, nullptr) << "no memo field in the host record buffer";
    uint16_t got = 0;
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(recordNulls_[0], 0);
    EXPECT_EQ(recordNulls_[1], 0);
    // Two fields are listed, so flag 2 is the first one that must stay at its fill.
    EXPECT_EQ(recordNulls_[2], 0xEEEE);
    EXPECT_EQ(RecordText(kName), "abc");

    // A host that counts fewer fields than it marks gets no more slots than its null flags.
    for (uint16_t i = 0; i < info_->fieldCount; ++i) {
        info_->fields[i].inRecord = 1;
    }
    // Twelve fields are marked but three are counted, so the list stops after field 2.
    info_->recordFieldCount = 3;
    // Puts the fill back, because the earlier read has already written flags 0 and 1.
    recordNulls_.assign(recordNulls_.size(), 0xEEEE);
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_EQ(Context()->recordFields.size(), 3u);
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(recordNulls_[3], 0xEEEE);
}

// The capacity is the record count times the memo and long-binary fields in the host record, with
// 1024 when the count is not above 0.
TEST_F(ReadTestCase, TheMemoListIsSizedByRecordsTimesMemoFields) {
    MemoryTable twoMemos("Notes");
    // Two counting fields, one dbMemo and one dbLongBinary, over 500 rows give the 1000 expected
    // below.
    twoMemos.Field("Id", dbLong).Field("A", dbMemo).Field("B", dbLongBinary);
    for (int i = 0; i < 500; ++i) {
        twoMemos.Row({i, nullptr, nullptr});
    }
    // A copy with the same 500 rows that reports -1, so the difference in capacity comes from the
    // reported count alone.
    MemoryTable uncounted = twoMemos;
    uncounted.name = "Uncounted";
    uncounted.ReportedRecordCount(-1);
    MemoryTable empty("Empty");
    empty.Field("A", dbMemo);
    Register(MemoryDatabase(kPath)
                 .Table(twoMemos)
                 .Table(uncounted)
                 .Table(empty)
                 .Query(MemoryTable("Q").Field("A", dbMemo).Row({"x"})));
    struct Case {
        const char* table;
        ULONG capacity;
    };
    // The saved query counts as one record with one memo field, which gives 1. It must stay last:
    // the ReadAll after the loop reads the table opened last.
    for (const Case c : {Case{"Notes", 1000}, Case{"Uncounted", 1024}, Case{"Empty", 1024},
                         Case{"Q", 1}}) {
        ASSERT_TRUE(Open(kPath, c.table));
        MarkAll();
        ASSERT_EQ(Init(), kResultSuccess) << c.table << ": " << errorText_;
        ASSERT_NE(Context()->memoBookmarks, nullptr) << c.table;
        EXPECT_EQ(Context()->memoBookmarks->ArraySize(), c.capacity) << c.table;
    }
    // A null memo keeps no bookmark; the query's one value grows its list to 1024.
    EXPECT_EQ(ReadAll(), 1);
    EXPECT_EQ(Context()->memoBookmarks->ArraySize(), 1024u);

    // A memo field marked only for the engine form does not count.
    ASSERT_TRUE(Open(kPath, "Notes"));
    // Marks the engine form only. FillFieldLists counts memo fields for the host record alone, so
    // no list is made.
    MarkAll(false, true);
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_EQ(Context()->memoBookmarks, nullptr);
}

// A memo reference stays usable while its read lasts, even after later records were read, and
// fetching through it must not disturb the order of the records.
TEST_F(ReadTestCase, MemoReferencesServeTheirFetchesAfterTheCursorMovedOn) {
    MemoryTable notes("Notes");
    notes.Field("Id", dbLong).Field("A", dbMemo).Field("B", dbMemo);
    for (int i = 1; i <= 4; ++i) {
        notes.Row({i, "a" + std::to_string(i), "b" + std::to_string(i)});
    }
    Register(MemoryDatabase(kPath).Table(notes));
    ASSERT_TRUE(Open(kPath, "Notes"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess);
    std::vector<MemoReference> references;
    uint16_t got = 0;
    // Fetches the memo behind one collected reference. The text is copied into a string first,
    // because the fetched memory is released before the lambda returns.
    const auto fetch = [&](size_t reference) {
        void* text = nullptr;
        EXPECT_EQ(FetchMemoContents(Context()->recordset.Get(), Context()->memoBookmarks,
                                    references[reference], &text, errorText_),
                  kResultSuccess);
        std::string fetched = text != nullptr ? static_cast<const char*>(text) : "(none)";
        ReleaseMemoResult(&text);
        return fetched;
    };
    // Leaves four references: a1, b1, a2 and b2 at positions 0 to 3.
    for (int record = 1; record <= 2; ++record) {
        ASSERT_EQ(Next(&got), kResultSuccess);
        ASSERT_EQ(got, 1);
        references.push_back(Reference(1));
        references.push_back(Reference(2));
    }
    // A host that fetches an earlier record's memo mid-read gets the next record next, never
    // one it already has.
    EXPECT_EQ(fetch(0), "a1");
    // If the fetch left the cursor on record 1, this call would deliver record 2 again instead of
    // record 3.
    ASSERT_EQ(Next(&got), kResultSuccess);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(RecordValue<int32_t>(0), 3);
    references.push_back(Reference(1));
    references.push_back(Reference(2));
    for (; Next(&got) == kResultSuccess && got != 0;) {
        references.push_back(Reference(1));
        references.push_back(Reference(2));
        // The two memo fields of one record take neighbouring entries in the bookmark list, A
        // before B.
        EXPECT_EQ(uint32_t{references[references.size() - 1].listIndex},
                  uint32_t{references[references.size() - 2].listIndex} + 1);
    }
    // Four records with two memo fields each; positions 6 and 7 belong to the last record.
    ASSERT_EQ(references.size(), 8u);
    EXPECT_EQ(references[6].fieldNumber, 1);
    EXPECT_EQ(references[7].fieldNumber, 2);

    // The cursor is at the end; the second record's B is fetched, and the read stays ended.
    EXPECT_EQ(fetch(3), "b2");
    // Fetching moved the cursor back to a record that exists, yet the read must not start
    // delivering again.
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0);

    // After the read has ended its references find nothing (there is no list any more).
    EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
    EXPECT_EQ(dataFile_->readContext, nullptr);
}

// Checks how a lookup key's length is turned into a number of key parts, where each part begins,
// and which state each failure leaves.
TEST_F(ReadTestCase, IndexReadLaysOutTheKey) {
    Register(MemoryDatabase(kPath)
                 .Table(MemoryTable("Keys")
                            .Field("Id", dbLong)
                            .Field("Name", dbText, 10)
                            .Field("Part", dbInteger)
                            .Field("Label", dbText, 5)
                            .Index("ByAll", {{"Id"}, {"Name"}, {"Part"}}, {.unique = true})
                            .Index("ByLabel", {{"Part"}, {"Label", true}})
                            .Row({2, "b", TestValue::Integer(2), "x"})
                            .Row({1, "a", TestValue::Integer(1), "y"}))
                 .Query(MemoryTable("Q").Field("Id", dbLong)));
    ASSERT_TRUE(Open(kPath, "Keys"));
    ASSERT_TRUE(DescribeIndexesToo());
    MarkAll();
    // The indexes are found by name, so the test does not depend on the order in which they are
    // described. 0xFFFF means not found.
    uint16_t byAll = 0xFFFF;
    uint16_t byLabel = 0xFFFF;
    for (uint16_t i = 0; i < indexInfo_->indexCount; ++i) {
        const std::string name = indexInfo_->indexes[i].name;
        byAll = name == "ByAll" ? i : byAll;
        byLabel = name == "ByLabel" ? i : byLabel;
    }
    ASSERT_NE(byAll, 0xFFFF);
    ASSERT_NE(byLabel, 0xFFFF);

    // One key length and the part count it should give. ByLabel has Part in 2 bytes and Label in
    // 5, so length 2 covers one part and 7 covers both. Partial text is dropped for ByAll, whose
    // last part is a number, and kept for ByLabel, whose last part is text.
    struct Case {
        uint16_t index;
        uint16_t keyLength;
        uint16_t partialText;
        uint16_t partsUsed;
        uint16_t partialTextSet;
    };
    // ByAll's parts begin at 0, 4 and 14.
    const Case cases[] = {
        {byAll, 4, 0, 1, 0},  {byAll, 0, 0, 1, 0},  {byAll, 14, 1, 2, 0},
        {byAll, 15, 0, 3, 0}, {byLabel, 2, 1, 1, 1}, {byLabel, 7, 0, 2, 0},
    };
    // Each pass starts a new read over the previous one, so values left from an earlier case must
    // not show.
    for (const Case& c : cases) {
        indexInfo_->chosenIndex = c.index;
        // The set-up selects the index by this name, while the key layout comes from chosenIndex,
        // so both are set to the same index.
        dataFile_->indexName = DuplicateText(indexInfo_->indexes[c.index].name);
        const LookupKeyDescription key{c.keyLength, c.partialText};
        ASSERT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, &key, errorText_),
                  kResultSuccess)
            << errorText_;
        // Released after the set-up has used it. The null left by the last pass is also what the
        // case without an index name relies on further down.
        DriverFree(dataFile_->indexName);
        dataFile_->indexName = nullptr;
        const ReadContext& context = *Context();
        EXPECT_EQ(context.lookupKeyPartsUsed, c.partsUsed) << c.index << "/" << c.keyLength;
        EXPECT_EQ(context.lookupPartialText, c.partialTextSet) << c.index << "/" << c.keyLength;
        EXPECT_EQ(context.lookupKeyLength, c.keyLength);
        EXPECT_EQ(context.indexUnique, indexInfo_->indexes[c.index].isUnique);
        EXPECT_EQ(context.indexAscending, indexInfo_->indexes[c.index].ascending);
    }
    // ByLabel's last part is descending; the first sets the index's direction.
    const ReadContext& context = *Context();
    ASSERT_EQ(context.indexKeyParts.size(), 2u);
    EXPECT_EQ(context.indexKeyParts[0].fieldNumber, 2);
    EXPECT_EQ(context.indexKeyParts[0].bufferOffset, 0);
    EXPECT_EQ(context.indexKeyParts[1].fieldNumber, 3);
    // Part takes 2 bytes as a dbInteger, so Label begins at 2.
    EXPECT_EQ(context.indexKeyParts[1].bufferOffset, 2);
    // The recordset follows the index, not the table's order.
    uint16_t got = 0;
    ASSERT_EQ(Next(&got), kResultSuccess);
    // The rows were added with Id 2 first; ordered by Part, the row with Id 1 comes first.
    EXPECT_EQ(RecordValue<int32_t>(0), 1);

    // No index to read by: 5, and the DataFile is idle.
    indexInfo_->chosenIndex = byAll;
    // Kept so that the description can be put back after the case that claims to have no indexes.
    const uint16_t indexCount = indexInfo_->indexCount;
    indexInfo_->indexCount = 0;
    EXPECT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, nullptr, errorText_),
              kResultNoUsableIndex);
    EXPECT_EQ(dataFile_->readContext, nullptr);
    indexInfo_->indexCount = indexCount;
    EXPECT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, nullptr, nullptr, errorText_),
              kResultNoUsableIndex);
    // A choice or a key field that is not there.
    indexInfo_->chosenIndex = indexCount;
    EXPECT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, nullptr, errorText_),
              kResultMalformedArgument);
    EXPECT_EQ(dataFile_->readContext, nullptr);
    indexInfo_->chosenIndex = byAll;
    const uint16_t keyField = indexInfo_->indexes[byAll].keyFields[1];
    // The table has four fields, so 40 names none of them. As this is the second part, the loop
    // rejects it after it has already stored the first.
    indexInfo_->indexes[byAll].keyFields[1] = 40;
    EXPECT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, nullptr, errorText_),
              kResultMalformedArgument);
    indexInfo_->indexes[byAll].keyFields[1] = keyField;
    // No index name: the engine refuses the empty name.
    std::strcpy(errorText_, "untouched");
    // The description is whole again, so the key layout succeeds and the failure comes from
    // selecting the index.
    EXPECT_EQ(InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, nullptr, errorText_),
              kResultEngineFailure);
    // The marker is gone, which shows that the engine's description was written.
    EXPECT_STRNE(errorText_, "untouched");
    EXPECT_EQ(dataFile_->readContext, nullptr);
}

// Makes each step of the set-up fail in turn and checks that no ReadContext is left behind.
TEST_F(ReadTestCase, SetUpFailuresLeaveTheDataFileIdle) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes"));
    MarkAll();
    // The two failing exits of OpenReadRecordset: the open itself, and the conversion of the
    // opened object to the Recordset interface.
    for (const char* call : {"TableDef.OpenRecordset", "Recordset.QueryInterface"}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Init(), kResultSuccess);  // a read the failed set-up replaces
        ASSERT_TRUE(et::FailCall(call, et::Fault::Engine(3001, "Injected.")));
        // A known text in the buffer, so that a failure which writes no description would be
        // noticed.
        std::strcpy(errorText_, "untouched");
        EXPECT_EQ(Init(), kResultEngineFailure);
        EXPECT_EQ(dataFile_->readContext, nullptr);
        EXPECT_STRNE(errorText_, "untouched");
        et::ClearFaults();
    }
    // Without a record count the list takes 1024 entries.
    ASSERT_TRUE(et::FailCall("TableDef.get_RecordCount", et::Fault::Engine(3001)));
    // An unknown record count is not a failure of the set-up; it changes only the size of the
    // list.
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_EQ(Context()->memoBookmarks->ArraySize(), 1024u);

    // Allocations: the context, the two lists, the kept fields, the bookmark list.
    for (long nth = 1;; ++nth) {
        // Makes the nth allocation fail and counts up until a set-up finishes without reaching the
        // fault. Five allocations fail in turn and the sixth attempt succeeds, so a set-up that
        // allocates more or less often changes the expected 6.
        DriverHeapFailAt(nth, false);
        const ResultCode result = Init();
        const bool faulted = DriverHeapFaultsFired() > 0;
        DriverHeapClearFaults();
        if (!faulted) {
            EXPECT_EQ(result, kResultSuccess);
            EXPECT_EQ(nth, 6);
            break;
        }
        // Some of these failures arrive as a null pointer and others as bad_alloc; both must give
        // the same result.
        EXPECT_EQ(result, kResultOutOfMemory) << nth;
        EXPECT_EQ(dataFile_->readContext, nullptr) << nth;
    }

    EXPECT_EQ(InitDataFileForReading(nullptr, info_, nullptr, nullptr, 0, errorText_),
              kResultMalformedArgument);
    EXPECT_EQ(InitDataFileForReading(dataFile_, nullptr, nullptr, nullptr, 0, errorText_),
              kResultMalformedArgument);
    // The second call finds no read to end, and the third no DataFile; both are still successes.
    EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
    EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
    EXPECT_EQ(TermDataFileRead(nullptr), kResultSuccess);
}

// The engine's row writer is an addition: a plan it refuses or a record it fails to write
// leaves the values to their Fields, and the host gets the same record.
TEST_F(ReadTestCase, ARowWriterThatFailsLeavesTheValuesToTheFields) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes"));
    MarkAll();
    // Reads one record and returns copies of both buffers and both null flag arrays, so that two
    // ways of reading can be compared as a whole.
    const auto firstRecord = [&] {
        uint16_t got = 0;
        EXPECT_EQ(Next(&got), kResultSuccess) << errorText_;
        EXPECT_EQ(got, 1);
        return std::make_tuple(record_, recordNulls_, engineRecord_, engineRecordNulls_);
    };
    ASSERT_EQ(Init(), kResultSuccess);
    // Establishes that the row writer is in use; otherwise the comparisons below would set the
    // Field path against itself.
    ASSERT_TRUE(Context()->rowWriter);
    const auto written = firstRecord();
    EXPECT_EQ(std::get<1>(written)[0], 0) << "a value delivered";

    ASSERT_EQ(Init(), kResultSuccess);
    // Armed after the set-up, so the plan has been accepted and it is the writing of the record
    // that fails.
    ASSERT_TRUE(et::FailCall("RowWriter.WriteRow", et::Fault::Engine(3001, "Injected.")));
    EXPECT_EQ(firstRecord(), written) << "the record through its Fields";
    et::ClearFaults();

    // Armed before the set-up, because the plan is handed over there.
    ASSERT_TRUE(et::FailCall("RowWriter.SetPlan", et::Fault::Engine(3001, "Injected.")));
    // A refused plan does not fail the set-up; the read merely has no row writer.
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_FALSE(Context()->rowWriter);
    EXPECT_EQ(firstRecord(), written);
    et::ClearFaults();
}

// Failures of single engine calls during a fetch, and what each leaves in the buffers, the count
// and the error text.
TEST_F(ReadTestCase, FetchFailures) {
    Register(MemoryDatabase(kPath).Table(AllTypes()));
    ASSERT_TRUE(Open(kPath, "AllTypes"));
    MarkAll();
    AllowRowWriterForTests(false);  // the failures of the Field path
    ASSERT_EQ(Init(), kResultSuccess);

    // The fourth field cannot be obtained: the three before it are written in both buffers,
    // the rest in neither.
    ASSERT_TRUE(et::FailCall("Recordset.get_Fields", et::Fault::Engine(3265, "No such item."), 4));
    // The fourth field is field 3, so flags 0 to 2 are written and flag 3 keeps its fill.
    uint16_t got = 0;
    EXPECT_EQ(Next(&got), kResultEngineFailure);
    // The count is 1 although the call failed: there was a record, but its delivery stopped part
    // of the way.
    EXPECT_EQ(got, 1);
    EXPECT_STREQ(errorText_, "No such item.");
    EXPECT_EQ(recordNulls_[2], 0);
    EXPECT_EQ(recordNulls_[3], 0xEEEE);
    EXPECT_EQ(engineRecordNulls_[2], 0);
    EXPECT_EQ(engineRecordNulls_[3], 0xEEEE);

    // A value that cannot be read counts as none; a bookmark that cannot be read makes the
    // memo null.
    ASSERT_EQ(Init(), kResultSuccess);
    // The second value read is that of field 1, so that field alone is reported as null.
    ASSERT_TRUE(et::FailCall("Field.get_Value", et::Fault::Engine(3001), 2));
    // Picture asks for the first bookmark and Notes for the second, so Picture keeps its value and
    // Notes becomes null.
    ASSERT_TRUE(et::FailCall("Recordset.get_Bookmark", et::Fault::Engine(3001), 2));
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(recordNulls_[1], 1);
    EXPECT_EQ(recordNulls_[kPicture], 0);
    EXPECT_EQ(recordNulls_[kNotes], 1);
    // The reference carries its field number even though the memo is reported as null.
    EXPECT_EQ(Reference(kNotes).fieldNumber, kNotes);

    // A move that fails short of the end, or an end that cannot be told, is a failure: the
    // record at hand would be delivered twice, or one that is not there.
    ASSERT_EQ(Init(), kResultSuccess);
    // The first record is read without a fault, so the next call is the one that has to move.
    ASSERT_EQ(Next(&got), kResultSuccess);
    ASSERT_TRUE(et::FailCall("Recordset.MoveNext", et::Fault::Engine(3001, "Cannot move.")));
    EXPECT_EQ(Next(&got), kResultEngineFailure);
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(errorText_, "Cannot move.");
    // The move works again, so this call reaches the second record and fails when it asks whether
    // that is the end.
    ASSERT_TRUE(et::FailCall("Recordset.get_EOF", et::Fault::Engine(3001, "No end.")));
    EXPECT_EQ(Next(&got), kResultEngineFailure);
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(errorText_, "No end.");
    // Moves on from the second record, the last of the table, so the end is reported.
    ASSERT_EQ(Next(&got), kResultSuccess);
    EXPECT_EQ(got, 0) << "the second failed read had moved to the last record";

    // Buffers the read delivers into must be there; without a read there is nothing to do.
    const RecordBuffers noRecord{nullptr, recordNulls_.data(), engineRecord_.data(),
                                 engineRecordNulls_.data()};
    // Fields are marked for the host record, so a null record buffer is refused and the count is
    // 0.
    EXPECT_EQ(ReadNextRecord(dataFile_, noRecord, &got, errorText_), kResultMalformedArgument);
    EXPECT_EQ(got, 0);
    TermDataFileRead(dataFile_);
    EXPECT_EQ(Next(&got), kResultMalformedArgument);
    EXPECT_EQ(ReadNextRecord(nullptr, {}, &got, errorText_), kResultMalformedArgument);
}

// A positioned read's stop key, as the range positioning prepares it, ending the read.
class StopTestCase : public readtest::ReadTest {
protected:
    // Gives the read a stop key of one part on the chosen field. It must follow Init, which makes
    // a new ReadContext. T has to have the field's engine form, because the bound's bytes are
    // copied as they are: an int16_t bound gives a key length of 3 + 2 = 5.
    template <typename T>
    void StopAt(uint16_t fieldNumber, T bound, uint16_t inclusive, uint16_t ascending = 1,
                uint16_t caseSensitive = 1) {
        ReadContext& context = *Context();
        FieldSlot part;
        part.fieldNumber = fieldNumber;
        part.engineType = info_->fields[fieldNumber].engineType;
        part.engineSize = info_->fields[fieldNumber].engineSize;
        // An offset other than 0 shows that the bound is found through the slot and not at the
        // start of the key.
        part.stopValueOffset = 3;
        part.stopInclusive = inclusive;
        context.stopKeyParts.assign(1, part);
        context.stopKeyPartCount = 1;
        std::memcpy(context.stopKey + 3, &bound, sizeof bound);
        context.stopKeyLength = 3 + sizeof bound;
        context.indexAscending = ascending;
        context.indexCaseSensitive = caseSensitive;
        // Marks the read as positioned, so that the fetch takes the stop key into account.
        dataFile_->positioned = 1;
    }

    // Collects the text of field 1 until the read stops. A failed call ends the loop just like the
    // end of the records, so a failure appears as a shorter list.
    std::vector<std::string> Delivered() {
        std::vector<std::string> texts;
        uint16_t got = 0;
        while (Next(&got) == kResultSuccess && got != 0) {
            texts.push_back(RecordText(1));
        }
        return texts;
    }
};

// The read ends at the first record beyond the bound. Going up to 10, that is 11 when the bound is
// included and 10 itself when it is not; going down, the smaller values are the ones beyond.
TEST_F(StopTestCase, BoundsByDirectionAndInclusion) {
    Register(MemoryDatabase(kPath)
                 .Table(Numbers("Up", {8, 9, 10, 11, 12}))
                 .Table(Numbers("Down", {12, 11, 10, 9, 8})));
    using Texts = std::vector<std::string>;
    struct Case {
        const char* table;
        uint16_t ascending;
        uint16_t inclusive;
        Texts delivered;
    };
    const Case cases[] = {
        {"Up", 1, 1, {"8", "9", "10"}},
        {"Up", 1, 0, {"8", "9"}},
        {"Down", 0, 1, {"12", "11", "10"}},
        {"Down", 0, 0, {"12", "11"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Open(kPath, c.table));
        MarkAll();
        ASSERT_EQ(Init(), kResultSuccess);
        // The type is given explicitly because a plain 10 is an int, while the field's engine form
        // has 2 bytes.
        StopAt<int16_t>(0, 10, c.inclusive, c.ascending);
        EXPECT_EQ(Delivered(), c.delivered) << c.table << " " << c.inclusive;
    }
    // Without a stop key only the end of the records ends a positioned read.
    ASSERT_TRUE(Open(kPath, "Up"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess);
    // Set by hand without StopAt, so the read is positioned but has no bound, and all five rows
    // arrive.
    dataFile_->positioned = 1;
    EXPECT_EQ(Delivered().size(), 5u);
}

// A text is compared over the length of the bound, so Smithson counts as equal to Smith, while the
// shorter Sm sorts before it.
TEST_F(StopTestCase, TextBoundsActOnPrefixes) {
    MemoryTable names("Names");
    names.Field("Id", dbLong).Field("Name", dbText, 20);
    for (const char* name : {"Adams", "smith", "Smithson", "Sm", "Smyth", "Allen"}) {
        names.Row({1, name});
    }
    names.Row({2, ""});
    Register(MemoryDatabase(kPath).Table(names));
    ASSERT_TRUE(Open(kPath, "Names"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess);
    // Wrapping the array in a struct lets StopAt take it by value with its full size of 6 bytes; a
    // bare array would be passed as a pointer.
    struct {
        char text[6];
    } const bound = {"Smith"};
    StopAt(1, bound, 1, 1, 0);
    // Smyth is beyond, since y follows i at the third letter. Allen comes after it in the table
    // and would be within the bound, but the read has already ended.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"Adams", "smith", "Smithson", "Sm"}));

    // Exclusive: the bound itself, in any case, ends the read.
    ASSERT_EQ(Init(), kResultSuccess);
    // With case ignored, smith equals the bound, so the read ends after Adams.
    StopAt(1, bound, 0, 1, 0);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"Adams"}));
}

// Covers booleans, whose order is reversed, and stop tests that fail, after which the fetch still
// delivers the record.
TEST_F(StopTestCase, OtherTypesAndFailingTests) {
    Register(MemoryDatabase(kPath)
                 .Table(Numbers("Up", {8, 9, 10, 11}))
                 .Table(MemoryTable("Blobs")
                            .Field("Id", dbLong)
                            .Field("Text", dbText, 5)
                            .Field("Picture", dbLongBinary)
                            .Row({1, "a", TestValue::Bytes({1})})
                            .Row({2, "b", TestValue::Bytes({2})})));
    // Booleans in the engine's order, true before false: the rows alternate, so a bound of
    // true (1) exclusive ends at the first true.
    ASSERT_TRUE(Open(kPath, "Up"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess);
    // Field 2 is Flag, true for even numbers. With true included, the 8 is delivered, and the 9 is
    // false and therefore beyond.
    StopAt<uint8_t>(2, 1, 1);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"8"})) << "8 is true, 9 false: beyond true";
    ASSERT_EQ(Init(), kResultSuccess);
    StopAt<uint8_t>(2, 1, 0);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{}));
    ASSERT_EQ(Init(), kResultSuccess);
    // False is the last value in this order, so neither true nor false lies past it.
    StopAt<uint8_t>(2, 0, 1);
    EXPECT_EQ(Delivered().size(), 4u) << "nothing is beyond false";

    // A part that cannot be compared delivers the record as inside the ranges.
    ASSERT_TRUE(Open(kPath, "Blobs"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess);
    // Field 2 is a long-binary field, which the stop test cannot compare.
    StopAt<uint8_t>(2, 0, 1);
    EXPECT_EQ(Delivered().size(), 2u);
    // Starts at 7 so that the 0 below must have been written by the failing test.
    uint16_t beyond = 7;
    EXPECT_EQ(StopTest(dataFile_, &beyond, errorText_), kResultEngineFailure);
    EXPECT_EQ(beyond, 0);
    // So does a field that cannot be obtained.
    ASSERT_EQ(Init(), kResultSuccess);
    // The bound "0" sorts before "a", so the first record is already beyond it. This is the result
    // to compare with the case that follows.
    StopAt<char>(1, '0', 1);
    EXPECT_EQ(Delivered().size(), 0u);
    ASSERT_EQ(Init(), kResultSuccess);
    StopAt<char>(1, '0', 1);
    // The same bound, but the first stop test fails, so "a" is delivered as inside. The test of
    // the second record works and ends the read there.
    ASSERT_TRUE(et::FailCall("Recordset.get_Fields", et::Fault::Engine(3001, "Injected.")));
    EXPECT_EQ(Delivered().size(), 1u) << "the failed test of the first record is dropped";
}

}  // namespace
