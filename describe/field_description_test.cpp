// The field description: the type mapping, and DescribeFields over memory databases opened
// through the driver's own open, with every field type the engine has.
#include "describe/field_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "describe/describe_fixture.h"

namespace {

namespace et = opentest::et;
using et::MemoryDatabase;
using et::MemoryTable;

// Calls MapFieldType directly, so the mapping is checked without opening a database. Each row
// gives the engine's type and size with the date choice, then the host type, host length and
// engine size expected back.
TEST(MapFieldType, GivesEachEngineTypeItsHostTypeLengthAndSize) {
    struct Case {
        short type;
        uint16_t size;
        uint16_t datesAsText;
        FieldMapping expected;
    };
    // Text rows show the terminator's byte: size 50 takes 51 bytes at the host but stays 50 in the
    // engine record. Size 0 is first replaced by 255 and so gives 256 and 255. The two dbDate rows
    // differ only in datesAsText, which changes the host type and length while the engine size
    // stays 8.
    const Case cases[] = {
        {dbBoolean, 1, 0, {BooleanField, 2, 1}},
        {dbByte, 1, 0, {Int16Field, 2, 1}},
        {dbInteger, 2, 0, {Int16Field, 2, 2}},
        {dbLong, 4, 0, {Int32Field, 4, 4}},
        {dbCurrency, 8, 0, {CurrencyField, 8, 8}},
        {dbSingle, 4, 0, {NumberField, 8, 4}},
        {dbDouble, 8, 0, {NumberField, 8, 8}},
        {dbDate, 8, 0, {DateField, 4, 8}},
        {dbDate, 8, 2, {StringField, 23, 8}},
        {dbText, 50, 0, {StringField, 51, 50}},
        {dbText, 1, 0, {StringField, 2, 1}},
        {dbText, 255, 2, {StringField, 256, 255}},
        {dbText, 0, 0, {StringField, 256, 255}},
        {dbLongBinary, 0, 0, {BlobField, 6, 6}},
        {dbMemo, 0, 0, {MemoField, 6, 6}},
        // Every type the host has no code for, whatever its size.
        {dbBinary, 255, 0, {StringField, 1, 1}},
        {dbGUID, 16, 0, {StringField, 1, 1}},
        {0, 0, 0, {StringField, 1, 1}},
        {13, 4, 0, {StringField, 1, 1}},
        {14, 4, 0, {StringField, 1, 1}},
        {dbBigInt, 8, 0, {StringField, 1, 1}},
        {dbDecimal, 16, 0, {StringField, 1, 1}},
        {dbDateTimeExtended, 42, 2, {StringField, 1, 1}},
        {dbAttachment, 0, 0, {StringField, 1, 1}},
        {dbComplexLong, 4, 0, {StringField, 1, 1}},
        {dbComplexText, 4, 0, {StringField, 1, 1}},
        {-1, 8, 0, {StringField, 1, 1}},
    };
    for (const Case& c : cases) {
        const FieldMapping mapping = MapFieldType(c.type, c.size, c.datesAsText);
        // The message gives the type and size of the row, since a failure inside the loop would
        // otherwise show only the differing numbers.
        EXPECT_EQ(mapping.hostType, c.expected.hostType) << c.type << "/" << c.size;
        EXPECT_EQ(mapping.hostLength, c.expected.hostLength) << c.type << "/" << c.size;
        EXPECT_EQ(mapping.engineSize, c.expected.engineSize) << c.type << "/" << c.size;
    }
}

// Adds nothing to the shared fixture; the class gives these tests a suite name of their own.
class FieldDescriptionTest : public describetest::DescribeTest {};

// Checks the whole path from the open to the release with one field for each kind of mapping. The
// offsets are running sums of the described sizes: Flag starts at 0, Small at 1, Count at 2, Id at
// 4 and Price at 8, and the last field, Odd, starts at 105 and ends the record at 106.
TEST_F(FieldDescriptionTest, DescribesEveryFieldInTheEnginesOrderWithRunningOffsets) {
    // Raw, Stamp and Odd are declared with sizes 12, 42 and 3 but have no host type, so each must
    // take a single byte of the engine record. A declared size leaking through would shift every
    // later offset.
    Register(MemoryDatabase("/db/types.mdb")
                 .Table(MemoryTable("AllTypes")
                            .Field("Flag", dbBoolean)
                            .Field("Small", dbByte)
                            .Field("Count", dbInteger)
                            .Field("Id", dbLong)
                            .Field("Price", dbCurrency)
                            .Field("Ratio", dbSingle)
                            .Field("Weight", dbDouble)
                            .Field("Born", dbDate)
                            .Field("Raw", dbBinary, 12)
                            .Field("Name", dbText, 50)
                            .Field("Picture", dbLongBinary)
                            .Field("Notes", dbMemo)
                            .Field("Key", dbGUID)
                            .Field("Big", dbBigInt)
                            .DecimalField("Exact", 18, 4)
                            .Field("Stamp", dbDateTimeExtended, 42)
                            .Field("Files", dbAttachment)
                            .Field("Tags", dbComplexText)
                            .Field("Odd", 0, 3)));
    struct Expected {
        const char* name;
        uint16_t hostType;
        uint16_t hostLength;
        uint16_t engineType;
        uint16_t engineSize;
    };
    // The rows follow the order of registration because the loop below compares by position. A
    // field without a host type still reports its real engine type: Key is a StringField of length
    // 1 whose engineType remains dbGUID.
    const Expected expected[] = {
        {"Flag", BooleanField, 2, dbBoolean, 1},
        {"Small", Int16Field, 2, dbByte, 1},
        {"Count", Int16Field, 2, dbInteger, 2},
        {"Id", Int32Field, 4, dbLong, 4},
        {"Price", CurrencyField, 8, dbCurrency, 8},
        {"Ratio", NumberField, 8, dbSingle, 4},
        {"Weight", NumberField, 8, dbDouble, 8},
        {"Born", DateField, 4, dbDate, 8},
        {"Raw", StringField, 1, dbBinary, 1},
        {"Name", StringField, 51, dbText, 50},
        {"Picture", BlobField, 6, dbLongBinary, 6},
        {"Notes", MemoField, 6, dbMemo, 6},
        {"Key", StringField, 1, dbGUID, 1},
        {"Big", StringField, 1, dbBigInt, 1},
        {"Exact", StringField, 1, dbDecimal, 1},
        {"Stamp", StringField, 1, dbDateTimeExtended, 1},
        {"Files", StringField, 1, dbAttachment, 1},
        {"Tags", StringField, 1, dbComplexText, 1},
        {"Odd", StringField, 1, 0, 1},
    };
    DataFile* dataFile = OpenNative("/db/types.mdb", "AllTypes");
    ASSERT_NE(dataFile, nullptr);
    DataFileInfo* info = nullptr;
    ASSERT_EQ(DescribeFields(dataFile, &info, errorText_), kResultSuccess);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->reservedA, 1);
    EXPECT_EQ(info->reservedB, 0u);
    // This has to stop the test on a mismatch, because the loop indexes info->fields by the size
    // of the expected table and would read past a shorter array.
    ASSERT_EQ(info->fieldCount, std::size(expected));
    uint16_t offset = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const FieldInfo entry = info->fields[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.hostType, expected[i].hostType);
        EXPECT_EQ(entry.hostLength, expected[i].hostLength);
        EXPECT_EQ(entry.engineType, expected[i].engineType);
        EXPECT_EQ(entry.engineSize, expected[i].engineSize);
        // The offset is compared before this entry's size is added, so it covers only the fields
        // in front of it. After the last entry the same sum must equal engineRecordLength.
        EXPECT_EQ(entry.engineOffset, offset);
        // These members do not depend on the field's type: reservedE is 1 and the other three are
        // 0 in every entry.
        EXPECT_EQ(entry.reservedC, 0u);
        EXPECT_EQ(entry.reservedD, 0);
        EXPECT_EQ(entry.reservedE, 1);
        EXPECT_EQ(entry.reservedF, 0);
        offset = static_cast<uint16_t>(offset + entry.engineSize);
    }
    EXPECT_EQ(info->engineRecordLength, offset);
    EXPECT_EQ(ReleaseFieldDescription(&info), kResultSuccess);
    EXPECT_EQ(info, nullptr);
    CloseDataFileSlot(&dataFile);
}

