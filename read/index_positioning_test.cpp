// Reads positioned by the host's ranges over memory databases: the records each type's ranges
// deliver in either direction, the walk over several key fields, the stop key's limits, and
// the failures of the positioning step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text.h"
#include "read/host_ranges.h"
#include "read/index_positioning.h"
#include "read/read_fixture.h"

namespace {

using readtest::HostBytesOf;
using readtest::HostRange;
using readtest::HostRanges;
using readtest::HostText;
using readtest::et::MemoryDatabase;
using readtest::et::MemoryTable;
using readtest::et::TestValue;

namespace et = readtest::et;

constexpr const char* kPath = "/db/ranges.mdb";
using Labels = std::vector<std::string>;

class RangeRead : public readtest::ReadTest {
  protected:
    // Opens and describes `table`, marks every field, and chooses `index` as a host does.
    bool OpenIndexed(const char* table, const char* index, uint16_t datesAsText = 0) {
        if (!Open(kPath, table, datesAsText) || !DescribeIndexesToo()) {
            return false;
        }
        MarkAll();
        return ChooseIndex(index);
    }

    ResultCode InitRanges(HostRanges& ranges) {
        return InitDataFileForReading(dataFile_, info_, indexInfo_, ranges.Lists(), ranges.Count(),
                                      errorText_);
    }

    // The text field `label` of every record the read delivers.
    Labels Delivered(uint16_t label) {
        Labels labels;
        uint16_t got = 0;
        while (Next(&got) == kResultSuccess && got != 0) {
            labels.push_back(RecordText(label));
        }
        return labels;
    }

