// The matching-record lookup over memory databases: full and partial keys, prefix texts, every
// type's key as a host takes it from an engine-form buffer, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/text.h"
#include "read/host_ranges.h"
#include "read/read_fixture.h"
#include "read/record_lookup.h"

namespace {

using readtest::HostBytes;
using readtest::HostBytesOf;
using readtest::et::MemoryDatabase;
using readtest::et::MemoryTable;
using readtest::et::TestValue;

namespace et = readtest::et;

constexpr const char* kPath = "/db/lookup.mdb";
using Labels = std::vector<std::string>;

// A lookup key as the host lays it out: engine-form parts end to end.
class Key {
  public:
    template <typename T>
    Key& Part(T value) {
        const HostBytes part = HostBytesOf(value);
        bytes_.insert(bytes_.end(), part.begin(), part.end());
        return *this;
    }
    // A text part of `width` bytes: the text, then NUL bytes.
    Key& Text(const std::string& text, size_t width) {
        HostBytes part(width, 0);
        std::memcpy(part.data(), text.data(), std::min(text.size(), width));
        bytes_.insert(bytes_.end(), part.begin(), part.end());
        return *this;
    }
    const uint8_t* Data() const { return bytes_.data(); }

  private:
    HostBytes bytes_;
};

class Lookup : public readtest::ReadTest {
  protected:
    // Opens `table`, chooses `index` and starts the index read with the host's key length.
    bool OpenForLookup(const char* table, const char* index, uint16_t keyLength,
                       uint16_t partialText = 0) {
        if (!Open(kPath, table) || !DescribeIndexesToo()) {
            return false;
        }
        MarkAll();
        return StartLookups(index, keyLength, partialText);
    }

    bool StartLookups(const char* index, uint16_t keyLength, uint16_t partialText = 0) {
        if (!ChooseIndex(index)) {
            return false;
        }
        const LookupKeyDescription key{keyLength, partialText};
        const ResultCode started =
            InitDataFileAndIndexForRead(dataFile_, info_, indexInfo_, &key, errorText_);
        EXPECT_EQ(started, kResultSuccess) << errorText_;
        return started == kResultSuccess;
    }

    ResultCode Call(const Key& key, uint16_t firstCall, uint16_t* got,
                    const uint16_t* keyNull = nullptr) {
        const RecordBuffers buffers{record_.data(), recordNulls_.data(), engineRecord_.data(),
                                    engineRecordNulls_.data()};
        return LookupMatchingRecord(dataFile_, key.Data(), keyNull, firstCall, buffers, got,
                                    errorText_);
    }

    // The label (field `label`) of every record a first call and its following calls deliver.
    Labels Matches(const Key& key, uint16_t label = 1) {
        Labels labels;
        uint16_t got = 0;
        for (uint16_t first = 1; Call(key, first, &got) == kResultSuccess && got != 0; first = 0) {
            labels.push_back(RecordText(label));
        }
        return labels;
    }
};

TEST_F(Lookup, AFullKeyOnAUniqueIndexIsOneSeek) {
    MemoryTable items("Items");
    items.Field("Id", dbLong).Field("Label", dbText, 10);
    items.Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true});
    for (int id : {3, 1, 2}) {
        items.Row({id, "id" + std::to_string(id)});
    }
    Register(MemoryDatabase(kPath).Table(items));
    ASSERT_TRUE(OpenForLookup("Items", "PrimaryKey", 4));
    uint16_t got = 0;
    ASSERT_EQ(Call(Key().Part<int32_t>(2), 1, &got), kResultSuccess);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(RecordText(1), "id2");
    EXPECT_EQ(EngineValue<int32_t>(0), 2);
    et::ResetCallCounts();
    got = 7;
    EXPECT_EQ(Call(Key().Part<int32_t>(2), 0, &got), kResultSuccess);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(et::CallCount("Recordset.MoveNext"), 0) << "no engine call for a second match";
    EXPECT_EQ(Matches(Key().Part<int32_t>(4)), Labels{});
    EXPECT_EQ(Matches(Key().Part<int32_t>(3)), Labels{"id3"});

    // A null key looks nothing up.
    et::ResetCallCounts();
    const uint16_t isNull = 1;
    got = 7;
    EXPECT_EQ(Call(Key().Part<int32_t>(3), 1, &got, &isNull), kResultSuccess);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(et::CallCount("Recordset.Seek"), 0);
}