// The choice is made when the table is opened and carried in the DataFile, so the same table is
// opened twice, once with 0 and once with 2. DescribeFields takes no date argument of its own.
TEST_F(FieldDescriptionTest, DatesAsTextChosenAtTheOpenMakesDatesText) {
    Register(MemoryDatabase("/db/dates.mdb")
                 .Table(MemoryTable("Events").Field("When", dbDate).Field("Id", dbLong)));
    for (const uint16_t datesAsText : {uint16_t{0}, uint16_t{2}}) {
        DataFile* dataFile = OpenNative("/db/dates.mdb", "Events", datesAsText);
        ASSERT_NE(dataFile, nullptr);
        // Confirms that the open kept the choice, so a wrong date type further down points to the
        // description and not to the open.
        ASSERT_EQ(dataFile->datesAsText, datesAsText);
        DataFileInfo* info = nullptr;
        ASSERT_EQ(DescribeFields(dataFile, &info, errorText_), kResultSuccess);
        const FieldInfo when = info->fields[0];
        EXPECT_EQ(when.hostType, datesAsText != 0 ? StringField : DateField);
        EXPECT_EQ(when.hostLength, datesAsText != 0 ? 23 : 4);
        EXPECT_EQ(when.engineSize, 8) << "the engine form keeps the date's 8 bytes";
        // Id follows the date, so its offset is 8 in both passes; the 23 bytes of date text count
        // only in the host's length.
        EXPECT_EQ(info->fields[1].engineOffset, 8);
        ReleaseFieldDescription(&info);
        CloseDataFileSlot(&dataFile);
    }
}