    // Initialises a read with `ranges` and answers what it delivers (field 1 is the label).
    Labels ReadRanges(const std::vector<HostRange>& ranges) {
        HostRanges lists(ranges);
        const ResultCode result = InitRanges(lists);
        EXPECT_EQ(result, kResultSuccess) << errorText_;
        return result == kResultSuccess ? Delivered(1) : Labels{"(failed)"};
    }
};

// A table "T" of one key field V of `type` and a Label, indexed "ByV" in both directions.
MemoryTable KeyTable(short type, long size,
                     const std::vector<std::pair<TestValue, std::string>>& rows) {
    MemoryTable table("T");
    table.Field("V", type, size).Field("Label", dbText, 20);
    table.Index("ByV", {{"V"}}).Index("ByVDown", {{"V", true}});
    for (const auto& [value, label] : rows) {
        table.Row({value, label});
    }
    return table;
}

template <typename T>
HostRange Between(std::optional<T> low, std::optional<T> high, uint16_t lowInclusive = 1,
                  uint16_t highInclusive = 1) {
    HostRange range;
    if (low) {
        range.low = HostBytesOf(*low);
    }
    if (high) {
        range.high = HostBytesOf(*high);
    }
    range.lowInclusive = lowInclusive;
    range.highInclusive = highInclusive;
    return range;
}

HostRange TextBetween(std::optional<std::string> low, std::optional<std::string> high) {
    HostRange range;
    if (low) {
        range.low = HostText(*low);
    }
    if (high) {
        range.high = HostText(*high);
    }
    return range;
}

struct TypeCase {
    const char* what;
    const char* index;  // ByV or ByVDown
    HostRange range;
    Labels delivered;
    uint16_t datesAsText = 0;
};

struct TypeTable {
    MemoryTable table;
    std::vector<TypeCase> cases;
};

TEST_F(RangeRead, EachTypesBoundsInBothDirections) {
    using I16 = std::optional<int16_t>;
    using I32 = std::optional<int32_t>;
    using Dbl = std::optional<double>;
    const std::vector<TypeTable> tables = {
        {KeyTable(dbInteger, -1,
                  {{TestValue::Integer(10), "10"},
                   {TestValue::Integer(8), "8"},
                   {TestValue::Integer(12), "12"},
                   {TestValue::Integer(9), "9"},
                   {TestValue::Integer(11), "11"}}),
         {
             {"inclusive", "ByV", Between<int16_t>(9, 11), {"9", "10", "11"}},
             {"low exclusive", "ByV", Between<int16_t>(9, 11, 0), {"10", "11"}},
             {"high exclusive", "ByV", Between<int16_t>(9, 11, 1, 0), {"9", "10"}},
             {"low only", "ByV", Between<int16_t>(11, I16{}), {"11", "12"}},
             {"high only", "ByV", Between<int16_t>(I16{}, 9), {"8", "9"}},
             {"no bound", "ByV", Between<int16_t>(I16{}, I16{}), {"8", "9", "10", "11", "12"}},
             {"past the last", "ByV", Between<int16_t>(13, I16{}), {}},
             {"before the first", "ByV", Between<int16_t>(I16{}, 7), {}},
             // The host's bounds as it gave them; the exchange makes 11 the starting side.
             {"descending", "ByVDown", Between<int16_t>(9, 11), {"11", "10", "9"}},
             {"descending, low exclusive", "ByVDown", Between<int16_t>(9, 11, 0), {"11", "10"}},
             {"descending, high exclusive", "ByVDown", Between<int16_t>(9, 11, 1, 0), {"10", "9"}},
             {"descending, high only", "ByVDown", Between<int16_t>(I16{}, 9), {"9", "8"}},
         }},
        {KeyTable(dbLong, -1,
                  {{TestValue::Long(-70000), "-70000"},
                   {TestValue::Long(5), "5"},
                   {TestValue::Long(70000), "70000"}}),
         {
             {"inclusive", "ByV", Between<int32_t>(-70000, 5), {"-70000", "5"}},
             {"descending", "ByVDown", Between<int32_t>(0, I32{}), {"70000", "5"}},
         }},
        // Bytes compare unsigned: 200 lies above 100.
        {KeyTable(dbByte, -1,
                  {{TestValue::Byte(1), "1"},
                   {TestValue::Byte(200), "200"},
                   {TestValue::Byte(255), "255"}}),
         {
             {"unsigned", "ByV", Between<int16_t>(100, 255), {"200", "255"}},
             {"below", "ByV", Between<int16_t>(I16{}, 200, 1, 0), {"1"}},
         }},
        // In the engine's index order true (-1) comes before false (0).
        {KeyTable(dbBoolean, -1, {{false, "f1"}, {true, "t1"}, {false, "f2"}, {true, "t2"}}),
         {
             {"true", "ByV", Between<int16_t>(1, 1), {"t1", "t2"}},
             {"false", "ByV", Between<int16_t>(0, 0), {"f1", "f2"}},
             {"up to true", "ByV", Between<int16_t>(I16{}, 1), {"t1", "t2"}},
         }},
        // Bounds are amounts times 100; a negative lower bound makes no key value, so the
        // read starts at the first record and the stop key ends it.
        {KeyTable(dbCurrency, -1,
                  {{TestValue::Currency(-75000), "-7.5"},
                   {TestValue::Currency(-50000), "-5"},
                   {TestValue::Currency(0), "0"},
                   {TestValue::Currency(25000), "2.5"},
                   {TestValue::Currency(100000), "10"}}),
         {
             {"negative low", "ByV", Between<double>(-500.0, 250.0), {"-7.5", "-5", "0", "2.5"}},
             {"low exclusive", "ByV", Between<double>(0.0, Dbl{}, 0), {"2.5", "10"}},
             {"descending", "ByVDown", Between<double>(-750.0, 0.0, 1, 0), {"-5", "-7.5"}},
             {"beyond every count", "ByV", Between<double>(1e30, Dbl{}), {}},
         }},
        {KeyTable(dbSingle, -1,
                  {{TestValue::Single(0.5f), "0.5"},
                   {TestValue::Single(1.5f), "1.5"},
                   {TestValue::Single(2.5f), "2.5"}}),
         {
             {"inclusive", "ByV", Between<double>(150.0, 250.0), {"1.5", "2.5"}},
             {"high exclusive", "ByV", Between<double>(Dbl{}, 150.0, 1, 0), {"0.5"}},
         }},
        {KeyTable(dbDouble, -1,
                  {{TestValue::Double(-1.25), "-1.25"},
                   {TestValue::Double(0.5), "0.5"},
                   {TestValue::Double(3.0), "3"}}),
         {
             {"inclusive", "ByV", Between<double>(-125.0, 50.0), {"-1.25", "0.5"}},
             {"descending", "ByVDown", Between<double>(0.0, 300.0), {"3", "0.5"}},
         }},
        // Day numbers: 2415019 is 1899-12-31, the automation date 1. A day number stands for
        // its whole day, times included: day 2415018 runs from -1 to 1 (whole days are counted
        // toward zero), and a day before it ends at its midnight.
        {KeyTable(dbDate, -1,
                  {{TestValue::Date(1.0), "d1"},
                   {TestValue::Date(2.0), "d2"},
                   {TestValue::Date(3.0), "d3"},
                   {TestValue::Date(40000.0), "d40000"},
                   {TestValue::Date(1.75), "d1e"},
                   {TestValue::Date(2.5), "d2e"},
                   {TestValue::Date(-1.25), "dm1"},
                   {TestValue::Date(-0.5), "dz"},
                   {TestValue::Date(0.25), "dz2"}}),
         {
             {"day numbers", "ByV", Between<int32_t>(2415020, 2415021), {"d2", "d2e", "d3"}},
             {"a day", "ByV", Between<int32_t>(2415019, 2415019), {"d1", "d1e"}},
             {"low exclusive", "ByV", Between<int32_t>(2415019, 2415020, 0), {"d2", "d2e"}},
             {"high exclusive", "ByV", Between<int32_t>(2415019, 2415020, 1, 0), {"d1", "d1e"}},
             {"around 1899-12-30", "ByV", Between<int32_t>(2415018, 2415018), {"dz", "dz2"}},
             {"descending",
              "ByVDown",
              Between<int32_t>(2415019, 2415020),
              {"d2e", "d2", "d1e", "d1"}},
             {"descending, low exclusive",
              "ByVDown",
              Between<int32_t>(2415018, 2415019, 0),
              {"d1e", "d1"}},
             {"descending, both exclusive",
              "ByVDown",
              Between<int32_t>(2415019, 2415020, 0, 0),
              {}},
             {"descending, before 1899-12-30",
              "ByVDown",
              Between<int32_t>(2415017, 2415017),
              {"dm1"}},
             // Texts name instants.
             {"texts",
              "ByV",
              TextBetween("1900/01/02 00:00:00.00", "2009/07/06 00:00:00.00"),
              {"d3", "d40000"},
              2},
         }},
        // An index on text ignores case; the upper bound acts on prefixes.
        {KeyTable(dbText, 20,
                  {{"Adams", "Adams"},
                   {"smith", "smith"},
                   {"Smithson", "Smithson"},
                   {"Sm", "Sm"},
                   {"Smyth", "Smyth"},
                   {"Allen", "Allen"}}),
         {
             {"prefix", "ByV", TextBetween("Sm", "Smith"), {"Sm", "smith", "Smithson"}},
             {"case", "ByV", TextBetween("SMITH", std::nullopt), {"smith", "Smithson", "Smyth"}},
             // Descending, the host's high bound starts the read by Seek: not as a prefix.
             {"descending", "ByVDown", TextBetween("B", "SMITH"), {"smith", "Sm"}},
         }},
    };
    for (const TypeTable& t : tables) {
        Register(MemoryDatabase(kPath).Table(t.table));
        for (const TypeCase& c : t.cases) {
            SCOPED_TRACE(std::to_string(t.table.fields[0].type) + " " + c.what);
            ASSERT_TRUE(OpenIndexed("T", c.index, c.datesAsText));
            EXPECT_EQ(ReadRanges({c.range}), c.delivered);
        }
    }
}

// Every value the driver delivers in the host's form, given back as a bound, finds its own
// record: 0.29 arrives as a double a hair off 29, 0.1 as 10.000000000000002.
TEST_F(RangeRead, BoundsThatTheDriverDeliveredFindTheirRecords) {
    const std::vector<MemoryTable> tables = {
        KeyTable(dbCurrency, -1,
                 {{TestValue::Currency(2900), "0.29"},
                  {TestValue::Currency(5700), "0.57"},
                  {TestValue::Currency(82000), "8.2"},
                  {TestValue::Currency(11500), "1.15"},
                  {TestValue::Currency(3500), "0.35"},
                  {TestValue::Currency(7000), "0.7"},
                  {TestValue::Currency(5699), "0.5699"}}),
        KeyTable(dbDouble, -1,
                 {{TestValue::Double(0.1), "0.1"},
                  {TestValue::Double(0.29), "0.29"},
                  {TestValue::Double(0.57), "0.57"},
                  {TestValue::Double(1.15), "1.15"},
                  {TestValue::Double(0.1 + 0.2), "0.3+"},
                  {TestValue::Double(0.3), "0.3"}}),
        KeyTable(dbSingle, -1,
                 {{TestValue::Single(0.1f), "0.1"},
                  {TestValue::Single(0.7f), "0.7"},
                  {TestValue::Single(1.15f), "1.15"}}),
    };
    using Dbl = std::optional<double>;
    for (const MemoryTable& table : tables) {
        Register(MemoryDatabase(kPath).Table(table));
        ASSERT_TRUE(OpenIndexed("T", "ByV"));
        HostRanges none(std::vector<HostRange>{});
        ASSERT_EQ(InitRanges(none), kResultSuccess) << errorText_;
        std::vector<std::pair<double, std::string>> delivered;
        for (uint16_t got = 0; Next(&got) == kResultSuccess && got != 0;) {
            delivered.emplace_back(RecordValue<double>(0), RecordText(1));
        }
        ASSERT_EQ(delivered.size(), table.rows.size());
        for (const auto& [value, label] : delivered) {
            for (const char* index : {"ByV", "ByVDown"}) {
                SCOPED_TRACE(std::to_string(table.fields[0].type) + " " + label + " " + index);
                ASSERT_TRUE(OpenIndexed("T", index));
                EXPECT_EQ(ReadRanges({Between<double>(value, value)}), Labels{label});
                // Exclusive at either end leaves the record out, and only it.
                ASSERT_TRUE(OpenIndexed("T", index));
                const Labels above = ReadRanges({Between<double>(value, Dbl{}, 0)});
                ASSERT_TRUE(OpenIndexed("T", index));
                const Labels below = ReadRanges({Between<double>(Dbl{}, value, 1, 0)});
                EXPECT_EQ(above.size() + below.size() + 1, delivered.size());
                EXPECT_EQ(std::count(above.begin(), above.end(), label), 0);
                EXPECT_EQ(std::count(below.begin(), below.end(), label), 0);
            }
        }
    }
    // An amount as a host writes it (0.29 * 100 is 28.999999999999996) is its count.
    Register(MemoryDatabase(kPath).Table(tables[0]));
    ASSERT_TRUE(OpenIndexed("T", "ByV"));
    EXPECT_EQ(ReadRanges({Between<double>(0.35 * 100, 0.7 * 100)}),
              (Labels{"0.35", "0.5699", "0.57", "0.7"}));
    ASSERT_TRUE(OpenIndexed("T", "ByV"));
    EXPECT_EQ(ReadRanges({Between<double>(0.57 * 100, 1.15 * 100, 0, 1)}), (Labels{"0.7", "1.15"}));
}

// A table of (A, B) pairs, A from 1 to 6 and B from 1 to 9, inserted out of order.
MemoryTable Pairs() {
    MemoryTable table("Pairs");
    table.Field("A", dbInteger).Field("Label", dbText, 10).Field("B", dbLong);
    table.Index("AB", {{"A"}, {"B"}}).Index("ABDown", {{"A", true}, {"B", true}});
    table.Index("ABMixed", {{"A"}, {"B", true}}).Index("ADownB", {{"A", true}, {"B"}});
    for (int b = 9; b >= 1; --b) {
        for (int a = 1; a <= 6; ++a) {
            table.Row({TestValue::Integer(static_cast<int16_t>(a)),
                       std::to_string(a) + "," + std::to_string(b), TestValue::Long(b)});
        }
    }
    return table;
}

Labels PairLabels(int a, int fromB, int toB) {
    Labels labels;
    for (int b = fromB; fromB <= toB ? b <= toB : b >= toB; fromB <= toB ? ++b : --b) {
        labels.push_back(std::to_string(a) + "," + std::to_string(b));
    }
    return labels;
}

Labels Joined(std::vector<Labels> parts) {
    Labels all;
    for (const Labels& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(RangeRead, TheWalkOverTwoKeyFields) {
    Register(MemoryDatabase(kPath).Table(Pairs()));
    struct Case {
        const char* what;
        const char* index;
        std::vector<HostRange> ranges;
        Labels delivered;
        uint16_t stopParts;
    };
    const Case cases[] = {
        // An equality on A lets B add its own stop part.
        {"a = 5, b 3..7",
         "AB",
         {Between<int16_t>(5, 5), Between<int32_t>(3, 7)},
         PairLabels(5, 3, 7),
         2},
        // A range on A ends the stop key after A: B's bounds only start the read.
        {"a 1..2, b 3..7",
         "AB",
         {Between<int16_t>(1, 2), Between<int32_t>(3, 7)},
         Joined({PairLabels(1, 3, 9), PairLabels(2, 1, 9)}),
         1},
        // An exclusive bound on a key value's position makes the seek exclusive.
        {"a = 5, b from 7 exclusive",
         "AB",
         {Between<int16_t>(5, 5), Between<int32_t>(7, std::nullopt, 0)},
         PairLabels(5, 8, 9),
         1},
        // B's upper bound without a lower one: key value A only, two stop parts.
        {"a = 5, b up to 2",
         "AB",
         {Between<int16_t>(5, 5), Between<int32_t>(std::nullopt, 2)},
         PairLabels(5, 1, 2),
         2},
        // A without a lower bound: no key value at all, and no stop part for B.
        {"a up to 1, b = 4",
         "AB",
         {Between<int16_t>(std::nullopt, 1), Between<int32_t>(4, 4)},
         PairLabels(1, 1, 9),
         1},
        {"descending, a = 2, b 3..5",
         "ABDown",
         {Between<int16_t>(2, 2), Between<int32_t>(3, 5)},
         PairLabels(2, 5, 3),
         2},
        // A key field that sorts the other way than the first ends the walk before it: its
        // bounds would seek or stop inside the range's records.
        {"mixed, a = 2, b 3..5",
         "ABMixed",
         {Between<int16_t>(2, 2), Between<int32_t>(3, 5)},
         PairLabels(2, 9, 1),
         1},
        {"mixed down, a = 2, b 3..5",
         "ADownB",
         {Between<int16_t>(2, 2), Between<int32_t>(3, 5)},
         PairLabels(2, 1, 9),
         1},
        // A list that is not used ends the walk; a later one is not read.
        {"b's list disabled",
         "AB",
         {Between<int16_t>(6, 6),
          [] {
              HostRange off = Between<int32_t>(3, 3);
              off.enabled = 0;
              return off;
          }()},
         PairLabels(6, 1, 9),
         1},
        {"two ranges for b",
         "AB",
         {Between<int16_t>(6, 6),
          [] {
              HostRange two = Between<int32_t>(3, 3);
              two.rangeCount = 2;
              return two;
          }()},
         PairLabels(6, 1, 9),
         1},
        // Lists beyond the index's key fields are not read.
        {"a third list",
         "AB",
         {Between<int16_t>(3, 3), Between<int32_t>(9, 9), Between<int16_t>(1, 1)},
         PairLabels(3, 9, 9),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OpenIndexed("Pairs", c.index));
        HostRanges lists(c.ranges);
        uint16_t applied = 0;
        ASSERT_EQ(InitRanges(lists), kResultSuccess) << errorText_;
        EXPECT_EQ(Context()->stopKeyPartCount, c.stopParts);
        EXPECT_EQ(Delivered(1), c.delivered);
        ASSERT_EQ(ApplyIndexRanges(dataFile_, info_, indexInfo_, lists.Lists(), lists.Count(),
                                   errorText_, &applied),
                  kResultSuccess);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(Context()->stopKeyPartCount, c.stopParts) << "positioned again from scratch";
    }
}

TEST_F(RangeRead, WhatIsAppliedAndWhen) {
    MemoryTable blobs("Blobs");
    blobs.Field("Raw", dbBinary, 4).Field("Label", dbText, 10).Field("N", dbInteger);
    blobs.Index("ByRaw", {{"Raw"}}).Index("ByNRaw", {{"N"}, {"Raw"}});
    for (int i = 3; i >= 1; --i) {
        blobs.Row({TestValue::Bytes({static_cast<uint8_t>(i)}), std::to_string(i),
                   TestValue::Integer(static_cast<int16_t>(i))});
    }
    Register(MemoryDatabase(kPath).Table(Pairs()).Table(blobs).Table(
        MemoryTable("Empty").Field("A", dbInteger).Field("Label", dbText).Index("ByA", {{"A"}})));

    // A first list that is not used: nothing applied, but the index orders the read.
    ASSERT_TRUE(OpenIndexed("Pairs", "ABDown"));
    HostRange off = Between<int16_t>(2, 2);
    off.enabled = 0;
    HostRanges unused({off});
    uint16_t applied = 7;
    ASSERT_EQ(ApplyIndexRanges(dataFile_, info_, indexInfo_, nullptr, 0, errorText_, &applied),
              kResultSuccess);
    EXPECT_EQ(applied, 0);
    ASSERT_EQ(InitRanges(unused), kResultSuccess);
    ASSERT_EQ(
        ApplyIndexRanges(dataFile_, info_, indexInfo_, unused.Lists(), 1, errorText_, &applied),
        kResultSuccess);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(dataFile_->positioned, 0);
    Labels all = Delivered(1);
    ASSERT_EQ(all.size(), 54u);
    EXPECT_EQ(all.front(), "6,9");

    // A binary first key field applies nothing; a binary second one ends the walk after the
    // first.
    ASSERT_TRUE(OpenIndexed("Blobs", "ByRaw"));
    EXPECT_EQ(ReadRanges({TextBetween("a", "b")}).size(), 3u);
    EXPECT_EQ(dataFile_->positioned, 0);
    ASSERT_TRUE(OpenIndexed("Blobs", "ByNRaw"));
    EXPECT_EQ(ReadRanges({Between<int16_t>(2, 2), TextBetween("a", "b")}), (Labels{"2"}));

    // Positioned without a seek on an empty table: the first read finds the end.
    ASSERT_TRUE(OpenIndexed("Empty", "ByA"));
    et::ResetCallCounts();
    EXPECT_EQ(ReadRanges({Between<int16_t>(std::nullopt, 3)}), Labels{});
    EXPECT_EQ(et::CallCount("Recordset.Seek"), 0);
    EXPECT_EQ(dataFile_->positioned, 1);

    // A seek that finds nothing reads nothing, from the last record.
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    et::ResetCallCounts();
    EXPECT_EQ(ReadRanges({Between<int16_t>(7, std::nullopt)}), Labels{});
    EXPECT_EQ(et::CallCount("Recordset.MoveLast"), 1);
    EXPECT_EQ(dataFile_->positioned, 0);

    // The DataFile stays positioned: a later read without ranges still reads every record.
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    EXPECT_EQ(ReadRanges({Between<int16_t>(6, 6)}).size(), 9u);
    ASSERT_EQ(dataFile_->positioned, 1);
    ASSERT_EQ(Init(), kResultSuccess);
    EXPECT_EQ(ReadAll(), 54);
}

TEST_F(RangeRead, TheExchangeForADescendingIndexIsTheHosts) {
    Register(MemoryDatabase(kPath).Table(Pairs()));
    ASSERT_TRUE(OpenIndexed("Pairs", "ABDown"));
    HostRanges lists({Between<int16_t>(2, 4, 0, 1)});
    const void* low = lists.Value(0);
    const void* high = lists.Value(1);
    ASSERT_EQ(InitRanges(lists), kResultSuccess);
    RangeBound bound = lists.Bound(0);  // a copy: the host's record is packed
    EXPECT_EQ(static_cast<const void*>(bound.lowValue), high);
    EXPECT_EQ(uint16_t{bound.lowInclusive}, 1);
    EXPECT_EQ(static_cast<const void*>(bound.highValue), low);
    EXPECT_EQ(uint16_t{bound.highInclusive}, 0);
    // The stop part is the host's low bound, with its inclusion.
    ASSERT_EQ(Context()->stopKeyPartCount, 1);
    EXPECT_EQ(Context()->stopKeyParts[0].stopInclusive, 0);
    int16_t stop = 0;
    std::memcpy(&stop, Context()->stopKey, sizeof stop);
    EXPECT_EQ(stop, 2);
    EXPECT_EQ(Delivered(1), Joined({PairLabels(4, 9, 1), PairLabels(3, 9, 1)}));
    // The same records again exchange them back.
    ASSERT_EQ(InitRanges(lists), kResultSuccess);
    bound = lists.Bound(0);
    EXPECT_EQ(static_cast<const void*>(bound.lowValue), low);
}

TEST_F(RangeRead, TheStopKeyHoldsWhatFits) {
    MemoryTable wide("Wide");
    wide.Field("A", dbText, 200).Field("Label", dbText, 10).Field("B", dbText, 100);
    wide.Index("AB", {{"A"}, {"B"}});
    const std::string a(200, 'x');
    for (const char* b : {"c", "a", "b"}) {
        wide.Row({a, std::string("x,") + b, b});
    }
    wide.Row({std::string(199, 'x') + "y", "y", "a"});
    Register(MemoryDatabase(kPath).Table(wide));
    ASSERT_TRUE(OpenIndexed("Wide", "AB"));
    // A's part takes 201 bytes; B's "b" and its terminator would fit, a longer one not.
    const std::string longB(60, 'b');
    HostRanges lists({TextBetween(a, a), TextBetween("b", longB)});
    ASSERT_EQ(InitRanges(lists), kResultSuccess) << errorText_;
    EXPECT_EQ(Context()->stopKeyPartCount, 1) << "the chain ends before the part that does not fit";
    EXPECT_EQ(Context()->stopKeyLength, 201u);
    EXPECT_EQ(Delivered(1), (Labels{"x,b", "x,c"}));

    HostRanges fits({TextBetween(a, a), TextBetween("a", "b")});
    ASSERT_EQ(InitRanges(fits), kResultSuccess);
    EXPECT_EQ(Context()->stopKeyPartCount, 2);
    EXPECT_EQ(Context()->stopKeyLength, 203u);
    EXPECT_EQ(Delivered(1), (Labels{"x,a", "x,b"}));
}

TEST_F(RangeRead, FailuresEndTheRead) {
    Register(MemoryDatabase(kPath).Table(Pairs()).Query(
        MemoryTable("Q").Field("A", dbInteger).Field("Label", dbText)));
    const auto failsWith = [&](const char* text) {
        HostRanges lists({Between<int16_t>(2, 3)});
        std::strcpy(errorText_, "untouched");
        EXPECT_EQ(InitRanges(lists), kResultEngineFailure);
        EXPECT_EQ(dataFile_->readContext, nullptr);
        if (text != nullptr) {
            EXPECT_STREQ(errorText_, text);
        }
    };
    // A saved query describes no index to choose; the engine refuses an index it does not know.
    ASSERT_TRUE(Open(kPath, "Q"));
    ASSERT_TRUE(DescribeIndexesToo());
    MarkAll();
    failsWith(nullptr);
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    DriverFree(dataFile_->indexName);
    dataFile_->indexName = nullptr;
    failsWith(nullptr);
    EXPECT_STRNE(errorText_, "untouched");

    // The seek, and the flags that say where it ended, fail: reading from where the recordset
    // stands would deliver records outside the range.
    for (const char* call : {"Recordset.Seek", "Recordset.get_BOF", "Recordset.get_NoMatch"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
        ASSERT_TRUE(et::FailCall(call, et::Fault::Engine(3001, "Injected.")));
        failsWith("Injected.");
    }
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    ASSERT_TRUE(et::FailCall("Recordset.MoveLast", et::Fault::Engine(3001, "Injected.")));
    HostRanges nothing({Between<int16_t>(9, 9)});
    EXPECT_EQ(InitRanges(nothing), kResultEngineFailure);

    // An integer key field of a width the driver cannot read; a chosen index or key field
    // that is not described.
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    info_->fields[0].engineSize = 3;
    failsWith(kRangesMalformedText);
    HostRanges upperOnly({Between<int16_t>(std::nullopt, 3)});
    EXPECT_EQ(InitRanges(upperOnly), kResultEngineFailure);
    info_->fields[0].engineSize = 2;
    indexInfo_->chosenIndex = indexInfo_->indexCount;
    failsWith(kRangesMalformedText);
    EXPECT_EQ(InitDataFileForReading(dataFile_, info_, nullptr, upperOnly.Lists(), 1, errorText_),
              kResultEngineFailure);
    indexInfo_->chosenIndex = 0;
    const uint16_t keyField = indexInfo_->indexes[0].keyFields[0];
    indexInfo_->indexes[0].keyFields[0] = info_->fieldCount;
    failsWith(kRangesMalformedText);
    indexInfo_->indexes[0].keyFields[0] = keyField;

    // Out of memory: the context, its lists and kept fields, the stop parts, a text key's BSTR
    // is the platform's.
    ASSERT_TRUE(OpenIndexed("Pairs", "AB"));
    for (long nth = 1;; ++nth) {
        HostRanges lists({Between<int16_t>(2, 2), Between<int32_t>(3, 3)});
        DriverHeapFailAt(nth, false);
        const ResultCode result = InitRanges(lists);
        const bool faulted = DriverHeapFaultsFired() > 0;
        DriverHeapClearFaults();
        if (!faulted) {
            ASSERT_EQ(result, kResultSuccess);
            EXPECT_EQ(Delivered(1), PairLabels(2, 3, 3));
            break;
        }
        EXPECT_EQ(result, nth <= 4 ? kResultOutOfMemory : kResultEngineFailure) << nth;
        EXPECT_EQ(dataFile_->readContext, nullptr) << nth;
    }
}

}  // namespace