// Groups of records by (Grp, Name), Grp a 16-bit integer, Name a text of 10.
MemoryTable Groups() {
    MemoryTable table("Groups");
    table.Field("Grp", dbInteger).Field("Label", dbText, 16).Field("Name", dbText, 10);
    table.Index("ByGrp", {{"Grp"}})
        .Index("ByGrpName", {{"Grp"}, {"Name"}})
        .Index("ByGrpDownName", {{"Grp", true}, {"Name"}})
        .Index("ByGrpNameDown", {{"Grp", true}, {"Name", true}})
        .Index("ByName", {{"Name"}})
        .Index("ByNameDown", {{"Name", true}});
    const struct {
        int grp;
        const char* name;
    } rows[] = {{2, "abd"},  {1, "abc"}, {2, "abc"},  {5, "x"}, {2, "ab"},
                {2, "ABCx"}, {3, "abc"}, {2, "abcd"}, {8, "y"}, {2, "abcdefghij"}};
    for (const auto& row : rows) {
        table.Row({TestValue::Integer(static_cast<int16_t>(row.grp)),
                   std::to_string(row.grp) + ":" + row.name, row.name});
    }
    return table;
}

TEST_F(Lookup, PartialKeysAndPrefixTexts) {
    Register(MemoryDatabase(kPath).Table(Groups()));
    struct Case {
        const char* what;
        const char* index;
        uint16_t keyLength;
        uint16_t partialText;
        Key key;
        Labels matches;
    };
    const Case cases[] = {
        // Following calls go on in index order while the records match.
        {"non-unique full key", "ByGrp", 2, 0, Key().Part<int16_t>(3), {"3:abc"}},
        {"a group of six",
         "ByGrp",
         2,
         0,
         Key().Part<int16_t>(2),
         {"2:abd", "2:abc", "2:ab", "2:ABCx", "2:abcd", "2:abcdefghij"}},
        // A key covering the first field only: ">=", then the match test.
        {"first field only", "ByGrpName", 2, 0, Key().Part<int16_t>(5), {"5:x"}},
        {"a key between groups", "ByGrpName", 2, 0, Key().Part<int16_t>(4), {}},
        {"after the last", "ByGrpName", 2, 0, Key().Part<int16_t>(9), {}},
        {"descending first field", "ByGrpDownName", 2, 0, Key().Part<int16_t>(5), {"5:x"}},
        // The whole key without partialText: "=", and the text must be the key's.
        {"whole text", "ByGrpName", 12, 0, Key().Part<int16_t>(2).Text("abc", 10), {"2:abc"}},
        // partialText: a prefix, without regard to case, through the following calls.
        {"prefix",
         "ByGrpName",
         12,
         1,
         Key().Part<int16_t>(2).Text("abc", 10),
         {"2:abc", "2:abcd", "2:abcdefghij", "2:ABCx"}},
        {"empty prefix", "ByGrpName", 12, 1, Key().Part<int16_t>(2).Text("", 10), {}},
        // Descending, the keys that begin with the prefix come before the prefix itself.
        {"prefix, descending",
         "ByGrpNameDown",
         12,
         1,
         Key().Part<int16_t>(2).Text("abc", 10),
         {"2:ABCx", "2:abcdefghij", "2:abcd", "2:abc"}},
        {"prefix, descending, ending the index",
         "ByNameDown",
         10,
         1,
         Key().Text("ab", 10),
         {"2:abd", "2:ABCx", "2:abcdefghij", "2:abcd", "1:abc", "2:abc", "3:abc", "2:ab"}},
        {"prefix, descending, none", "ByNameDown", 10, 1, Key().Text("abe", 10), {}},
        {"prefix below every key, descending", "ByNameDown", 10, 1, Key().Text("a", 10),
         {"2:abd", "2:ABCx", "2:abcdefghij", "2:abcd", "1:abc", "2:abc", "3:abc", "2:ab"}},
        // A key text that fills its part is a prefix in any case.
        {"full-width text", "ByName", 10, 0, Key().Text("abcdefghij", 10), {"2:abcdefghij"}},
        // keyLength ending inside the text part: only its first bytes are compared.
        {"text cut by keyLength",
         "ByGrpName",
         4,
         0,
         Key().Part<int16_t>(2).Text("ab", 10),
         {"2:ab", "2:abc", "2:abcd", "2:abcdefghij", "2:ABCx", "2:abd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OpenForLookup("Groups", c.index, c.keyLength, c.partialText));
        EXPECT_EQ(Matches(c.key), c.matches);
    }
}

TEST_F(Lookup, EveryTypesKeyFromTheEngineForm) {
    struct TypeCase {
        short type;
        long size;
        std::vector<TestValue> values;
    };
    const TypeCase types[] = {
        {dbBoolean, -1, {true, false, true}},
        {dbByte, -1, {TestValue::Byte(200), TestValue::Byte(1), TestValue::Byte(200)}},
        {dbInteger, -1, {TestValue::Integer(-2), TestValue::Integer(7), TestValue::Integer(-2)}},
        {dbLong, -1, {TestValue::Long(100000), TestValue::Long(-1), TestValue::Long(100000)}},
        {dbCurrency,
         -1,
         {TestValue::Currency(-12345), TestValue::Currency(1), TestValue::Currency(-12345)}},
        {dbSingle,
         -1,
         {TestValue::Single(0.1f), TestValue::Single(-3.5f), TestValue::Single(0.1f)}},
        {dbDouble, -1, {TestValue::Double(2.5), TestValue::Double(1e-300), TestValue::Double(2.5)}},
        {dbDate, -1, {TestValue::Date(-1.25), TestValue::Date(40000.75), TestValue::Date(-1.25)}},
        {dbText, 8, {"Mixed", "other", "mixed"}},
    };
    for (const TypeCase& t : types) {
        SCOPED_TRACE(t.type);
        MemoryTable table("T");
        table.Field("V", t.type, t.size).Field("Label", dbText, 10).Index("ByV", {{"V"}});
        for (size_t i = 0; i < t.values.size(); ++i) {
            table.Row({t.values[i], "r" + std::to_string(i)});
        }
        table.Row({nullptr, "null"});
        Register(MemoryDatabase(kPath).Table(table));
        ASSERT_TRUE(Open(kPath, "T"));
        ASSERT_TRUE(DescribeIndexesToo());
        MarkAll();
        // Each record's key as the host takes it from the engine-form buffer of a read.
        ASSERT_EQ(Init(), kResultSuccess);
        const size_t width = info_->fields[0].engineSize;
        std::vector<std::pair<HostBytes, std::string>> keys;
        for (uint16_t got = 0; Next(&got) == kResultSuccess && got != 0;) {
            if (engineRecordNulls_[0] == 0) {
                const uint8_t* at = engineRecord_.data() + info_->fields[0].engineRecordOffset;
                keys.emplace_back(HostBytes(at, at + width), RecordText(1));
            }
        }
        ASSERT_EQ(keys.size(), 3u);
        ASSERT_TRUE(StartLookups("ByV", static_cast<uint16_t>(width)));
        for (const auto& [bytes, label] : keys) {
            Key key;
            for (uint8_t b : bytes) {
                key.Part(b);
            }
            const Labels matches = Matches(key);
            // The first and the last value are one; text without regard to case.
            const Labels same = label == "r1" ? Labels{"r1"} : Labels{"r0", "r2"};
            EXPECT_EQ(matches, same) << label;
        }
    }
}

TEST_F(Lookup, KeyPartsWithoutAKeyForm) {
    MemoryTable blobs("Blobs");
    blobs.Field("N", dbInteger).Field("Label", dbText, 10).Field("Raw", dbBinary, 2);
    blobs.Index("ByNRaw", {{"N"}, {"Raw"}}).Index("ByRawN", {{"Raw"}, {"N"}});
    blobs.Row({TestValue::Integer(2), "a", TestValue::Bytes({1, 1})});
    blobs.Row({TestValue::Integer(2), "b", TestValue::Bytes({2, 2})});
    blobs.Row({TestValue::Integer(3), "c", TestValue::Bytes({1, 1})});
    Register(MemoryDatabase(kPath).Table(blobs));
    // The binary part's bytes carry no value: the key ends before it.
    ASSERT_TRUE(OpenForLookup("Blobs", "ByNRaw", 4));
    EXPECT_EQ(Matches(Key().Part<int16_t>(2).Part<int16_t>(0)), (Labels{"a", "b"}));
    ASSERT_TRUE(OpenForLookup("Blobs", "ByRawN", 4));
    et::ResetCallCounts();
    EXPECT_EQ(Matches(Key().Part<int16_t>(0).Part<int16_t>(2)), Labels{});
    EXPECT_EQ(et::CallCount("Recordset.Seek"), 0);
}

TEST_F(Lookup, Failures) {
    Register(MemoryDatabase(kPath).Table(Groups()));
    ASSERT_TRUE(OpenForLookup("Groups", "ByGrpName", 12, 1));
    const Key key = Key().Part<int16_t>(2).Text("abc", 10);
    uint16_t got = 7;

    // The seek, its flag, a field of the match test, a move that fails short of the end.
    struct Case {
        const char* call;
        long nth;
        uint16_t firstCall;
        uint16_t got;
    };
    const Case cases[] = {
        {"Recordset.Seek", 1, 1, 0},       {"Recordset.get_NoMatch", 1, 1, 0},
        {"Recordset.get_Fields", 1, 1, 0}, {"Recordset.MoveNext", 1, 0, 0},
        {"Recordset.get_EOF", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        ASSERT_EQ(Call(key, 1, &got), kResultSuccess);
        ASSERT_EQ(got, 1);
        ASSERT_TRUE(et::FailCall(c.call, et::Fault::Engine(3001, "Injected."), c.nth));
        std::strcpy(errorText_, "untouched");
        EXPECT_EQ(Call(key, c.firstCall, &got), kResultEngineFailure);
        EXPECT_EQ(got, c.got);
        EXPECT_STREQ(errorText_, "Injected.");
        et::ClearFaults();
    }
    // A read asks for each field of its fills once, on its first fill: a field that cannot be
    // had then fails the lookup, after the match test's two. Failing in the engine-form buffer,
    // the record is already delivered.
    for (const bool inRecord : {true, false}) {
        SCOPED_TRACE(inRecord ? "record buffer" : "engine-form buffer");
        MarkAll(inRecord, true);
        ASSERT_TRUE(StartLookups("ByGrpName", 12, 1));
        ASSERT_TRUE(et::FailCall("Recordset.get_Fields", et::Fault::Engine(3001, "Injected."), 3));
        std::strcpy(errorText_, "untouched");
        EXPECT_EQ(Call(key, 1, &got), kResultEngineFailure);
        EXPECT_EQ(got, inRecord ? 0 : 1);
        EXPECT_STREQ(errorText_, "Injected.");
        et::ClearFaults();
    }
    MarkAll();
    ASSERT_TRUE(StartLookups("ByGrpName", 12, 1));

    // The text key's buffer cannot be had: nothing is sought.
    et::ResetCallCounts();
    DriverHeapFailAt(1, false);
    EXPECT_EQ(Call(key, 1, &got), kResultOutOfMemory);
    DriverHeapClearFaults();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(et::CallCount("Recordset.Seek"), 0);

    // No lookup read, no key, no buffer to deliver into.
    EXPECT_EQ(LookupMatchingRecord(dataFile_, nullptr, nullptr, 1,
                                   {record_.data(), recordNulls_.data(), engineRecord_.data(),
                                    engineRecordNulls_.data()},
                                   &got, errorText_),
              kResultMalformedArgument);
    EXPECT_EQ(LookupMatchingRecord(dataFile_, key.Data(), nullptr, 1, {}, &got, errorText_),
              kResultMalformedArgument);
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_EQ(Call(key, 1, &got), kResultMalformedArgument) << "a read without a lookup key";
    EXPECT_EQ(LookupMatchingRecord(nullptr, key.Data(), nullptr, 1, {}, &got, errorText_),
              kResultMalformedArgument);
}

}  // namespace