// With a count of zero DescribeFields skips the array and still succeeds, leaving the zeroed
// record with a null fields pointer.
TEST_F(FieldDescriptionTest, ATableWithoutFieldsHasAnEmptyDescription) {
    Register(MemoryDatabase("/db/empty.mdb").Table(MemoryTable("Nothing")));
    DataFile* dataFile = OpenNative("/db/empty.mdb", "Nothing");
    ASSERT_NE(dataFile, nullptr);
    // Taken after the open, so that the blocks the DataFile itself holds are not counted as part
    // of the description.
    const long before = DriverHeapLiveBlocks();
    DataFileInfo* info = nullptr;
    ASSERT_EQ(DescribeFields(dataFile, &info, errorText_), kResultSuccess);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fieldCount, 0);
    EXPECT_EQ(info->fields, nullptr);
    EXPECT_EQ(info->engineRecordLength, 0);
    EXPECT_EQ(DriverHeapLiveBlocks(), before + 1) << "only the record";
    // Release has to cope with the null array here: it skips the names and frees the record alone.
    ReleaseFieldDescription(&info);
    CloseDataFileSlot(&dataFile);
}

// The query lists Customer before Id, while its table has Id and Total. Fields taken from the
// table would therefore fail on the first name.
TEST_F(FieldDescriptionTest, ASavedQueryIsDescribedByItsOwnFields) {
    Register(MemoryDatabase("/db/q.mdb")
                 .Table(MemoryTable("Orders").Field("Id", dbLong).Field("Total", dbCurrency))
                 .Query(MemoryTable("Recent").Field("Customer", dbText, 30).Field("Id", dbLong),
                        "SELECT Customer, Id FROM Orders"));
    DataFile* dataFile = OpenNative("/db/q.mdb", "Recent");
    ASSERT_NE(dataFile, nullptr);
    // Makes sure the source really is a query, so that FetchFields goes through AsQueryDef.
    ASSERT_EQ(dataFile->source->isTableDef, 0);
    DataFileInfo* info = nullptr;
    ASSERT_EQ(DescribeFields(dataFile, &info, errorText_), kResultSuccess);
    ASSERT_EQ(info->fieldCount, 2);
    EXPECT_STREQ(info->fields[0].name, "Customer");
    // Text of 30 needs 31 bytes at the host but 30 in the engine record, so Id starts at 30 and
    // its 4 bytes end the record at 34.
    EXPECT_EQ(info->fields[0].hostLength, 31);
    EXPECT_STREQ(info->fields[1].name, "Id");
    EXPECT_EQ(info->fields[1].engineOffset, 30);
    EXPECT_EQ(info->engineRecordLength, 34);
    ReleaseFieldDescription(&info);
    CloseDataFileSlot(&dataFile);
}

TEST_F(FieldDescriptionTest, ALongTableNeedsNoMoreThanTheEntriesAndNames) {
    // 200 fields: the array is one block and every name one more.
    MemoryTable wide("Wide");
    for (int i = 0; i < 200; ++i) {
        wide.Field("F" + std::to_string(i), dbText, 10);
    }
    Register(MemoryDatabase("/db/wide.mdb").Table(wide));
    DataFile* dataFile = OpenNative("/db/wide.mdb", "Wide");
    ASSERT_NE(dataFile, nullptr);
    const long before = DriverHeapLiveBlocks();
    DataFileInfo* info = nullptr;
    ASSERT_EQ(DescribeFields(dataFile, &info, errorText_), kResultSuccess);
    // One record, one array and 200 names. An exact count also shows that describing a field
    // leaves no temporary block on the driver's heap.
    EXPECT_EQ(DriverHeapLiveBlocks(), before + 2 + 200);
    ASSERT_EQ(info->fieldCount, 200);
    EXPECT_STREQ(info->fields[199].name, "F199");
    // Each field takes 10 bytes, so the last one starts at 199 * 10 = 1990 and the record ends at
    // 2000.
    EXPECT_EQ(info->fields[199].engineOffset, 1990);
    EXPECT_EQ(info->engineRecordLength, 2000);
    ReleaseFieldDescription(&info);
    CloseDataFileSlot(&dataFile);
}

TEST_F(FieldDescriptionTest, NullArgumentsAreRefusedAndReleaseAcceptsNull) {
    // A non-null value that is never dereferenced: it shows that DescribeFields clears the
    // caller's pointer before it rejects the null DataFile.
    DataFileInfo* info = reinterpret_cast<DataFileInfo*>(0x1234);
    EXPECT_EQ(DescribeFields(nullptr, &info, errorText_), kResultMalformedArgument);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(DescribeFields(nullptr, nullptr, errorText_), kResultMalformedArgument);
    // By now info is null, so this call covers a null inside the argument and the next one a null
    // argument.
    EXPECT_EQ(ReleaseFieldDescription(&info), kResultSuccess);
    EXPECT_EQ(ReleaseFieldDescription(nullptr), kResultSuccess);
}

}  // namespace
